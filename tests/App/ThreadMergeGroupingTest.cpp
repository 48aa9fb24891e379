/*
 * Tests ThreadMergeGrouping, which folds one-on-one conversations with the same person into a
 * single merged library entry and leaves group chats and keyless conversations as they are. The
 * helpers build ThreadSummary rows on a minute scale and a ContactDisplayResolver that either
 * indexes the fixture vCard contacts (names on) or holds no contacts at all. A table checks the
 * rows in output order, each merged entry's components, and that every stored id maps to a visible
 * row. Separate tests cover the mergeKey rules, how mergedSummary combines fields, sort
 * tie-breaks, the activity-date fallback, merged-id stability, and agreement between key-only
 * grouping and full participant resolution.
 */
#include "App/ThreadMergeGrouping.h"
#include "AppTestSupport.h"
#include "Platform/VCardContactStore.h"
#include "Utilities/StableHash.h"
#include "support/TestSupport.h"

#include <memory>

namespace {

QDateTime at(int minute)
{
    // Minutes are counted from one fixed instant; negative values fall before it.
    return TestSupport::instant(QStringLiteral("2024-05-01T12:00:00Z")).addSecs(minute * 60);
}

// Builds a summary whose newest message is at latestMinute and whose span starts 100 minutes
// earlier. importedAt sits at minute -1000, older than any message in the tests. The title
// defaults to the id.
ThreadSummary summary(const QString& id, const QList<QString>& others, int latestMinute,
                      const QString& title = QString())
{
    ThreadSummary result;
    result.id = id;
    result.title = title.isEmpty() ? id : title;
    result.participantNames = others;
    // The user's own label is appended, so a one-on-one conversation carries two names and
    // participantCount counts the user too.
    result.participantNames.append(QStringLiteral("You"));
    result.participantCount = result.participantNames.size();
    result.messageCount = 10;
    result.importedAt = at(-1000);
    result.startDate = at(latestMinute - 100);
    result.endDate = at(latestMinute);
    result.latestMessageTimestamp = at(latestMinute);
    return result;
}

std::unique_ptr<ContactDisplayResolver> resolver(bool namesOn)
{
    if (!namesOn)
        return std::make_unique<ContactDisplayResolver>();
    // Contacts come from the fixture directory; value() assumes enumeration succeeded.
    const auto contacts = VCardContactStore(TestSupport::fixturePath(QStringLiteral("contacts"))).enumerateContacts();
    const ContactIndexBuilder::Indexes indexes = ContactIndexBuilder::indexContacts(contacts.value(), true);
    return std::make_unique<ContactDisplayResolver>(indexes.phoneIndex, indexes.emailIndex,
                                                    indexes.contactIdentifierIndex, indexes.imageIndex, true);
}

QList<QString> ids(const QList<ThreadSummary>& rows)
{
    QList<QString> result;
    for (const ThreadSummary& row : rows)
        result.append(row.id);
    return result;
}

// Rebuilds the expected merged id: the prefix plus a stable hex hash of the merge key, so the id
// depends on the key alone.
QString merged(const QString& key)
{
    return QStringLiteral("merged-") + StableHash::fnv1a64Hex(key);
}

struct GroupingCase {
    const char* name;
    bool namesOn;
    QList<ThreadSummary> input;
    QList<QString> rows;                       // in output order
    QHash<QString, QList<QString>> components; // merged id -> stored ids
};

class ThreadMergeGroupingCases : public ::testing::TestWithParam<GroupingCase> {};

} // namespace

TEST_P(ThreadMergeGroupingCases, GroupsOneOnOneConversationsByPerson)
{
    const GroupingCase& c = GetParam();
    auto names = resolver(c.namesOn);
    // The resolver decides whether contact keys or only handle keys are available for grouping.
    const ThreadMergeGrouping::Result result = ThreadMergeGrouping::merge(c.input, *names);
    EXPECT_EQ(ids(result.rows), c.rows);
    EXPECT_EQ(result.componentsByVisibleID, c.components);
    // Every stored id maps to the entry that shows it, and every entry has a title.
    ASSERT_EQ(result.visibleIDByRawID.size(), c.input.size());
    for (const ThreadSummary& input : c.input) {
        const QString visible = result.visibleIDByRawID.value(input.id);
        EXPECT_TRUE(ids(result.rows).contains(visible)) << input.id.toStdString();
        // An id that was not merged stays visible under its own id.
        if (!c.components.contains(visible)) {
            EXPECT_EQ(visible, input.id);
        }
    }
    // Every visible row, merged or not, gets a title.
    EXPECT_EQ(result.titleByVisibleID.size(), result.rows.size());
}

// Rows come out newest first, and a merged entry takes the latest activity of its components. This
// is why b precedes a, and why the merged row (minute 9) precedes c (minute 7).
INSTANTIATE_TEST_SUITE_P(
    Table, ThreadMergeGroupingCases,
    ::testing::Values(
        GroupingCase{"empty", true, {}, {}, {}},
        GroupingCase{"phoneAndEmailOfOneContactNamesOn",
                     true,
                     {summary(QStringLiteral("a"), {QStringLiteral("+1 (555) 010-0001")}, 5),
                      summary(QStringLiteral("b"), {QStringLiteral("bob.smith@example.com")}, 9)},
                     {merged(QStringLiteral("contact:bobby-smith"))},
                     {{merged(QStringLiteral("contact:bobby-smith")), {QStringLiteral("a"), QStringLiteral("b")}}}},
        GroupingCase{"phoneAndEmailOfOneContactNamesOff",
                     false,
                     {summary(QStringLiteral("a"), {QStringLiteral("+1 (555) 010-0001")}, 5),
                      summary(QStringLiteral("b"), {QStringLiteral("bob.smith@example.com")}, 9)},
                     {QStringLiteral("b"), QStringLiteral("a")},
                     {}},
        GroupingCase{"tenDigitNumberNamesOff",
                     false,
                     {summary(QStringLiteral("a"), {QStringLiteral("(415) 555-0142")}, 5),
                      summary(QStringLiteral("b"), {QStringLiteral("4155550142")}, 9),
                      summary(QStringLiteral("c"), {QStringLiteral("friend@example.org")}, 7)},
                     {merged(QStringLiteral("handle:4155550142")), QStringLiteral("c")},
                     {{merged(QStringLiteral("handle:4155550142")), {QStringLiteral("a"), QStringLiteral("b")}}}},
        GroupingCase{
            "sameAddressInAnyCase",
            false,
            {summary(QStringLiteral("a"), {QStringLiteral("Friend@Example.org")}, 5),
             summary(QStringLiteral("b"), {QStringLiteral("friend@example.org")}, 3)},
            {merged(QStringLiteral("handle:friend@example.org"))},
            {{merged(QStringLiteral("handle:friend@example.org")), {QStringLiteral("a"), QStringLiteral("b")}}}},
        GroupingCase{"sixDigitShortCodesStayApart",
                     false,
                     {summary(QStringLiteral("a"), {QStringLiteral("123456")}, 5),
                      summary(QStringLiteral("b"), {QStringLiteral("123456")}, 9)},
                     {QStringLiteral("b"), QStringLiteral("a")},
                     {}},
        GroupingCase{"sevenDigitsMerge",
                     false,
                     {summary(QStringLiteral("a"), {QStringLiteral("1234567")}, 5),
                      summary(QStringLiteral("b"), {QStringLiteral("123-4567")}, 9)},
                     {merged(QStringLiteral("handle:1234567"))},
                     {{merged(QStringLiteral("handle:1234567")), {QStringLiteral("a"), QStringLiteral("b")}}}},
        GroupingCase{
            "groupNeverMerges",
            false,
            {summary(QStringLiteral("group"), {QStringLiteral("x@example.org"), QStringLiteral("y@example.org")}, 9),
             summary(QStringLiteral("x"), {QStringLiteral("x@example.org")}, 5)},
            {QStringLiteral("group"), QStringLiteral("x")},
            {}},
        GroupingCase{"userAloneHasNoKey",
                     false,
                     {summary(QStringLiteral("a"), {}, 5), summary(QStringLiteral("b"), {}, 9)},
                     {QStringLiteral("b"), QStringLiteral("a")},
                     {}}),
    [](const auto& testCase) { return std::string(testCase.param.name); });

TEST(ThreadMergeGrouping, MergeKeyFollowsTheHandleRules)
{
    using Participant = ContactDisplayResolver::ResolvedParticipant;
    // Only the key is set; the other participant fields are empty or false, since mergeKey looks
    // at the keys.
    const auto one = [](const QString& key) { return QList<Participant>{Participant{key, {}, {}, {}, false, {}}}; };
    // Contact and handle keys pass through unchanged. A six-digit handle, the user's key, an empty
    // list and two participants all yield no key, while seven digits are enough.
    EXPECT_EQ(ThreadMergeGrouping::mergeKey(one(QStringLiteral("contact:x"))), u"contact:x");
    EXPECT_EQ(ThreadMergeGrouping::mergeKey(one(QStringLiteral("handle:a@b"))), u"handle:a@b");
    EXPECT_EQ(ThreadMergeGrouping::mergeKey(one(QStringLiteral("handle:1234567"))), u"handle:1234567");
    EXPECT_EQ(ThreadMergeGrouping::mergeKey(one(QStringLiteral("handle:123456"))), std::nullopt);
    EXPECT_EQ(ThreadMergeGrouping::mergeKey(one(QStringLiteral("you"))), std::nullopt);
    EXPECT_EQ(ThreadMergeGrouping::mergeKey(QList<Participant>{}), std::nullopt);
    EXPECT_EQ(ThreadMergeGrouping::mergeKey(one(QStringLiteral("handle:x")) + one(QStringLiteral("handle:y"))),
              std::nullopt);
}

TEST(ThreadMergeGrouping, MergedEntryAddsUpItsComponents)
{
    auto names = resolver(true);
    ThreadSummary older = summary(QStringLiteral("older"), {QStringLiteral("+1 (555) 010-0001")}, 5);
    older.importSourceKind = ImportSourceKind::jsonArchive;
    older.matchCount = 0;
    older.attachmentCount = 2;
    older.hasAttachments = true;
    older.importedAt = at(-5000);
    ThreadSummary newer = summary(QStringLiteral("newer"), {QStringLiteral("bob.smith@example.com")}, 50);
    newer.importSourceKind = ImportSourceKind::messagesMacBeta;
    newer.latestMessageText = QStringLiteral("latest");
    newer.latestMessageIsOutgoing = true;

    // The two components resolve to one contact, so the title comes from that contact's entry.
    const ThreadSummary entry = ThreadMergeGrouping::mergedSummary(QStringLiteral("m"), {older, newer}, *names);
    EXPECT_EQ(entry.title, u"Bobby \u00B7 Robert Smith \u00B7 ACME");
    // participantCount counts the person and the user, while participantNames keeps each
    // component's two names, four in all.
    EXPECT_EQ(entry.participantCount, 2);
    EXPECT_EQ(entry.participantNames.size(), 4);
    // Message and attachment counts are summed: 10 + 10 and 2 + 0.
    EXPECT_EQ(entry.messageCount, 20);
    EXPECT_EQ(entry.attachmentCount, 2);
    EXPECT_TRUE(entry.hasAttachments);
    // The span runs from the earliest start to the latest end, and importedAt takes the earliest
    // import (minute -5000).
    EXPECT_EQ(entry.startDate, older.startDate);
    EXPECT_EQ(entry.endDate, newer.endDate);
    EXPECT_EQ(entry.importedAt, at(-5000));
    EXPECT_EQ(entry.rawArchivePath, std::nullopt);
    // Source kind and latest message come from the component with the newest activity, minute 50
    // here.
    EXPECT_EQ(entry.importSourceKind, ImportSourceKind::messagesMacBeta);
    EXPECT_EQ(entry.latestMessageText, u"latest");
    EXPECT_TRUE(entry.latestMessageIsOutgoing);
    // Counts that add up to zero, or are all absent, give no count.
    EXPECT_EQ(entry.matchCount, std::nullopt);
    newer.matchCount = 3;
    EXPECT_EQ(ThreadMergeGrouping::mergedSummary(QStringLiteral("m"), {older, newer}, *names).matchCount, 3);
}

// All five are group chats, so none merge. Row 5, at minute 6, comes first; the rest tie at minute
// 5 and sort by title ignoring case: alpha, Beta, beta, Zed. Beta and beta tie again and keep
// input order, 3 before 4.
TEST(ThreadMergeGrouping, TiesSortByTitleIgnoringCaseAndKeepInputOrder)
{
    auto names = resolver(false);
    const QList<ThreadSummary> input = {
        summary(QStringLiteral("1"), {QStringLiteral("a@x"), QStringLiteral("b@x")}, 5, QStringLiteral("Zed")),
        summary(QStringLiteral("2"), {QStringLiteral("c@x"), QStringLiteral("d@x")}, 5, QStringLiteral("alpha")),
        summary(QStringLiteral("3"), {QStringLiteral("e@x"), QStringLiteral("f@x")}, 5, QStringLiteral("Beta")),
        summary(QStringLiteral("4"), {QStringLiteral("g@x"), QStringLiteral("h@x")}, 5, QStringLiteral("beta")),
        summary(QStringLiteral("5"), {QStringLiteral("i@x"), QStringLiteral("j@x")}, 6, QStringLiteral("zzz"))};
    EXPECT_EQ(ids(ThreadMergeGrouping::merge(input, *names).rows),
              (QList<QString>{QStringLiteral("5"), QStringLiteral("2"), QStringLiteral("3"), QStringLiteral("4"),
                              QStringLiteral("1")}));
}

TEST(ThreadMergeGrouping, ActivityDatePrefersLatestMessageThenEndThenImport)
{
    ThreadSummary s = summary(QStringLiteral("s"), {}, 10);
    // The fallback runs latest message timestamp, then end date, then import time, which is minute
    // -1000 here.
    EXPECT_EQ(ThreadMergeGrouping::latestActivityDate(s), at(10));
    s.latestMessageTimestamp.reset();
    s.endDate = at(7);
    EXPECT_EQ(ThreadMergeGrouping::latestActivityDate(s), at(7));
    s.endDate.reset();
    EXPECT_EQ(ThreadMergeGrouping::latestActivityDate(s), at(-1000));
}

TEST(ThreadMergeGrouping, MergedIdStaysWhenAThirdConversationJoins)
{
    auto names = resolver(true);
    QList<ThreadSummary> input = {summary(QStringLiteral("a"), {QStringLiteral("+1 (555) 010-0001")}, 5),
                                  summary(QStringLiteral("b"), {QStringLiteral("bob.smith@example.com")}, 9)};
    const QString before = ThreadMergeGrouping::merge(input, *names).rows.first().id;
    // Another form of the same number joins the contact's group.
    input.append(summary(QStringLiteral("c"), {QStringLiteral("555-010-0001")}, 1));
    const ThreadMergeGrouping::Result after = ThreadMergeGrouping::merge(input, *names);
    ASSERT_EQ(after.rows.size(), 1);
    // The merged id comes from the key, not from the set of components, so adding a third
    // conversation leaves it unchanged.
    EXPECT_EQ(after.rows.first().id, before);
    EXPECT_EQ(after.componentsByVisibleID.value(before).size(), 3);
}

TEST(ThreadMergeGrouping, KeysFirstGroupingAgreesWithFullResolution)
{
    // The grouping reads keys alone; whole participants must group the same way.
    auto names = resolver(true);
    // Labels with padding, a named address, an empty label, the user's own label and two handles
    // test that key-only reading treats each set as full resolution does.
    const QList<QList<QString>> labelSets = {{QStringLiteral("+1 (555) 010-0001"), QStringLiteral("You")},
                                             {QStringLiteral("Bob (bob.smith@example.com)"), QStringLiteral("You")},
                                             {QStringLiteral("  555-010-0004 "), QStringLiteral(" you ")},
                                             {QStringLiteral(""), QStringLiteral("x@y.z")},
                                             {QStringLiteral("Me (You)")},
                                             {QStringLiteral("555 010 0004"), QStringLiteral("555-010-0005")}};
    for (const QList<QString>& labels : labelSets) {
        ThreadSummary s = summary(QStringLiteral("s"), {}, 1);
        s.participantNames = labels;
        const auto full = ThreadMergeGrouping::mergeKey(names->uniqueParticipants(labels, true));
        // Two identical copies form a group exactly when their key exists, so grouping shows
        // whether a key was found.
        const auto rows = ThreadMergeGrouping::merge({s, s}, *names);
        const bool grouped = !rows.componentsByVisibleID.isEmpty();
        EXPECT_EQ(grouped, full.has_value()) << labels.join(QLatin1Char('|')).toStdString();
        if (full) {
            // A group's visible id must be the id derived from the key that full resolution found.
            EXPECT_EQ(rows.rows.first().id, ThreadMergeGrouping::mergedID(*full));
        }
    }
}
