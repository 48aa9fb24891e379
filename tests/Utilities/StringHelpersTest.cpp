#include "Utilities/StringHelpers.h"
#include "Utilities/StableHash.h"

#include <gtest/gtest.h>

TEST(StableHash, Fnv1aVectors)
{
    const struct {
        const char* text;
        const char* hash;
    } cases[] = {
        {"", "cbf29ce484222325"},       {"a", "af63dc4c8601ec8c"},
        {"foobar", "85944171f73967e8"}, {"Café ☕", "5a1bf34010585c74"}, // hashed over UTF-8, not UTF-16
        {"k0", "8be0e07b562230e"},                                      // below 2^60: no leading zero is added
    };
    for (const auto& entry : cases)
        EXPECT_EQ(StableHash::fnv1a64Hex(QString::fromUtf8(entry.text)), QLatin1String(entry.hash)) << entry.text;
}

TEST(StringHelpers, NilIfBlank)
{
    EXPECT_EQ(nilIfBlank(QString()), std::nullopt);
    EXPECT_EQ(nilIfBlank(QStringLiteral(" \t\r\n \u2028")), std::nullopt);
    EXPECT_EQ(nilIfBlank(QStringLiteral("  two  words \n")), QStringLiteral("two  words"));
}

TEST(StringHelpers, TruncatedAtWordBoundary)
{
    const QString pair = QStringLiteral("😀");
    const struct {
        const char* name;
        QString text;
        QString expected;
    } cases[] = {
        {"fits", QStringLiteral("one two"), QStringLiteral("one two")},
        {"exactly the limit", QStringLiteral("abcd efghi"), QStringLiteral("abcd efghi")},
        {"last space that fits", QStringLiteral("one two three"), QStringLiteral("one two")},
        {"space right after the limit", QStringLiteral("abcd efghi jk"), QStringLiteral("abcd efghi")},
        {"run of spaces dropped", QStringLiteral("ab   cdefghijk"), QStringLiteral("ab")},
        {"no boundary", QStringLiteral("abcdefghijklmn"), QStringLiteral("abcdefghij")},
        {"no boundary, pair kept whole", QStringLiteral("abcdefghi") + pair + QStringLiteral("z"),
         QStringLiteral("abcdefghi")},
        {"pair before a boundary", QStringLiteral("abcdefgh") + pair + QStringLiteral(" z"),
         QStringLiteral("abcdefgh") + pair},
        {"line break is a boundary", QStringLiteral("abc\ndefghijkl"), QStringLiteral("abc")},
    };
    for (const auto& entry : cases)
        EXPECT_EQ(truncatedAtWordBoundary(entry.text, 10), entry.expected) << entry.name;
}

TEST(StringHelpers, Slugified)
{
    const struct {
        const char* title;
        const char* slug;
    } cases[] = {
        {"Book Club & Mom's Group", "book-club-and-moms-group"},
        {"Mom’s Group", "mom-s-group"}, // the typographic apostrophe separates
        {"Café Déjà-vu", "cafe-deja-vu"},
        {"a - b", "a---b"},
        {"ÅNGSTRÖM Ñandú", "angstrom-nandu"},
        {"Straße", "strasse"},
        {"日本語 チャット", "日本語-チャット"},
        {"Party 🎉 2024", "party-2024"},
        {"🎉🎂", "thread"},
        {"!!!", "thread"},
        {"   ", "thread"},
        {"", "thread"},
    };
    for (const auto& entry : cases)
        EXPECT_EQ(slugified(QString::fromUtf8(entry.title)), QString::fromUtf8(entry.slug)) << entry.title;
}

TEST(StringHelpers, TextOrderIsCodePointOrderOfComposedForms)
{
    EXPECT_LT(compareText(u"B", u"a"), 0); // case-sensitive, not localized
    EXPECT_LT(compareText(u"m-1", u"m-2"), 0);
    EXPECT_EQ(compareText(u"caf\u00e9", u"cafe\u0301"), 0); // canonically equivalent
    // U+FF5E sorts before an astral character in code points, though not in UTF-16 units.
    EXPECT_LT(compareText(u"\uff5e", u"\U0001F600"), 0);
    EXPECT_GT(compareText(u"\U0001F600", u"\uff5e"), 0);
    EXPECT_LT(compareText(u"ab", u"abc"), 0);
}
