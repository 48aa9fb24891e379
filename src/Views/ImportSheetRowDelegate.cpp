#include "Views/ImportSheetRowDelegate.h"

#include "Utilities/StableHash.h"
#include "Views/Components/ViewStyle.h"
#include "Views/ImportSheetChatListModel.h"

#include <QPainter>
#include <QPainterPath>

namespace {

QString initials(const QString& name)
{
    QString letters;
    for (const QString& word : name.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        const QChar first = word.at(0);
        if (first.isLetter())
            letters.append(first.toUpper());
        if (letters.size() == 2)
            break;
    }
    return letters;
}

QColor monogramColour(const QString& handle)
{
    static const QColor palette[] = {QColor(0xE5, 0x73, 0x73), QColor(0xF0, 0x9A, 0x4A), QColor(0xD4, 0xB1, 0x3F),
                                     QColor(0x6C, 0xB8, 0x6A), QColor(0x4F, 0xA3, 0xC7), QColor(0x6F, 0x7F, 0xD8),
                                     QColor(0xA0, 0x6C, 0xD5), QColor(0xD0, 0x6C, 0xA8)};
    const QString hex = StableHash::fnv1a64Hex(handle.toLower());
    return palette[hex.right(2).toUInt(nullptr, 16) % std::size(palette)];
}

void paintTile(QPainter* painter, const QRectF& box, const QString& name, const QString& handle)
{
    painter->setPen(Qt::NoPen);
    painter->setBrush(monogramColour(handle.isEmpty() ? name : handle));
    painter->drawEllipse(box);
    const QString letters = initials(name);
    QFont font = painter->font();
    font.setWeight(QFont::DemiBold);
    font.setPixelSize(qMax(7, qRound(box.height() * 0.4)));
    painter->setFont(font);
    painter->setPen(Qt::white);
    if (letters.isEmpty()) {
        // A person without a name to take letters from.
        const QRectF head(box.center().x() - box.width() * 0.15, box.top() + box.height() * 0.22, box.width() * 0.3,
                          box.height() * 0.3);
        painter->setPen(Qt::NoPen);
        painter->setBrush(QColor(255, 255, 255, 220));
        painter->drawEllipse(head);
        painter->drawChord(QRectF(box.left() + box.width() * 0.22, box.top() + box.height() * 0.58, box.width() * 0.56,
                                  box.height() * 0.5),
                           0, 180 * 16);
        return;
    }
    painter->drawText(box, Qt::AlignCenter, letters);
}

} // namespace

QSize ImportSheetRowDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const
{
    return {option.rect.width(), rowHeight};
}

void ImportSheetRowDelegate::paintAvatar(QPainter* painter, const QRectF& box, const QStringList& names,
                                         const QStringList& handles)
{
    if (names.size() <= 1) {
        paintTile(painter, box, names.value(0), handles.value(0));
        return;
    }
    // Two people side by side, overlapping; more show the first two.
    const qreal tile = box.width() * 0.68;
    paintTile(painter, QRectF(box.left(), box.top(), tile, tile), names[0], handles.value(0));
    painter->setPen(QPen(QColor(255, 255, 255, 200), 1.5));
    painter->setBrush(Qt::NoBrush);
    const QRectF second(box.right() - tile, box.bottom() - tile, tile, tile);
    painter->drawEllipse(second);
    paintTile(painter, second, names[1], handles.value(1));
}

void ImportSheetRowDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                                   const QModelIndex& index) const
{
    const QPalette& palette = option.palette;
    const bool selected = index.data(ImportSheetChatListModel::SelectedRole).toBool();
    const QRectF row = QRectF(option.rect).adjusted(0, 1, 0, -1);
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);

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
        painter->setPen(QPen(ViewStyle::withAlpha(ViewStyle::accent(palette), 0.8), 2));
        painter->setBrush(Qt::NoBrush);
        painter->drawRoundedRect(row.adjusted(1, 1, -1, -1), 9, 9);
    }

    // The check box: a filled square with a tick when chosen, an outline otherwise.
    const qreal left = row.left() + 8;
    const QRectF box(left, row.center().y() - 8, 16, 16);
    if (selected) {
        QPainterPath square;
        square.addRoundedRect(box, 4, 4);
        painter->fillPath(square, ViewStyle::accent(palette));
        QPen tick(palette.color(QPalette::HighlightedText), 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
        painter->setPen(tick);
        painter->drawPolyline(
            QPolygonF({QPointF(box.left() + 4, box.center().y() + 0.5), QPointF(box.left() + 7, box.bottom() - 4.5),
                       QPointF(box.right() - 3.5, box.top() + 4.5)}));
    } else {
        painter->setPen(QPen(ViewStyle::secondaryText(palette), 1.5));
        painter->setBrush(Qt::NoBrush);
        painter->drawRoundedRect(box.adjusted(0.75, 0.75, -0.75, -0.75), 4, 4);
    }

    const QRectF avatar(box.right() + 12, row.center().y() - avatarSize / 2.0, avatarSize, avatarSize);
    paintAvatar(painter, avatar, index.data(ImportSheetChatListModel::AvatarNamesRole).toStringList(),
                index.data(ImportSheetChatListModel::AvatarHandlesRole).toStringList());

    const qreal textLeft = avatar.right() + 12;
    const qreal textWidth = qMax<qreal>(0, row.right() - 8 - textLeft);
    const QFont titleFont = ViewStyle::font(ViewStyle::TextStyle::Headline, option.font);
    const QFont detailFont = ViewStyle::font(ViewStyle::TextStyle::Subheadline, option.font);
    const QFontMetricsF titleMetrics(titleFont);
    const QFontMetricsF detailMetrics(detailFont);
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
