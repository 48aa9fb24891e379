/*
 * Packs card sizes greedily left to right: measuredRows starts a new row whenever the next card
 * and its spacing would pass the width, and placements walks those same rows to give each card its
 * top-left corner. Both therefore share one wrapping rule, and the row heights that measuredRows
 * reports also set where each row starts in placements.
 */
#include "Views/AttachmentWrappingLayout.h"

AttachmentWrappingLayout::Measured AttachmentWrappingLayout::measuredRows(const QList<QSizeF>& cardSizes,
                                                                          qreal proposalWidth) const
{
    // A negative width counts as zero, so every card after the first in a row wraps, and each card
    // then gets a row of its own.
    const qreal available = std::max<qreal>(0, proposalWidth);
    Measured result;
    if (cardSizes.isEmpty())
        return result;
    Row current;
    for (qsizetype i = 0; i < cardSizes.size(); ++i) {
        const QSizeF size = cardSizes[i];
        if (!current.items.isEmpty()) {
            // Only a card that follows another is tested, which lets an oversized first card stay.
            // Example: width 100, cards 60 and 40, spacing 6: 60 + 6 + 40 = 106 > 100, so 40
            // starts a new row.
            if (current.width + horizontalSpacing + size.width() > available) {
                result.rows.append(current);
                current = Row();
            } else {
                current.width += horizontalSpacing;
            }
        }
        current.items.append(Item{i, size});
        current.width += size.width();
        current.height = std::max(current.height, size.height());
    }
    result.rows.append(current);
    qreal widest = 0;
    qreal height = 0;
    for (const Row& row : result.rows) {
        widest = std::max(widest, row.width);
        height += row.height;
    }
    // Spacing only goes between rows: three rows add two gaps.
    height += verticalSpacing * qreal(result.rows.size() - 1);
    result.size = QSizeF(std::min(widest, available), height);
    return result;
}

QList<QPointF> AttachmentWrappingLayout::placements(const QList<QSizeF>& cardSizes, qreal width) const
{
    QList<QPointF> points(cardSizes.size());
    qreal top = 0;
    for (const Row& row : measuredRows(cardSizes, width).rows) {
        qreal x = 0;
        for (const Item& item : row.items) {
            // Example: row height 40 and card height 30 give y = top + 5.
            points[item.index] = QPointF(x, top + (row.height - item.size.height()) / 2);
            x += item.size.width() + horizontalSpacing;
        }
        top += row.height + verticalSpacing;
    }
    return points;
}
