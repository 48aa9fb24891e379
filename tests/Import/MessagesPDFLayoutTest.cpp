#include "Import/MessagesPDFLayout.h"
#include "MessagesPDFTestLines.h"

#include <gtest/gtest.h>

#include <QRandomGenerator>
#include <limits>

using namespace MessagesPDFTestLines;
using namespace MessagesPDFLayout;

namespace {

QStringList texts(const QList<PDFTranscriptLine>& lines)
{
    QStringList result;
    for (const PDFTranscriptLine& line : lines)
        result.append(line.text);
    return result;
}

QList<QStringList> blockTexts(const QList<PDFTranscriptBlock>& blocks)
{
    QList<QStringList> result;
    for (const PDFTranscriptBlock& block : blocks)
        result.append(texts(block.lines));
    return result;
}

TEST(MessagesPDFLayoutTest, NormalizeLine)
{
    const std::pair<QString, QString> cases[] = {
        {QStringLiteral("A\u00ADB"), QStringLiteral("AB")},
        {QStringLiteral("Hello\u2028world"), QStringLiteral("Hello world")},
        {QStringLiteral("Hello\u2029world"), QStringLiteral("Hello world")},
        {QStringLiteral("Hello   world"), QStringLiteral("Hello world")},
        {QStringLiteral(" \tHello\u00A0\u202Fworld\n"), QStringLiteral("Hello world")},
        {QStringLiteral("\u00AD \u2028"), QString()},
    };
    for (const auto& [input, expected] : cases)
        EXPECT_EQ(normalizeLine(input), expected) << input.toStdString();
}

TEST(MessagesPDFLayoutTest, AlignmentFollowsThePosition)
{
    struct Case {
        double minX;
        double width;
        double pageWidth;
        PDFTranscriptAlignment expected;
    };
    const Case cases[] = {
        {250, 112, 612, PDFTranscriptAlignment::center},
        {300, 260, 612, PDFTranscriptAlignment::right},
        {72, 228, 612, PDFTranscriptAlignment::left},
        {72, 468, 612, PDFTranscriptAlignment::left},         // centred but too wide
        {72, 612 - 144, 612, PDFTranscriptAlignment::left},   // fallback geometry on US Letter
        {72, 300 - 144, 300, PDFTranscriptAlignment::center}, // fallback geometry on a narrow page
        {0, 10, 0, PDFTranscriptAlignment::right},            // no page width: the width counts as one point
    };
    for (const Case& test : cases) {
        const PDFTranscriptLine line{QStringLiteral("x"), 0, QRectF(test.minX, 100, test.width, 13),
                                     QSizeF(test.pageWidth, 792)};
        EXPECT_EQ(line.alignment(), test.expected) << test.minX << " " << test.width;
    }
    EXPECT_EQ(pdfTranscriptAlignmentFromRaw(QStringLiteral("center")), PDFTranscriptAlignment::center);
    EXPECT_EQ(pdfTranscriptAlignmentFromRaw(QStringLiteral("Center")), std::nullopt);
}

TEST(MessagesPDFLayoutTest, NoiseLines)
{
    for (const char* noise : {"Page 3 of 7", "12", "Messages", "Conversation", "Printed from Mac", "Saved from x",
                              "From: Alice", "To: Bob", "   ", " 42 "})
        EXPECT_TRUE(isIgnoredNoiseLine(QString::fromUtf8(noise))) << noise;
    for (const char* text : {"page 3 of 7", "From Alice", "Messages app", "12 apples", "Page 3 of 7 done"})
        EXPECT_FALSE(isIgnoredNoiseLine(QString::fromUtf8(text))) << text;
}

TEST(MessagesPDFLayoutTest, RepeatedHeadersAndFootersGoButDayHeadersStay)
{
    const MessagesPDFDateParser dates = newYorkDates();
    const QList<PDFTranscriptLine> lines = {
        left(QStringLiteral("Alice"), 780, 0), center(QStringLiteral("Friday, January 5, 2024"), 780, 0),
        left(QStringLiteral("Bob"), 500, 0),   left(QStringLiteral("Carol"), 780, 0),
        left(QStringLiteral("Footer"), 30, 0), left(QStringLiteral("Page 1 of 2"), 400, 0),
        left(QStringLiteral("Alice"), 780, 1), center(QStringLiteral("Friday, January 5, 2024"), 780, 1),
        left(QStringLiteral("Bob"), 780, 1),   left(QStringLiteral("Carol"), 780, 0),
        left(QStringLiteral("Footer"), 30, 1),
    };
    EXPECT_EQ(texts(removeRepeatedHeadersAndFooters(lines, dates)),
              QStringList({QStringLiteral("Friday, January 5, 2024"), QStringLiteral("Bob"), QStringLiteral("Carol"),
                           QStringLiteral("Friday, January 5, 2024"), QStringLiteral("Bob"), QStringLiteral("Carol")}));
}

TEST(MessagesPDFLayoutTest, ReadingOrderTreatsHalfAPointAsOneRow)
{
    const PDFTranscriptLine a = at(QStringLiteral("a"), 300, 500, 20);
    const PDFTranscriptLine b = at(QStringLiteral("b"), 40, 500.4, 20);
    const PDFTranscriptLine c = at(QStringLiteral("c"), 40, 500.6, 20);
    EXPECT_EQ(texts(sortedInReadingOrder({a, b})), QStringList({QStringLiteral("b"), QStringLiteral("a")}));
    EXPECT_EQ(texts(sortedInReadingOrder({a, c})), QStringList({QStringLiteral("c"), QStringLiteral("a")}));
    const PDFTranscriptLine later = at(QStringLiteral("later"), 40, 780, 20, 1);
    const PDFTranscriptLine same = at(QStringLiteral("same"), 300, 500, 20);
    EXPECT_EQ(texts(sortedInReadingOrder({later, a, same})),
              QStringList({QStringLiteral("a"), QStringLiteral("same"), QStringLiteral("later")}));
}

TEST(MessagesPDFLayoutTest, ReadingOrderStaysSoundWhenRowsChain)
{
    // Tops 0.3 points apart chain across many points, so the comparison is not transitive among them.
    QList<PDFTranscriptLine> lines;
    QRandomGenerator random(7);
    for (int index = 0; index < 500; ++index) {
        const double top = 500 + 0.3 * random.bounded(40);
        lines.append(at(QString::number(index), random.bounded(500.0), top, 20, random.bounded(3)));
    }
    lines.append(at(QStringLiteral("nan"), std::numeric_limits<double>::quiet_NaN(), 500, 20));
    const QList<PDFTranscriptLine> sorted = sortedInReadingOrder(lines);
    ASSERT_EQ(sorted.size(), lines.size());
    QStringList before = texts(lines);
    QStringList after = texts(sorted);
    before.sort();
    after.sort();
    EXPECT_EQ(before, after);
    for (qsizetype index = 1; index < sorted.size(); ++index)
        EXPECT_LE(sorted.at(index - 1).pageIndex, sorted.at(index).pageIndex);
}

TEST(MessagesPDFLayoutTest, GroupingThresholds)
{
    struct Case {
        const char* name;
        PDFTranscriptLine first;
        PDFTranscriptLine second;
        bool joins;
    };
    const Case cases[] = {
        {"left 21.9 apart", at(QStringLiteral("a"), 40, 500, 50), at(QStringLiteral("b"), 40, 487 - 21.9, 50), true},
        {"left 22 apart", at(QStringLiteral("a"), 40, 500, 50), at(QStringLiteral("b"), 40, 487 - 22, 50), false},
        {"centre 13.9 apart", center(QStringLiteral("a"), 500), center(QStringLiteral("b"), 487 - 13.9), true},
        {"centre 14 apart", center(QStringLiteral("a"), 500), center(QStringLiteral("b"), 487 - 14), false},
        {"left edges 39 apart", at(QStringLiteral("a"), 40, 500, 50), at(QStringLiteral("b"), 79, 487, 50), true},
        {"left edges 40 apart", at(QStringLiteral("a"), 40, 500, 50), at(QStringLiteral("b"), 80, 487, 50), false},
        {"overlapping", at(QStringLiteral("a"), 40, 500, 50), at(QStringLiteral("b"), 40, 495, 50), true},
        {"left then right", left(QStringLiteral("a"), 500), right(QStringLiteral("b"), 490), false},
        {"other page", left(QStringLiteral("a"), 20, 0), left(QStringLiteral("b"), 10, 1), false},
    };
    for (const Case& test : cases) {
        const QList<PDFTranscriptBlock> blocks = groupBlocks({test.second, test.first});
        EXPECT_EQ(blocks.size(), test.joins ? 1 : 2) << test.name;
        EXPECT_EQ(blocks.first().lines.first().text, QStringLiteral("a")) << test.name;
    }
    EXPECT_TRUE(groupBlocks({}).isEmpty());
}

TEST(MessagesPDFLayoutTest, BlockTextAndGap)
{
    const QList<PDFTranscriptBlock> blocks =
        groupBlocks({left(QStringLiteral("one"), 500), left(QStringLiteral("two"), 486),
                     left(QStringLiteral("three"), 450), left(QStringLiteral("four"), 780, 1)});
    ASSERT_EQ(blockTexts(blocks), QList<QStringList>({{QStringLiteral("one"), QStringLiteral("two")},
                                                      {QStringLiteral("three")},
                                                      {QStringLiteral("four")}}));
    EXPECT_EQ(blocks.at(0).text(), QStringLiteral("one\ntwo"));
    EXPECT_DOUBLE_EQ(blocks.at(0).gap(blocks.at(1)), 473 - 450);
    EXPECT_DOUBLE_EQ(blocks.at(1).gap(blocks.at(0)), 437 - 500);
    EXPECT_EQ(blocks.at(1).gap(blocks.at(2)), std::numeric_limits<double>::max());
    EXPECT_EQ(PDFTranscriptBlock().alignment(), PDFTranscriptAlignment::left);
}

} // namespace
