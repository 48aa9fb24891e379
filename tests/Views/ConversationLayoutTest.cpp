/*
 * Checks three layout pieces of the conversation view against fixed numbers: the corner radii and
 * outline of a chat bubble, how attachment cards wrap into rows and where each one is placed, and
 * a height index whose offsets and row lookups must agree with a plain running sum after random
 * height changes. Each subject is built directly, with no widgets.
 */
#include "Views/AttachmentWrappingLayout.h"
#include "Views/ChatBubbleShape.h"
#include "Views/TranscriptHeightIndex.h"

#include <QRandomGenerator>

#include <gtest/gtest.h>

TEST(ChatBubbleShapeTest, OnlyTheLastBubbleOfARunHasTheSmallCornerOnItsSendersSide)
{
    using Radii = ChatBubbleShape::Radii;
    // Per the table, only a last bubble gets the 4: an outgoing one has it third, an incoming one
    // fourth. Every bubble that is not last keeps all four at 17.
    const struct {
        bool outgoing;
        bool last;
        Radii radii;
    } cases[] = {
        {true, true, {17, 17, 4, 17}},
        {false, true, {17, 17, 17, 4}},
        {true, false, {17, 17, 17, 17}},
        {false, false, {17, 17, 17, 17}},
    };
    for (const auto& entry : cases) {
        const ChatBubbleShape shape{entry.outgoing, 17, entry.last};
        EXPECT_EQ(shape.radii(), entry.radii) << entry.outgoing << entry.last;
        const QRectF rect(10, 20, 100, 60);
        const QPainterPath path = shape.path(rect);
        // Whichever corner is small, the outline fills the rectangle exactly.
        EXPECT_EQ(path.boundingRect(), rect);
        // The small corner reaches nearer its corner point than a full one would.
        const QPointF bottomRight = rect.bottomRight() - QPointF(1.5, 1.5);
        // The point sits 1.5 in from each edge. A corner of 17 has its centre 15.5 away on each
        // axis, about 21.9 from the point, so the point falls outside. A corner of 4 has its
        // centre 2.5 away on each axis, about 3.5, so the point falls inside.
        EXPECT_EQ(path.contains(bottomRight), entry.outgoing && entry.last);
    }
}

TEST(AttachmentWrappingLayoutTest, PacksCardsIntoRowsThatWrapAtTheWidth)
{
    const AttachmentWrappingLayout layout;
    // Two chips of 168 and a thumbnail of 82 in 400 points.
    const QList<QSizeF> cards{{168, 28}, {168, 28}, {82, 82}};
    const AttachmentWrappingLayout::Measured measured = layout.measuredRows(cards, 400);
    ASSERT_EQ(measured.rows.size(), 2);
    EXPECT_EQ(measured.rows[0].items.size(), 2);
    // The first row is 168 + 6 + 168 = 342. Adding 6 + 82 would make 430, more than 400, so the
    // thumbnail wraps. The height is 28 for that row, 6 between rows, and 82 for the thumbnail's
    // row.
    EXPECT_EQ(measured.size, QSizeF(342, 28 + 6 + 82));

    // A strip narrower than a card keeps the card on a row of its own and reports its own width.
    const AttachmentWrappingLayout::Measured narrow = layout.measuredRows({{168, 28}, {82, 82}}, 100);
    EXPECT_EQ(narrow.rows.size(), 2);
    EXPECT_EQ(narrow.size, QSizeF(100, 28 + 6 + 82));

    EXPECT_EQ(layout.measuredRows({}, 400).size, QSizeF(0, 0));
    // Exactly filling the width still fits.
    EXPECT_EQ(layout.measuredRows({{197, 10}, {197, 10}}, 400).rows.size(), 1);

    // Cards of one row are centred on the tallest.
    const QList<QPointF> points = layout.placements({{82, 82}, {100, 28}}, 400);
    EXPECT_EQ(points[0], QPointF(0, 0));
    // x is 82 + 6 = 88. y is (82 − 28) / 2 = 27, which centres the chip on the thumbnail.
    EXPECT_EQ(points[1], QPointF(88, 27));
}

TEST(TranscriptHeightIndexTest, AgreesWithARunningSumThroughUpdates)
{
    // A fixed seed makes every run, and any failure, repeat exactly.
    QRandomGenerator random(7);
    for (const int count : {1, 2, 7, 64, 1000}) {
        QList<int> heights(count);
        for (int& height : heights)
            height = random.bounded(0, 120);
        TranscriptHeightIndex index;
        index.reset(heights);
        for (int round = 0; round < 200; ++round) {
            const int row = random.bounded(count);
            // Updates use heights of at least 1, while reset may start rows at 0.
            heights[row] = random.bounded(1, 200);
            index.setHeight(row, heights[row]);
            qint64 sum = 0;
            for (int r = 0; r < count; ++r) {
                ASSERT_EQ(index.offset(r), sum) << count << ' ' << r;
                // A row of height 0 owns no offset, so rowAt cannot land on it and is not checked.
                if (heights[r] > 0) {
                    EXPECT_EQ(index.rowAt(sum), r);
                    EXPECT_EQ(index.rowAt(sum + heights[r] - 1), r);
                }
                sum += heights[r];
            }
            ASSERT_EQ(index.total(), sum);
            // Lookups past the total clamp to the last row, and negative ones clamp to the first.
            EXPECT_EQ(index.rowAt(sum + 10), count - 1);
            EXPECT_EQ(index.rowAt(-5), 0);
        }
    }
    // An empty index has no row to return, so rowAt gives -1.
    EXPECT_EQ(TranscriptHeightIndex().rowAt(0), -1);
}
