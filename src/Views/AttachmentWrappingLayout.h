#pragma once

#include <QList>
#include <QPointF>
#include <QSizeF>

// Packs attachment cards into rows that wrap at the available width.
struct AttachmentWrappingLayout {
    qreal horizontalSpacing = 6;
    qreal verticalSpacing = 6;

    struct Item {
        qsizetype index = 0;
        QSizeF size{0, 0};
    };
    struct Row {
        QList<Item> items;
        qreal width = 0;
        qreal height = 0;
    };
    struct Measured {
        QList<Row> rows;
        QSizeF size{0, 0};
    };

    // A card wider than the width still gets a row of its own; the reported width never exceeds the width.
    Measured measuredRows(const QList<QSizeF>& cardSizes, qreal proposalWidth) const;
    // Top-left corner of every card, each centred vertically in its row.
    QList<QPointF> placements(const QList<QSizeF>& cardSizes, qreal width) const;
};
