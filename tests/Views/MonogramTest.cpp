/*
 * Pins the avatar rules the views share. Monogram::initials turns a display name into initials or
 * into no initials at all. Monogram::paletteIndex picks one of ten colours from the hash of the
 * lower-cased key. AvatarPainter lays out group tiles and draws letters sized like the views'
 * text. The tile and lettering tests share their numbers: the fourth tile of a five-person group
 * is where the painted overflow count is measured. Every table-driven check streams its input, so
 * one run names each failing case.
 */
#include "Views/Components/Monogram.h"
#include "Utilities/StableHash.h"
#include "Views/Components/AvatarPainter.h"
#include "Views/Components/ViewStyle.h"

#include <QFontMetricsF>
#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

TEST(Monogram, InitialsFromLetterWords)
{
    // Each name maps to its expected initials, or to nullopt where no initials are drawn: a word
    // of seven or more digits, an @ anywhere, only digits, only punctuation, an empty name or only
    // emoji. Upper-casing can lengthen a letter, so ß yields SS. The hyphenated name with an
    // apostrophe gives MN, the first letters of its first and last letter runs.
    const struct {
        QString name;
        std::optional<QString> expected;
    } cases[] = {
        {QStringLiteral("Jane Doe"), QStringLiteral("JD")},
        {QStringLiteral("jane"), QStringLiteral("J")},
        {QStringLiteral("Mary-Ann O'Neil"), QStringLiteral("MN")},
        {QStringLiteral("\u00DF"), QStringLiteral("SS")},
        {QStringLiteral("Room 1234567"), std::nullopt},
        {QStringLiteral("Room 123456"), QStringLiteral("R")},
        {QStringLiteral("ann@example.com"), std::nullopt},
        {QStringLiteral("Ann @ work"), std::nullopt},
        {QStringLiteral("123456"), std::nullopt},
        {QStringLiteral("?"), std::nullopt},
        {QString(), std::nullopt},
        {QStringLiteral("\U0001F600\U0001F389"), std::nullopt},
        // A decomposed é is one character: the letter keeps its accent.
        {QStringLiteral("e\u0301mile zola"), QStringLiteral("E\u0301Z")},
        {QStringLiteral("  \u0645\u062D\u0645\u062F  "), QStringLiteral("\u0645")},
        // Arabic-Indic digits have the numeric property too.
        {QStringLiteral("Hana \u0660\u0665\u0665\u0665\u0660\u0661\u0660"), std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Monogram::initials(c.name), c.expected) << c.name.toStdString();
}

TEST(Monogram, PaletteIndexFromTheLowerCasedKeysHash)
{
    // The hash column pins StableHash::fnv1a64Hex on the lower-cased key on its own line, so a
    // change in the hash and a change in how the index is taken from it fail on different lines.
    // abc and ABC share both hash and index 6 because the key is lower-cased first.
    const struct {
        QString key;
        QString hash;
        int index;
    } cases[] = {
        {QStringLiteral("abc"), QStringLiteral("e71fa2190541574b"), 6},
        {QStringLiteral("ABC"), QStringLiteral("e71fa2190541574b"), 6},
        {QString(), QStringLiteral("cbf29ce484222325"), 7},
        {QStringLiteral("?"), QStringLiteral("af63b24c8601a52e"), 9},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(StableHash::fnv1a64Hex(c.key.toLower()), c.hash);
        EXPECT_EQ(Monogram::paletteIndex(c.key), c.index) << c.key.toStdString();
    }
    // Ten colours means indices 0 to 9. The last case lands on index 9, the final palette entry,
    // whose colour is pinned exactly.
    EXPECT_EQ(Monogram::palette().size(), 10);
    EXPECT_EQ(Monogram::palette().at(9), QColor::fromRgbF(0.38f, 0.60f, 0.37f));
}

TEST(AvatarPainter, GroupTilesBySizeAndOverflow)
{
    // Worked layouts for a 100-point avatar. Two tiles of 46 sit side by side at x 3 and 51 with a
    // 2-point gap, centred vertically at y 27, which is (100 − 46) / 2. Three tiles of 40 put two
    // on top at x 9 and 51 and one centred below at x 30. Four or more use a 2 × 2 grid of 43 at 6
    // and 51. Past four, the fourth tile counts everyone not shown, so 5 gives 2 and 12 gives 9.
    const struct {
        int count;
        qreal size;
        qreal tile;
        QList<QPointF> origins;
        int overflow;
    } cases[] = {
        {2, 100, 46, {{3, 27}, {51, 27}}, 0},
        {3, 100, 40, {{9, 9}, {51, 9}, {30, 51}}, 0},
        {4, 100, 43, {{6, 6}, {51, 6}, {6, 51}, {51, 51}}, 0},
        {5, 100, 43, {{6, 6}, {51, 6}, {6, 51}, {51, 51}}, 2},
        {12, 100, 43, {{6, 6}, {51, 6}, {6, 51}, {51, 51}}, 9},
    };
    for (const auto& c : cases) {
        const QList<AvatarPainter::Tile> tiles = AvatarPainter::groupTiles(c.count, c.size);
        ASSERT_EQ(tiles.size(), c.origins.size()) << c.count;
        for (qsizetype index = 0; index < tiles.size(); ++index) {
            EXPECT_NEAR(tiles[index].rect.width(), c.tile, 1e-9);
            EXPECT_NEAR(tiles[index].rect.x(), c.origins[index].x(), 1e-9) << c.count << " tile " << index;
            EXPECT_NEAR(tiles[index].rect.y(), c.origins[index].y(), 1e-9) << c.count << " tile " << index;
        }
        // When the count overflows, the last tile stands for the others and has participant -1.
        // Otherwise it is the last person's own tile, whose participant equals its index.
        const bool overflows = c.overflow > 0;
        EXPECT_EQ(tiles.last().participant, overflows ? -1 : tiles.size() - 1);
        EXPECT_EQ(tiles.last().overflowCount, c.overflow);
    }
}

TEST(AvatarPainter, TwoTilesFitTheSmallestAvatar)
{
    // At the smallest 28-point avatar the pair stays within both edges and spans 27.76 points,
    // from the first tile's left to the second's right.
    const QList<AvatarPainter::Tile> tiles = AvatarPainter::groupTiles(2, 28);
    EXPECT_GE(tiles.first().rect.left(), 0);
    EXPECT_LE(tiles.last().rect.right(), 28);
    EXPECT_NEAR(tiles.last().rect.right() - tiles.first().rect.left(), 27.76, 1e-9);
}

namespace {

// The height of the white marks inside a region of a picture.
int whiteHeight(const QImage& image, const QRect& region)
{
    // Top starts below the region and bottom above it. A region without white marks therefore
    // leaves bottom < top, and the height is 0.
    int top = region.bottom() + 1;
    int bottom = region.top() - 1;
    for (int y = region.top(); y <= region.bottom(); ++y) {
        for (int x = region.left(); x <= region.right(); ++x) {
            const QColor colour = image.pixelColor(x, y);
            // Only near-opaque, near-white pixels count, so anti-aliased glyph edges and coloured
            // pixels are left out.
            if (colour.alpha() > 200 && colour.red() > 220 && colour.green() > 220 && colour.blue() > 220) {
                top = std::min(top, y);
                bottom = std::max(bottom, y);
            }
        }
    }
    return bottom < top ? 0 : bottom - top + 1;
}

} // namespace

TEST(AvatarPainter, LettersAndCountsAreSizedLikeTheViewsText)
{
    // A diameter is in the views' points, so its letters are text of 0.4 of it in the same points.
    QImage image(100, 100, QImage::Format_ARGB32);
    const struct {
        QList<AvatarPainter::Participant> people;
        QRect region;
        qreal points;
        QString text;
    } cases[] = {
        {{{QStringLiteral("Eve"), QStringLiteral("eve@example.org")}}, QRect(0, 0, 100, 100), 40, QStringLiteral("E")},
        // Five people: the fourth tile (43 wide, at 51,51) reads +2.
        {{{QStringLiteral("A"), {}},
          {QStringLiteral("B"), {}},
          {QStringLiteral("C"), {}},
          {QStringLiteral("D"), {}},
          {QStringLiteral("F"), {}}},
         QRect(51, 51, 43, 43),
         43 * 0.4,
         QStringLiteral("+2")},
    };
    for (const auto& c : cases) {
        // The image is cleared for each case, so the first case's letter cannot count inside the
        // second case's region.
        image.fill(Qt::transparent);
        QPainter painter(&image);
        AvatarPainter(nullptr).paint(painter, QRectF(0, 0, 100, 100), c.people);
        painter.end();
        // The expected height is the tight ink height of the same text in the system demi-bold
        // font at the case's point size. That is 40 points for the single letter on a 100
        // diameter, and 43 × 0.4 = 17.2 points for the overflow count in its 43-point tile. Two
        // pixels of slack allow for rasterising.
        const qreal expected =
            QFontMetricsF(ViewStyle::systemFont(c.points, QFont::DemiBold)).tightBoundingRect(c.text).height();
        EXPECT_NEAR(whiteHeight(image, c.region), expected, 2.0) << c.text.toStdString();
    }
}
