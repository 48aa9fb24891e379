#include "Utilities/TextSegmentBuilder.h"

#include <gtest/gtest.h>

namespace {

struct Piece {
    QString text;
    bool isLink;
    bool isHighlighted;

    friend bool operator==(const Piece&, const Piece&) = default;
    friend std::ostream& operator<<(std::ostream& out, const Piece& piece)
    {
        return out << '"' << piece.text.toStdString() << '"' << (piece.isLink ? " link" : "")
                   << (piece.isHighlighted ? " highlighted" : "");
    }
};

std::vector<Piece> pieces(const QString& text, const QString& query)
{
    std::vector<Piece> result;
    for (const HighlightedTextSegment& segment : TextSegmentBuilder::segments(text, query))
        result.push_back(Piece{segment.text, segment.isLink, segment.isHighlighted});
    return result;
}

Piece plain(const char* text)
{
    return Piece{QString::fromUtf8(text), false, false};
}
Piece link(const char* text)
{
    return Piece{QString::fromUtf8(text), true, false};
}
Piece hit(const char* text)
{
    return Piece{QString::fromUtf8(text), false, true};
}
Piece linkHit(const char* text)
{
    return Piece{QString::fromUtf8(text), true, true};
}

} // namespace

TEST(TextSegmentBuilder, Segments)
{
    const struct {
        const char* text;
        const char* query;
        std::vector<Piece> expected;
    } cases[] = {
        {"", "anything", {}},
        {"plain words", "", {plain("plain words")}},
        {"plain words", " \t\n ", {plain("plain words")}},
        {"plain words", "absent", {plain("plain words")}},
        {"go to https://example.com/abc now",
         "example",
         {plain("go to "), link("https://"), linkHit("example"), link(".com/abc"), plain(" now")}},
        {"go to https://example.com/abc now",
         "example example",
         {plain("go to "), link("https://"), linkHit("example"), link(".com/abc"), plain(" now")}},
        {"see example.com", "see ex", {hit("see"), plain(" "), linkHit("ex"), link("ample.com")}},
        {"abc", "ab bc", {hit("abc")}},
        {"aaaa", "aa", {hit("aaaa")}},
        {"Crème BRÛLÉE for two", "brulee", {plain("Crème "), hit("BRÛLÉE"), plain(" for two")}},
        {"ÉCOLE", "e", {hit("É"), plain("COL"), hit("E")}},
        {"😀 Café at www.cafe.com",
         "cafe",
         {plain("😀 "), hit("Café"), plain(" at "), link("www."), linkHit("cafe"), link(".com")}},
    };
    for (const auto& entry : cases)
        EXPECT_EQ(pieces(QString::fromUtf8(entry.text), QString::fromUtf8(entry.query)), entry.expected)
            << entry.text << " / " << entry.query;
}

TEST(TextSegmentBuilder, HighlightRangesCountUtf16UnitsAndKeepTermOrder)
{
    const QString text = QString::fromUtf8("😀 cafe\u0301 ab café");
    const QList<TextRange> expected{{3, 5}, {12, 4}, {9, 2}}; // all of "café" first, then "ab"
    EXPECT_EQ(TextSegmentBuilder::highlightRanges(text, QStringLiteral("CAFE ab")), expected);
    const QList<TextRange> repeated{{0, 2}, {2, 2}};
    EXPECT_EQ(TextSegmentBuilder::highlightRanges(QStringLiteral("aaaa"), QStringLiteral("aa")), repeated);
}

TEST(TextSegmentBuilder, EachCallMakesNewIds)
{
    const QString text = QStringLiteral("see example.com");
    const auto first = TextSegmentBuilder::segments(text, QStringLiteral("see"));
    const auto second = TextSegmentBuilder::segments(text, QStringLiteral("see"));
    ASSERT_EQ(first.size(), second.size());
    for (qsizetype i = 0; i < first.size(); ++i) {
        EXPECT_EQ(first[i].text, second[i].text);
        EXPECT_EQ(first[i].isLink, second[i].isLink);
        EXPECT_EQ(first[i].isHighlighted, second[i].isHighlighted);
        EXPECT_NE(first[i].id, second[i].id);
        EXPECT_NE(first[i], second[i]);
    }
}
