/*
 * Draws each row of the import chat list, with no widgets. It paints a rounded background for
 * selection or hover, a keyboard focus ring, a hand-drawn check box, the participants' avatar, and
 * a title over a detail line. Every value it draws comes from the list model's roles. The avatar
 * is drawn by an AvatarPainter owned by the delegate, and that painter's photosChanged is passed
 * on as avatarsChanged. avatarRect works out the avatar position from the same offsets paint uses.
 */
#include "Views/ImportSheetRowDelegate.h"

#include "Views/Components/ViewStyle.h"
#include "Views/ImportSheetChatListModel.h"

#include <QPainter>
#include <QPainterPath>

namespace {

// These are the horizontal offsets in pixels. The check box starts 8 from the row's left and is 16
// wide. Then 12 of spacing comes before the avatar, and 12 again before the text.
constexpr qreal checkBoxInset = 8;
constexpr qreal checkBoxSize = 16;
constexpr qreal itemSpacing = 12;

} // namespace

// Only a reference to the model is kept, so the model has to outlive the delegate. The avatar
// painter is a child of the delegate and is destroyed with it.
ImportSheetRowDelegate::ImportSheetRowDelegate(const ImportSheetChatListModel& model, QObject* parent)
    : QStyledItemDelegate(parent), m_model(model), m_avatars(new AvatarPainter(model.contactsResolver(), this))
{
    // Every appearance of the sheet brings a resolver of its own, and with it a reset of the list.
    connect(&model, &QAbstractItemModel::modelReset, this,
            [this] { m_avatars->setResolver(m_model.contactsResolver()); });
    connect(m_avatars, &AvatarPainter::photosChanged, this, &ImportSheetRowDelegate::avatarsChanged);
}

// Every row is rowHeight (50) tall and as wide as the view offers, whatever its text.
QSize ImportSheetRowDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const
{
    return {option.rect.width(), rowHeight};
}

QRectF ImportSheetRowDelegate::avatarRect(const QRect& itemRect)
{
    // The one-pixel inset at top and bottom matches paint's, leaving a two-pixel gap between
    // neighbouring rows. Example: for a row at y=100, 400 wide, 50 tall, the inner row is 101 to
    // 149 with its centre at 125. The avatar's left is 8+16+12=36 and its top is 125−17=108, in a
    // 34-pixel square.
    const QRectF row = QRectF(itemRect).adjusted(0, 1, 0, -1);
    return QRectF(row.left() + checkBoxInset + checkBoxSize + itemSpacing, row.center().y() - avatarSize / 2.0,
                  avatarSize, avatarSize);
}

void ImportSheetRowDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                                   const QModelIndex& index) const
{
    const QPalette& palette = option.palette;
    const bool selected = index.data(ImportSheetChatListModel::SelectedRole).toBool();
    const QRectF row = QRectF(option.rect).adjusted(0, 1, 0, -1);
    // Saving and restoring around the whole paint keeps the pen, brush, font and antialiasing set
    // here from reaching the view's own painting.
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);

    // Selection is tested before hover, so a selected row under the pointer keeps its accent tint.
    if (selected) {
        QPainterPath background;
        background.addRoundedRect(row, 10, 10);
        painter->fillPath(background, ViewStyle::withAlpha(ViewStyle::accent(palette), 0.1));
    } else if (option.state & QStyle::State_MouseOver) {
        QPainterPath background;
        background.addRoundedRect(row, 10, 10);
        painter->fillPath(background, ViewStyle::withAlpha(ViewStyle::primaryText(palette), 0.04));
    }

    // The row the keyboard is on, while the list has the focus.
    if (option.state & QStyle::State_HasFocus) {
        // The ring is inset one pixel, with a radius of 9 rather than 10, so the 2-pixel pen stays
        // inside the row's rounded background.
        painter->setPen(QPen(ViewStyle::withAlpha(ViewStyle::accent(palette), 0.8), 2));
        painter->setBrush(Qt::NoBrush);
        painter->drawRoundedRect(row.adjusted(1, 1, -1, -1), 9, 9);
    }

    // The check box: a filled square with a tick when chosen, an outline otherwise.
    const QRectF box(row.left() + checkBoxInset, row.center().y() - checkBoxSize / 2, checkBoxSize, checkBoxSize);
    // The same SelectedRole value drives both the background tint and the box, so the two always
    // agree.
    if (selected) {
        QPainterPath square;
        square.addRoundedRect(box, 4, 4);
        painter->fillPath(square, ViewStyle::accent(palette));
        // The tick uses the highlighted-text colour on the accent fill. It runs from the box's
        // left middle down to near its bottom and then up to its top right.
        QPen tick(palette.color(QPalette::HighlightedText), 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
        painter->setPen(tick);
        painter->drawPolyline(
            QPolygonF({QPointF(box.left() + 4, box.center().y() + 0.5), QPointF(box.left() + 7, box.bottom() - 4.5),
                       QPointF(box.right() - 3.5, box.top() + 4.5)}));
    } else {
        painter->setPen(QPen(ViewStyle::secondaryText(palette), 1.5));
        painter->setBrush(Qt::NoBrush);
        // The 0.75 inset is half of the 1.5 pen, so the outline's stroke stays within the 16-pixel
        // box.
        painter->drawRoundedRect(box.adjusted(0.75, 0.75, -0.75, -0.75), 4, 4);
    }

    const QRectF avatar = avatarRect(option.rect);
    const QStringList names = index.data(ImportSheetChatListModel::AvatarNamesRole).toStringList();
    const QStringList handles = index.data(ImportSheetChatListModel::AvatarHandlesRole).toStringList();
    QList<AvatarPainter::Participant> people;
    // The names list sets the count. Handles are read with value(), so a shorter handle list gives
    // empty handles rather than an out-of-range read.
    for (qsizetype person = 0; person < names.size(); ++person)
        people.append({names[person], handles.value(person)});
    m_avatars->paint(*painter, avatar, people);

    const qreal textLeft = avatar.right() + itemSpacing;
    // Text runs from 12 past the avatar to 8 short of the row's right edge, and its width is kept
    // at zero or more. For a 400-wide row at x=0, text starts at 36+34+12=82 and is 400−8−82=310
    // wide.
    const qreal textWidth = qMax<qreal>(0, row.right() - 8 - textLeft);
    const QFont titleFont = ViewStyle::font(ViewStyle::TextStyle::Headline, option.font);
    const QFont detailFont = ViewStyle::font(ViewStyle::TextStyle::Subheadline, option.font);
    const QFontMetricsF titleMetrics(titleFont);
    const QFontMetricsF detailMetrics(detailFont);
    // The title, a 5-pixel gap and the detail line form one block that is centred vertically in
    // the row.
    const qreal block = titleMetrics.height() + 5 + detailMetrics.height();
    const qreal top = row.center().y() - block / 2;

    // Titles and details are data: drawn as plain text, elided at the end.
    painter->setFont(titleFont);
    painter->setPen(ViewStyle::primaryText(palette));
    const QString title = titleMetrics.elidedText(index.data(Qt::DisplayRole).toString(), Qt::ElideRight, textWidth);
    painter->drawText(QRectF(textLeft, top, textWidth, titleMetrics.height()), Qt::AlignLeft | Qt::AlignVCenter, title);
    painter->setFont(detailFont);
    painter->setPen(ViewStyle::secondaryText(palette));
    const QString detail = detailMetrics.elidedText(index.data(ImportSheetChatListModel::DetailRole).toString(),
                                                    Qt::ElideRight, textWidth);
    painter->drawText(QRectF(textLeft, top + titleMetrics.height() + 5, textWidth, detailMetrics.height()),
                      Qt::AlignLeft | Qt::AlignVCenter, detail);
    painter->restore();
}
