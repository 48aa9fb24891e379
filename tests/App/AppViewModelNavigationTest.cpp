/*
 * Checks AppViewModel's movement within a conversation: stepping through in-conversation search
 * hits, jumping to a day or a month, and opening library search hits. The two parameterised suites
 * run one test body over a table of cases, and each generated test is named after its case's name
 * field. Results are read from the focused message id and the scroll request. A new request is
 * made on every move, and its animated flag is checked. Date jumps are cross-checked against a
 * ThreadDateJumpIndex built independently from the loaded messages. Substitute-day banners are
 * timed with the manual clock.
 */
#include "ViewModelFixture.h"

#include "Models/ThreadDateJumpIndex.h"
#include "Utilities/Calendar.h"
#include "support/TestSupport.h"

using namespace std::chrono_literals;

namespace {

// Turns a "yyyy-MM-dd" day into noon at a -04:00 offset. Noon sits far from both midnights, so the
// instant stays on the named day for nearby local zones.
QDateTime localNoon(const QString& day)
{
    return TestSupport::instant(day + QStringLiteral("T12:00:00-04:00"));
}

// One row of the hit-navigation table. Each row gives a starting index, the step passed to
// navigateSearchResult, and the index that must result.
struct NavigationCase {
    const char* name;
    int start; // focused hit index before, or -1 for a focus on another message
    int delta;
    int expected;
};

class HitNavigation : public ViewModelFixture, public ::testing::WithParamInterface<NavigationCase> {};

// One row of the date-jump table: the day asked for, the message in "solo" the jump must land on,
// and the banner text expected when that day has no messages.
struct JumpCase {
    const char* name;
    QString day;
    QString landing; // message id in "solo"
    QString banner;  // empty: none
};

class DateJumps : public ViewModelFixture, public ::testing::WithParamInterface<JumpCase> {};

} // namespace

TEST_P(HitNavigation, StepsWithWrapAroundAndSkipsTheFocusedMessage)
{
    const NavigationCase& c = GetParam();
    selectExplicitly(QStringLiteral("solo"));
    m_model->setThreadSearchQuery(QStringLiteral("pizza"));
    ASSERT_TRUE(AppTestSupport::waitFor(m_model->refreshThreadSearch()));
    // The tests depend on "solo" having exactly three "pizza" hits, at indexes 0 to 2.
    ASSERT_EQ(m_model->threadSearchResults().size(), 3);
    if (c.start >= 0) {
        m_model->focusSearchResult(c.start);
    } else {
        // a date jump landed on the last hit's message while the index stays on the first
        m_model->jumpToDate(localNoon(QStringLiteral("2024-05-05")));
    }
    // Kept so the test can show that navigating issues a fresh request, even when the target could
    // be the same.
    const OptionalScrollRequest before = m_model->scrollRequest();
    m_model->navigateSearchResult(c.delta);
    EXPECT_EQ(m_model->currentSearchResultIndex(), c.expected);
    // The focus follows the new index onto that hit's message.
    EXPECT_EQ(m_model->focusedMessageID(), m_model->threadSearchResults()[c.expected].messageID);
    ASSERT_TRUE(m_model->scrollRequest());
    EXPECT_TRUE(m_model->scrollRequest()->animated);
    EXPECT_NE(m_model->scrollRequest(), before);
}

// The steps wrap modulo the hit count. With three hits, 2 + 1 gives 0 and 0 - 1 gives 2, which is
// what the wrap cases expect. The last lambda turns each case's name into its test name.
INSTANTIATE_TEST_SUITE_P(Table, HitNavigation,
                         ::testing::Values(NavigationCase{"next", 0, 1, 1},
                                           NavigationCase{"nextFromLastWraps", 2, 1, 0},
                                           NavigationCase{"previousFromFirstWraps", 0, -1, 2},
                                           NavigationCase{"previous", 2, -1, 1},
                                           // previous from 0 reaches s3, which is focused, and goes on
                                           NavigationCase{"skipsFocusedMessage", -1, -1, 1}),
                         [](const auto& testCase) { return std::string(testCase.param.name); });

TEST_F(ViewModelFixture, NavigationEdgeCases)
{
    // With no search results, stepping and focusing make no scroll request.
    selectExplicitly(QStringLiteral("solo"));
    m_model->navigateSearchResult(1);
    m_model->focusSearchResult(0);
    EXPECT_FALSE(m_model->scrollRequest());

    m_model->setThreadSearchQuery(QStringLiteral("bye"));
    ASSERT_TRUE(AppTestSupport::waitFor(m_model->refreshThreadSearch()));
    ASSERT_EQ(m_model->threadSearchResults().size(), 1);
    // With one hit, -1 and 1 are both out of range. The request that is still held afterwards is
    // not animated.
    m_model->focusSearchResult(-1);
    m_model->focusSearchResult(1);
    EXPECT_FALSE(m_model->scrollRequest()->animated);
    // one hit: next and previous keep it and scroll again each time
    const OptionalScrollRequest first = m_model->scrollRequest();
    m_model->navigateSearchResult(1);
    const OptionalScrollRequest second = m_model->scrollRequest();
    m_model->navigateSearchResult(-1);
    EXPECT_EQ(m_model->currentSearchResultIndex(), 0);
    EXPECT_TRUE(second->animated);
    EXPECT_NE(first, second);
    EXPECT_NE(second, m_model->scrollRequest());
    EXPECT_EQ(second->target, m_model->scrollRequest()->target);
}

TEST_P(DateJumps, LandOnTheFirstMessageOfTheDayOrAnnounceTheSubstitute)
{
    const JumpCase& c = GetParam();
    selectExplicitly(QStringLiteral("solo"));
    // The jump always lands on a message, so it is checked by message id, even for days that have
    // no messages.
    m_model->jumpToDate(localNoon(c.day));
    EXPECT_EQ(m_model->focusedMessageID(), messageID(QStringLiteral("solo"), c.landing));
    // the jump searches the sorted messages; the day index must agree
    const Calendar calendar = Calendar::current();
    const std::optional<ThreadDateJumpTarget> indexed =
        ThreadDateJumpIndex(m_model->selectedThread()->messages, calendar).target(localNoon(c.day), calendar);
    ASSERT_TRUE(indexed);
    EXPECT_EQ(m_model->focusedMessageID(), indexed->messageID);
    ASSERT_TRUE(m_model->scrollRequest());
    EXPECT_TRUE(m_model->scrollRequest()->animated);
    // An empty banner in the table means the day had messages, so nothing is announced.
    if (c.banner.isEmpty()) {
        EXPECT_FALSE(m_model->activityStatusBanner());
        EXPECT_EQ(m_model->statusMessage(), AppViewModel::defaultStatusMessage);
        return;
    }
    EXPECT_EQ(m_model->statusMessage(), c.banner);
    ASSERT_TRUE(m_model->activityStatusBanner());
    EXPECT_EQ(m_model->activityStatusBanner()->message, c.banner);
    EXPECT_FALSE(m_model->activityStatusBanner()->showsProgress);
    // A substitute-day banner lasts 3000 ms, shorter than the 4000 ms import banner.
    m_clock->advance(2999ms);
    EXPECT_TRUE(m_model->activityStatusBanner());
    m_clock->advance(1ms);
    EXPECT_FALSE(m_model->activityStatusBanner());
}

// The empty day May 4 moves forward to May 5's first message, s3. Days after the last message land
// on the last message, s4 (May 7). Days before the first message land on s1 (May 3).
INSTANTIATE_TEST_SUITE_P(
    Table, DateJumps,
    ::testing::Values(JumpCase{"dayWithMessages", QStringLiteral("2024-05-05"), QStringLiteral("s3"), QString()},
                      JumpCase{"emptyDayBetween", QStringLiteral("2024-05-04"), QStringLiteral("s3"),
                               QStringLiteral("No messages on May 4, 2024. Jumped to May 5, 2024.")},
                      JumpCase{"afterTheLast", QStringLiteral("2024-06-01"), QStringLiteral("s4"),
                               QStringLiteral("No messages on Jun 1, 2024. Jumped to May 7, 2024.")},
                      JumpCase{"beforeTheFirst", QStringLiteral("2024-01-01"), QStringLiteral("s1"),
                               QStringLiteral("No messages on Jan 1, 2024. Jumped to May 3, 2024.")}),
    [](const auto& testCase) { return std::string(testCase.param.name); });

TEST_F(ViewModelFixture, MonthJumpsAndJumpsWithoutDetailChangeOnlyWhatTheyFind)
{
    // With no conversation selected, neither kind of jump sets a focus.
    m_model->jumpToDate(localNoon(QStringLiteral("2024-05-03")));
    m_model->jumpToMonth(QStringLiteral("2024-05"));
    EXPECT_FALSE(m_model->focusedMessageID());

    selectExplicitly(QStringLiteral("solo"));
    // A month with no messages leaves the focus empty. A month with messages lands on its first
    // message, with no banner.
    m_model->jumpToMonth(QStringLiteral("2023-01"));
    EXPECT_FALSE(m_model->focusedMessageID());
    m_model->jumpToMonth(QStringLiteral("2024-05"));
    EXPECT_EQ(m_model->focusedMessageID(), messageID(QStringLiteral("solo"), QStringLiteral("s1")));
    EXPECT_TRUE(m_model->scrollRequest()->animated);
    EXPECT_FALSE(m_model->activityStatusBanner());
}

TEST_F(ViewModelFixture, OpeningAHitOfTheSelectedEntryOnlyMovesTheFocus)
{
    selectExplicitly(QStringLiteral("solo"));
    const OptionalThreadDetail detail = m_model->selectedThread();
    LibrarySearchResult hit;
    hit.threadID = QStringLiteral("solo");
    hit.messageID = messageID(QStringLiteral("solo"), QStringLiteral("s3"));
    // The hit belongs to the entry already shown, so no load is needed and only the focus and
    // scroll change.
    m_model->openLibrarySearchResult(hit);
    // Lets queued work run before the checks.
    AppTestSupport::settle();
    EXPECT_EQ(m_model->focusedMessageID(), hit.messageID);
    EXPECT_TRUE(m_model->scrollRequest()->animated);
}

TEST_F(ViewModelFixture, OpeningAHitOfAnotherEntryFocusesItAgainAfterTheLoad)
{
    m_model->setRequiresExplicitThreadSelectionAfterLaunch(false);
    refresh(false);
    selectExplicitly(QStringLiteral("solo"));
    // the conversation query would otherwise move the focus to the first hit of the new entry
    m_model->setThreadSearchQuery(QStringLiteral("cafe"));
    LibrarySearchResult hit;
    hit.threadID = mergedID();
    hit.messageID = messageID(QStringLiteral("a2"), QStringLiteral("m1"));
    m_model->openLibrarySearchResult(hit);
    // The focus is applied only after the merged entry's detail has loaded.
    ASSERT_TRUE(waitUntil([this] { return m_model->selectedThread() && m_model->selectedThread()->id == mergedID(); }));
    // The query "cafe" is searched again in the newly opened entry and finds two hits there. The
    // opened hit still takes the focus.
    EXPECT_EQ(m_model->threadSearchResults().size(), 2);
    EXPECT_EQ(m_model->focusedMessageID(), hit.messageID);
    ASSERT_TRUE(m_model->scrollRequest());
    EXPECT_TRUE(m_model->scrollRequest()->animated);
    EXPECT_EQ(m_model->scrollRequest()->target, TranscriptScrollTarget::forMessage(hit.messageID));
}

TEST_F(ViewModelFixture, ASelectionChangeDropsThePendingFocus)
{
    m_model->setRequiresExplicitThreadSelectionAfterLaunch(false);
    refresh(false);
    m_model->setThreadSearchQuery(QStringLiteral("group"));
    LibrarySearchResult hit;
    hit.threadID = QStringLiteral("solo");
    hit.messageID = messageID(QStringLiteral("solo"), QStringLiteral("s3"));
    m_model->openLibrarySearchResult(hit);
    m_model->setSelectedThreadID(QStringLiteral("group"));
    ASSERT_TRUE(waitUntil(
        [this] { return m_model->focusedMessageID() == messageID(QStringLiteral("group"), QStringLiteral("g1")); }));
    EXPECT_FALSE(m_model->scrollRequest()->animated);
}
