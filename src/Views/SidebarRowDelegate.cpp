/*
 * Static painting helpers shared by the sidebar's row delegates, plus the avatar painter reference
 * they use. Each helper draws into a rectangle taken from the option; the selection and focus
 * helpers save and restore the painter, while paintElided and paintTitleLine leave their last font
 * and pen set on it.
 */
#include "Views/SidebarRowDelegate.h"

#include "Views/Components/ViewStyle.h"

#include <QFontMetricsF>
#include <QPainter>

SidebarRowDelegate::SidebarRowDelegate(AvatarPainter& avatars, QObject* parent)
    : QStyledItemDelegate(parent), m_avatars(avatars)
{
}

// A 12% tint of the accent, inset 6 pixels from each side and 1 from top and bottom, with 8-pixel
// corners.
void SidebarRowDelegate::paintSelection(QPainter& painter, const QStyleOptionViewItem& option)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(ViewStyle::withAlpha(ViewStyle::accent(option.palette), 0.12));
    painter.drawRoundedRect(QRectF(option.rect).adjusted(6, 1, -6, -1), 8, 8);
    painter.restore();
}

void SidebarRowDelegate::paintFocus(QPainter& painter, const QStyleOptionViewItem& option)
{
    // Drawn only for the row holding keyboard focus.
    if (!(option.state & QStyle::State_HasFocus))
        return;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(ViewStyle::accent(option.palette), 2));
    painter.setBrush(Qt::NoBrush);
    // Inset one pixel further than the selection fill: the 2-pixel pen is centred on the path, so
    // its outer edge lands on the fill's edge, 6 pixels in.
    painter.drawRoundedRect(QRectF(option.rect).adjusted(7, 2, -7, -2), 8, 8);
    painter.restore();
}

qreal SidebarRowDelegate::lineHeight(const QFont& font)
{
    // The font's full line height, ascent plus descent.
    return QFontMetricsF(font).height();
}

void SidebarRowDelegate::paintElided(QPainter& painter, const QRectF& rect, const QString& text, const QFont& font,
                                     const QColor& colour)
{
    const QFontMetricsF metrics(font);
    painter.setFont(font);
    painter.setPen(colour);
    // The text is elided at its end to the rectangle's width and drawn as one line, centred
    // vertically.
    painter.drawText(rect, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                     metrics.elidedText(text, Qt::ElideRight, rect.width()));
}

qreal SidebarRowDelegate::paintTitleLine(QPainter& painter, const QStyleOptionViewItem& option, const QRectF& rect,
                                         const QString& title, const QFont& titleFont, const QString& time)
{
    const QFont timeFont = ViewStyle::font(ViewStyle::TextStyle::Caption);
    // The line is as tall as the taller of the two fonts.
    const qreal height = std::max(lineHeight(titleFont), lineHeight(timeFont));
    const qreal timeWidth = QFontMetricsF(timeFont).horizontalAdvance(time);
    const QRectF line(rect.left(), rect.top(), rect.width(), height);
    // Both texts share the first baseline, so the smaller time sits level with the title's letters.
    const qreal baseline = line.top() + QFontMetricsF(titleFont).ascent();
    painter.setFont(timeFont);
    painter.setPen(ViewStyle::secondaryText(option.palette));
    // The time is drawn flush with the right edge, at its full width.
    painter.drawText(QPointF(line.right() - timeWidth, baseline), time);
    // The title gets what remains after the time and an 8-pixel gap; for a 200-pixel line and a
    // 40-pixel time that is 152, and it clamps to 0 when the time fills the line.
    const qreal titleWidth = std::max(0.0, line.width() - timeWidth - 8);
    painter.setFont(titleFont);
    painter.setPen(ViewStyle::primaryText(option.palette));
    painter.drawText(QPointF(line.left(), baseline),
                     QFontMetricsF(titleFont).elidedText(title, Qt::ElideRight, titleWidth));
    return height;
}
