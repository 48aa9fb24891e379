/*
 * Tests the in-memory search over one thread's messages, both through static helpers and through a
 * search built from MessageRecord values. snippet keeps forty UTF-16 units on each side of the
 * first match, marks each cut side with an ellipsis and never splits a surrogate pair. find folds
 * case and accents and reports the match in the original text's units. hasAtLeastCharacters counts
 * user-perceived characters. search matches the trimmed query whole against each body and then
 * each sender name, and returns at most maxResults hits.
 */
#include "App/InMemoryThreadSearch.h"
#include "AppTestSupport.h"

namespace {

const QString ellipsis = QStringLiteral("\u2026");
// This emoji lies outside the Basic Multilingual Plane, so it takes two UTF-16 units, a surrogate
// pair, and the positions and cut points below count both units.
const QString emoji = QStringLiteral("\U0001F642");

QString repeated(char c, int count)
{
    return QString(count, QLatin1Char(c));
}

// The instantiation's lambda turns name into the test's suffix, so it must stay a valid gtest name
// made of letters, digits and underscores.
struct SnippetCase {
    const char* name;
    QString text;
    QString query;
    QString expected;
};

class SnippetCases : public ::testing::TestWithParam<SnippetCase> {};

} // namespace

TEST_P(SnippetCases, CutsFortyUnitsAroundTheFirstMatch)
{
    const SnippetCase& c = GetParam();
    EXPECT_EQ(InMemoryThreadSearch::snippet(c.text, c.query), c.expected);
}

// With 40 x's before "needle" the match starts at 40 and the window starts at 0, so nothing is
// cut. With 41 x's the window starts at 1, one x goes and an ellipsis replaces it. With the emoji
// and 39 a's the match is at 41, and the window would start at 1, the pair's second unit, so it
// starts at 2 instead. In the end-edge case the window would end on unit 45, the emoji's first
// unit, so the emoji is dropped. With 38 b's the emoji fits whole.
INSTANTIATE_TEST_SUITE_P(
    Table, SnippetCases,
    ::testing::Values(
        SnippetCase{"atPositionForty", repeated('x', 40) + QStringLiteral("needle"), QStringLiteral("needle"),
                    repeated('x', 40) + QStringLiteral("needle")},
        SnippetCase{"atPositionFortyOne", repeated('x', 41) + QStringLiteral("needle"), QStringLiteral("needle"),
                    ellipsis + repeated('x', 40) + QStringLiteral("needle")},
        SnippetCase{"cutAfter", QStringLiteral("needle") + repeated('y', 41), QStringLiteral("needle"),
                    QStringLiteral("needle") + repeated('y', 40) + ellipsis},
        // the window would start inside the emoji's surrogate pair, so it starts after it
        SnippetCase{"emojiAtStartEdge", emoji + repeated('a', 39) + QStringLiteral("needle"), QStringLiteral("needle"),
                    ellipsis + repeated('a', 39) + QStringLiteral("needle")},
        SnippetCase{"emojiWholeAtStartEdge", emoji + repeated('a', 40) + QStringLiteral("needle"),
                    QStringLiteral("needle"), ellipsis + repeated('a', 40) + QStringLiteral("needle")},
        // the window would end inside the pair, so it ends before it
        SnippetCase{"emojiAtEndEdge", QStringLiteral("needle") + repeated('b', 39) + emoji + QStringLiteral("tail"),
                    QStringLiteral("needle"), QStringLiteral("needle") + repeated('b', 39) + ellipsis},
        SnippetCase{"emojiWholeAtEndEdge", QStringLiteral("needle") + repeated('b', 38) + emoji + QStringLiteral("t"),
                    QStringLiteral("needle"), QStringLiteral("needle") + repeated('b', 38) + emoji + ellipsis},
        SnippetCase{"caseAndDiacriticsIgnored", QStringLiteral("Meet at the Café"), QStringLiteral("cafe"),
                    QStringLiteral("Meet at the Café")},
        SnippetCase{"noMatchGivesWholeText", QStringLiteral("whole body"), QStringLiteral("absent"),
                    QStringLiteral("whole body")}),
    [](const auto& testCase) { return std::string(testCase.param.name); });

// Matches are reported in the original string's UTF-16 units even where folding changes the
// length. In the second call the C sits at index 7, after "Ça va, ", and the match spans five
// units because it includes the combining acute. A precomposed Ç alone covers "ca" in two units.
// After the two-unit emoji, "naive" starts at 2.
TEST(InMemoryThreadSearch, FoldsBothSidesAndMapsBackToTheOriginalUnits)
{
    using Match = InMemoryThreadSearch::Match;
    EXPECT_EQ(InMemoryThreadSearch::find(QStringLiteral("Café"), QStringLiteral("cafe")), (Match{0, 4}));
    // a decomposed accent stays with its letter
    EXPECT_EQ(InMemoryThreadSearch::find(QStringLiteral("\u00C7a va, Cafe\u0301!"), QStringLiteral("CAFÉ")),
              (Match{7, 5}));
    EXPECT_EQ(InMemoryThreadSearch::find(QStringLiteral("\u00C7a va"), QStringLiteral("ca")), (Match{0, 2}));
    EXPECT_EQ(InMemoryThreadSearch::find(emoji + QStringLiteral("NAÏVE"), QStringLiteral("naive")), (Match{2, 5}));
    EXPECT_EQ(InMemoryThreadSearch::find(QStringLiteral("abc"), QStringLiteral("x")), std::nullopt);
}

// A letter with a combining accent, one emoji, or three emoji joined by zero-width joiners each
// count as a single character, so none of them reaches two.
TEST(InMemoryThreadSearch, CountsUserPerceivedCharacters)
{
    EXPECT_FALSE(InMemoryThreadSearch::hasAtLeastCharacters(QStringLiteral("a"), 2));
    EXPECT_FALSE(InMemoryThreadSearch::hasAtLeastCharacters(QStringLiteral("e\u0301"), 2));
    EXPECT_FALSE(InMemoryThreadSearch::hasAtLeastCharacters(emoji, 2));
    EXPECT_FALSE(
        InMemoryThreadSearch::hasAtLeastCharacters(QStringLiteral("\U0001F468\u200D\U0001F469\u200D\U0001F467"), 2));
    EXPECT_TRUE(InMemoryThreadSearch::hasAtLeastCharacters(emoji + emoji, 2));
    EXPECT_TRUE(InMemoryThreadSearch::hasAtLeastCharacters(QStringLiteral("ab"), 2));
}

// The first three results follow message order: message 1 matches on its body, and messages 2 and
// 3 match on their sender. Each result id is the message id with a "merged-" prefix. A message
// matched only by its sender shows its whole body as the snippet. When that body is empty, the
// snippet is the sender name.
TEST(InMemoryThreadSearch, MatchesBodyThenSenderAsOnePieceAndCapsHits)
{
    QList<MessageRecord> messages;
    const auto add = [&messages](const QString& id, const QString& body, const QString& sender) {
        MessageRecord record;
        record.id = id;
        record.bodyText = body;
        record.senderDisplayName = sender;
        messages.append(record);
    };
    add(QStringLiteral("1"), QStringLiteral("we ate pizza tonight"), QStringLiteral("Ann"));
    add(QStringLiteral("2"), QStringLiteral("hello"), QStringLiteral("Pizza Place"));
    add(QStringLiteral("3"), QString(), QStringLiteral("Pizza Place"));
    add(QStringLiteral("4"), QStringLiteral("pizza and tonight, apart"), QStringLiteral("Ann"));
    const InMemoryThreadSearch search(messages);

    const QList<ThreadSearchResult> pizza = search.search(QStringLiteral("  PIZZA "));
    ASSERT_EQ(pizza.size(), 4);
    EXPECT_EQ(pizza[0].id, u"merged-1");
    EXPECT_EQ(pizza[0].messageID, u"1");
    EXPECT_EQ(pizza[1].snippet, u"hello"); // matched by its sender: the whole body
    EXPECT_EQ(pizza[2].snippet, u"Pizza Place");
    EXPECT_EQ(pizza[1].senderDisplayName, u"Pizza Place");

    // two words match only where they stand together
    const QList<ThreadSearchResult> together = search.search(QStringLiteral("pizza tonight"));
    // Message 4 holds both words, but "and" stands between them.
    ASSERT_EQ(together.size(), 1);
    EXPECT_EQ(together[0].messageID, u"1");

    // This makes 304 matching messages, so the returned count must equal the cap exactly.
    for (int index = 0; index < 300; ++index)
        add(QString::number(100 + index), QStringLiteral("pizza again"), QStringLiteral("Ann"));
    EXPECT_EQ(InMemoryThreadSearch(messages).search(QStringLiteral("pizza")).size(), InMemoryThreadSearch::maxResults);
}

TEST(InMemoryThreadSearch, MatchesNeverRunFromOneTextIntoTheNext)
{
    QList<MessageRecord> messages;
    const auto add = [&messages](const QString& body, const QString& sender) {
        MessageRecord record;
        record.id = QString::number(messages.size() + 1);
        record.bodyText = body;
        record.senderDisplayName = sender;
        messages.append(record);
    };
    add(emoji + QStringLiteral(" the piz"), QStringLiteral("za Bar"));   // body into sender
    add(QStringLiteral("ends with pi"), QStringLiteral("Ann"));          // sender into the next body
    add(QStringLiteral("zza at the C\u00C1FE\u0301 \uAC00"), QString()); // moved units after earlier moved texts
    add(QString(), QStringLiteral("Pizza Club"));
    const InMemoryThreadSearch search(messages);

    const QList<ThreadSearchResult> pizza = search.search(QStringLiteral("pizza"));
    ASSERT_EQ(pizza.size(), 1);
    EXPECT_EQ(pizza[0].messageID, u"4");
    EXPECT_EQ(pizza[0].snippet, u"Pizza Club");
    // "Ann" ends message 2's sender and "zza" starts message 3's body, so this query could only
    // match across that seam.
    EXPECT_TRUE(search.search(QStringLiteral("annzza")).isEmpty());

    // Under canonical decomposition the syllable U+AC00 becomes U+1100 followed by a vowel jamo,
    // and the query's lone U+1100 is expected to match inside it.
    const QList<ThreadSearchResult> cafe = search.search(QStringLiteral("caf\u00E9 \u1100"));
    ASSERT_EQ(cafe.size(), 1);
    EXPECT_EQ(cafe[0].messageID, u"3");
    // The body reads "zza at the " before the C, which puts the match at index 11. Precomposed Á
    // is one unit and decomposed É is two, so the match spans five units.
    EXPECT_EQ(InMemoryThreadSearch::find(messages[2].bodyText, QStringLiteral("caf\u00E9")),
              (InMemoryThreadSearch::Match{11, 5}));
}
