/*
 * Returns fixed colours for search hits and the focused message. The text colours are translucent
 * black, and only the active stroke reads the palette, taking a lighter orange when it is dark.
 */
#include "Views/SearchHighlightStyle.h"

#include "Views/Components/ViewStyle.h"

namespace SearchHighlightStyle {

QColor activeFill()
{
    return QColor::fromRgbF(1.0f, 0.76f, 0.25f);
}

QColor activeText()
{
    return QColor::fromRgbF(0, 0, 0, 0.88f);
}

QColor secondaryFill()
{
    return QColor::fromRgbF(1.0f, 0.87f, 0.5f, 0.85f);
}

QColor secondaryText()
{
    return QColor::fromRgbF(0, 0, 0, 0.8f);
}

QColor activeStroke(const QPalette& palette)
{
    return ViewStyle::isDark(palette) ? QColor::fromRgbF(0.85f, 0.5f, 0.05f) : QColor::fromRgbF(0.72f, 0.38f, 0.0f);
}

QColor activeGlow()
{
    return QColor::fromRgbF(1.0f, 0.72f, 0.2f);
}

} // namespace SearchHighlightStyle
