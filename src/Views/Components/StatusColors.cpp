/*
 * Returns fixed red, green and yellow signal colours: a brighter variant when ViewStyle::isDark
 * finds the palette dark, and a deeper one otherwise.
 */
#include "Views/Components/StatusColors.h"

#include "Views/Components/ViewStyle.h"

QColor StatusColors::red(const QPalette& palette)
{
    return ViewStyle::isDark(palette) ? QColor(255, 95, 87) : QColor(214, 44, 38);
}

QColor StatusColors::green(const QPalette& palette)
{
    return ViewStyle::isDark(palette) ? QColor(62, 204, 102) : QColor(38, 166, 72);
}

QColor StatusColors::yellow(const QPalette& palette)
{
    return ViewStyle::isDark(palette) ? QColor(255, 206, 38) : QColor(232, 168, 0);
}
