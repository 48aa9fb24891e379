/*
 * Provides the look the views share. Text styles scale the application font by the ratio of a
 * nominal size to a 13-point reference, and colours come from palette roles, some with reduced
 * alpha. Helpers set up buttons, labels, scroll areas, symbol rows and message boxes. Nothing is
 * cached: each call reads the current application font or the palette passed in, so results follow
 * font and palette changes.
 */
#include "Views/Components/ViewStyle.h"

#include "Views/Components/SymbolIcons.h"

#include <QFontMetrics>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollArea>

#include <algorithm>

namespace {

// The nominal size the application font stands for. Every style's size is taken as a ratio to it.
constexpr qreal kReferencePointSize = 13.0;

} // namespace

qreal ViewStyle::pointSize(TextStyle style)
{
    // These are nominal sizes on the 13-point scale, not final point sizes; font() turns them into
    // ratios.
    switch (style) {
    case TextStyle::LargeTitle:
        return 26;
    case TextStyle::Title:
        return 22;
    case TextStyle::Title2:
        return 17;
    case TextStyle::Title3:
        return 15;
    case TextStyle::Headline:
    case TextStyle::Body:
        return 13;
    case TextStyle::Callout:
        return 12;
    case TextStyle::Subheadline:
        return 11;
    case TextStyle::Footnote:
    case TextStyle::Caption:
        return 10;
    }
    // Reached only for a value outside the enum, which then gets the body size.
    return kReferencePointSize;
}

QFont ViewStyle::font(TextStyle style)
{
    return font(style, QGuiApplication::font());
}

QFont ViewStyle::font(TextStyle style, const QFont& base)
{
    QFont result = base;
    // For example, Title is 22, so a 10-point application font becomes 10 × 22 / 13, about 16.9
    // points.
    const qreal scale = pointSize(style) / kReferencePointSize;
    // A font set in pixels has no point size, so its pixel size is scaled instead, rounded and
    // kept at least 1. A font with neither size comes back unscaled.
    if (base.pointSizeF() > 0)
        result.setPointSizeF(base.pointSizeF() * scale);
    else if (base.pixelSize() > 0)
        result.setPixelSize(qMax(1, qRound(base.pixelSize() * scale)));
    if (style == TextStyle::Headline)
        result.setWeight(QFont::DemiBold);
    return result;
}

bool ViewStyle::isDark(const QPalette& palette)
{
    // Lightness runs from 0 to 255, so a window colour below the middle counts as dark.
    return palette.color(QPalette::Window).lightness() < 128;
}

QColor ViewStyle::withAlpha(QColor colour, qreal alpha)
{
    // Multiplies the existing alpha rather than replacing it: a half-transparent colour passed
    // with 0.5 ends at a quarter.
    colour.setAlphaF(static_cast<float>(colour.alphaF() * alpha));
    return colour;
}

QColor ViewStyle::primaryText(const QPalette& palette)
{
    return palette.color(QPalette::WindowText);
}

QColor ViewStyle::secondaryText(const QPalette& palette)
{
    return withAlpha(palette.color(QPalette::WindowText), 0.5);
}

QColor ViewStyle::tertiaryText(const QPalette& palette)
{
    return withAlpha(palette.color(QPalette::WindowText), 0.25);
}

QColor ViewStyle::accent(const QPalette& palette)
{
    return palette.color(QPalette::Highlight);
}

QColor ViewStyle::controlBackground(const QPalette& palette)
{
    return palette.color(QPalette::Base);
}

QColor ViewStyle::windowBackground(const QPalette& palette)
{
    return palette.color(QPalette::Window);
}

QColor ViewStyle::separator(const QPalette& palette)
{
    return withAlpha(palette.color(QPalette::WindowText), 0.1);
}

QColor ViewStyle::darkGray()
{
    return QColor(85, 85, 85);
}

// Library window

QFont ViewStyle::systemFont(qreal points, QFont::Weight weight)
{
    // Body leaves the application font unscaled, so points scale straight from the 13-point
    // reference; for example, 26 doubles the size.
    QFont result = font(TextStyle::Body);
    const qreal scale = points / kReferencePointSize;
    if (result.pointSizeF() > 0)
        result.setPointSizeF(result.pointSizeF() * scale);
    else if (result.pixelSize() > 0)
        result.setPixelSize(qMax(1, qRound(result.pixelSize() * scale)));
    // The weight is set after scaling and replaces any weight the base font had.
    result.setWeight(weight);
    return result;
}

void ViewStyle::setSecondary(QWidget* widget)
{
    QPalette palette = widget->palette();
    // Derived from the widget's current palette, so each further call halves the text alpha again.
    const QColor colour = secondaryText(palette);
    palette.setColor(QPalette::WindowText, colour);
    palette.setColor(QPalette::Text, colour);
    widget->setPalette(palette);
}

void ViewStyle::makeProminent(QPushButton* button, const QColor& tint, const QString& symbolName)
{
    QPalette palette = button->palette();
    palette.setColor(QPalette::Button, tint);
    // Disabled states get their own colours: the tint at 40% opacity and white text at 50%.
    palette.setColor(QPalette::Disabled, QPalette::Button, withAlpha(tint, 0.4));
    palette.setColor(QPalette::ButtonText, Qt::white);
    palette.setColor(QPalette::Disabled, QPalette::ButtonText, withAlpha(Qt::white, 0.5));
    button->setPalette(palette);
    button->setFont(font(TextStyle::Headline));
    button->setMinimumHeight(32);
    // With autoDefault off, the button does not become the default just because it takes focus.
    button->setAutoDefault(false);
    if (!symbolName.isEmpty())
        button->setIcon(SymbolIcons::icon(symbolName, Qt::white));
}

void ViewStyle::makeDestructive(QPushButton* button)
{
    QPalette palette = button->palette();
    palette.setColor(QPalette::ButtonText, QColor(215, 0, 21));
    button->setPalette(palette);
}

QLabel* ViewStyle::textLabel(const QString& text, const QFont& font, bool secondary, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setFont(font);
    if (secondary)
        setSecondary(label);
    return label;
}

void ViewStyle::setWrappingWidth(QLabel* label, int width)
{
    label->setWordWrap(true);
    label->setFixedWidth(width);
    // A layout asks a wrapped label for its height at the layout's width, not at the label's own, and would
    // cut the text to the lines that fit the wider one.
    label->setMinimumHeight(label->heightForWidth(width));
}

void ViewStyle::widenAlert(QMessageBox& alert)
{
    // The box's text label, which it keeps for its life; the box is as wide as the widest of its labels.
    auto* label = alert.findChild<QLabel*>(QStringLiteral("qt_msgbox_label"));
    // Returns without a change if the box has no label with that name.
    if (!label)
        return;
    const QFontMetrics metrics(alert.font());
    // Which font the window manager sets the title in cannot be asked; title bars commonly use a bold one and keep
    // an icon and three buttons, with their gaps, beside it.
    QFont titleFont = alert.font();
    titleFont.setBold(true);
    // Adds eight line heights to the title's width for the icon, buttons and gaps. For example, a
    // 150-pixel title with 16-pixel lines needs 278 pixels.
    const int titleBar = QFontMetrics(titleFont).horizontalAdvance(alert.windowTitle()) + 8 * metrics.height();
    int message = 0;
    // Each line of the informative text is measured on its own, because the widest line decides
    // the width.
    for (const QString& line : alert.informativeText().split(QLatin1Char('\n')))
        message = std::max(message, metrics.horizontalAdvance(line));
    // Caps the message width at fifty average character widths, so a long paragraph wraps instead
    // of stretching the box. A wider title still wins.
    const int reading = std::min(message, 50 * metrics.averageCharWidth());
    // Raising the label's minimum width widens the whole box, since the box is as wide as its
    // widest label.
    label->setMinimumWidth(std::max(titleBar, reading));
}

QScrollArea* ViewStyle::verticalScrollArea(const QString& objectName, QWidget* parent)
{
    auto* scroll = new QScrollArea(parent);
    scroll->setObjectName(objectName);
    // widgetResizable makes the content follow the viewport's width; with the horizontal bar off,
    // only vertical overflow scrolls.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setFocusPolicy(Qt::NoFocus);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The viewport does not fill its background, so the panel beneath shows through.
    scroll->viewport()->setAutoFillBackground(false);
    return scroll;
}

QWidget* ViewStyle::symbolTextRow(const QString& symbolName, const QColor& tint, QLabel* text, QWidget* parent)
{
    auto* row = new QWidget(parent);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    auto* icon = new QLabel(row);
    icon->setTextFormat(Qt::PlainText);
    // The parent must not be null, because its ratio sizes the pixmap. A 16-pixel symbol sits in a
    // label 20 pixels wide.
    icon->setPixmap(SymbolIcons::pixmap(symbolName, 16, tint, parent->devicePixelRatioF()));
    icon->setFixedWidth(20);
    // AlignTop keeps the symbol level with the first line when the text wraps.
    layout->addWidget(icon, 0, Qt::AlignTop);
    // Reparents the caller's label into the row, so the row owns it.
    text->setParent(row);
    layout->addWidget(text, 1);
    return row;
}

QColor ViewStyle::systemBlue(const QPalette& palette)
{
    return isDark(palette) ? QColor(0x0A, 0x84, 0xFF) : QColor(0x00, 0x7A, 0xFF);
}

QColor ViewStyle::incomingBubble(const QPalette& palette)
{
    // The same grey level goes into all three channels, chosen by whether the palette is dark.
    return QColor::fromRgbF(isDark(palette) ? 0.235f : 0.925f, isDark(palette) ? 0.235f : 0.925f,
                            isDark(palette) ? 0.235f : 0.925f);
}
