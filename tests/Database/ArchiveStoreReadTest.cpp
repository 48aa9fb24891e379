/*
 * Tests how the store reads back what it imported: the thread list with its sort order and
 * filters, participant names, the full-text fallback, thread and merged details, and the
 * asynchronous store the application uses. The fixture imports three conversations, breakfast,
 * work and alpha, that most tests read. Several tests write straight into the SQLite tables to
 * make states an import would not produce, such as duplicate copies of one Messages source or a
 * dropped table. Reference readers near the end rebuild the expected detail from raw rows, so the
 * store's faster path can be compared against them.
 */
#include "Database/ArchiveStore.h"
#include "Database/ArchiveStoreCore.h"
#include "Database/MessageDuplicateKeyHelpers.h"
#include "Database/SQLiteDatabase.h"
#include "Database/SQLiteStatement.h"
#include "StoreTestSupport.h"
#include "TestMessages.h"
#include "Utilities/Calendar.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QTemporaryDir>
#include <QTimeZone>
#include <algorithm>
#include <gtest/gtest.h>

using StoreTestSupport::messagesMetadata;
using StoreTestSupport::payload;
using TestMessages::Message;
using TestSupport::instant;

namespace {

// Turns an ISO time with its offset into whole seconds since the epoch, the unit
// Message::atSeconds takes; "2024-03-10T08:00:00-04:00" is 12:00 UTC.
qint64 at(const QString& iso)
{
    return instant(iso).toSecsSinceEpoch();
}

// Keeps the ids in list order, so comparisons check the sort order as well as which rows are
// present.
QList<QString> ids(const QList<ThreadSummary>& summaries)
{
    QList<QString> result;
    for (const ThreadSummary& summary : summaries)
        result.append(summary.id);
    return result;
}

// Fixture whose SetUp fills the base class's m_store with three conversations, the last two ending
// at the same second.
class ArchiveStoreReadTest : public StoreTestSupport::StoreTest {
protected:
    void SetUp() override
    {
        // Stops here if the base setup failed, since every import below needs its store.
        ASSERT_NO_FATAL_FAILURE(StoreTest::SetUp());
        // "breakfast": two messages on 10 March (New York time), the last one just before midnight.
        auto breakfast = payload(
            QStringLiteral("breakfast"), QStringLiteral("breakfast"),
            {Message("1").body("Pancakes 100% tomorrow?").atSeconds(at(QStringLiteral("2024-03-10T08:00:00-04:00"))),
             Message("2").body("Sure").atSeconds(at(QStringLiteral("2024-03-10T23:59:59-04:00"))).outgoing()});
        // A name with a comma in it; the listing must keep it as one entry instead of splitting
        // it.
        breakfast.archive.participants.append({QStringLiteral("dr"), QStringLiteral("Smith, John")});
        // One image attachment makes breakfast the only fixture conversation with attachments,
        // which the "attachments only" filter relies on.
        breakfast.archive.attachments = {
            {QStringLiteral("p"), AttachmentKind::image, QStringLiteral("p.jpg"), {}, {}, {}, {}}};
        m_store->importArchive(breakfast);
        // Work's single message is one second after breakfast's last one, and its "pancake_day"
        // body serves the prefix and underscore keyword cases.
        m_store->importArchive(payload(
            QStringLiteral("work"), QStringLiteral("Work"),
            {Message("1").body("pancake_day is a file").atSeconds(at(QStringLiteral("2024-03-11T00:00:00-04:00")))}));
        // Alpha ends at the same instant as work, so their order comes only from the title rule.
        m_store->importArchive(
            payload(QStringLiteral("alpha"), QStringLiteral("Alpha"),
                    {Message("1").body("later").atSeconds(at(QStringLiteral("2024-03-11T00:00:00-04:00")))}));
    }
};

} // namespace

// Checks an unfiltered list's order and the summary fields built for the oldest row.
TEST_F(ArchiveStoreReadTest, UnfilteredListIsNewestFirstWithLatestMessage)
{
    // Empty filters list every conversation.
    const QList<ThreadSummary> list = m_store->loadThreadSummaries({});
    // Equal end dates fall back to the title, ignoring case.
    EXPECT_EQ(ids(list),
              (QList<QString>{QStringLiteral("alpha"), QStringLiteral("work"), QStringLiteral("breakfast")}));
    // Breakfast ends earliest, so it comes last.
    const ThreadSummary& breakfast = list.at(2);
    // Names come sorted, with the comma name kept whole.
    EXPECT_EQ(breakfast.participantNames,
              (QList<QString>{QStringLiteral("Ann"), QStringLiteral("Smith, John"), QStringLiteral("You")}));
    EXPECT_EQ(breakfast.latestMessageText, u"Sure");
    EXPECT_TRUE(breakfast.latestMessageIsOutgoing);
    EXPECT_EQ(breakfast.messageCount, 2);
    EXPECT_TRUE(breakfast.hasAttachments);
    // Without a keyword no match count is computed, unlike the keyword case in Filters.
    EXPECT_EQ(breakfast.matchCount, std::nullopt);
    // The start date is the first message's time, the end date being what the order uses.
    EXPECT_EQ(breakfast.startDate, instant(QStringLiteral("2024-03-10T08:00:00-04:00")));
}

// Checks that unusual participant names survive the list query, and how a tie on the newest time
// picks the latest message.
TEST_F(ArchiveStoreReadTest, ListRowsKeepEveryNameTextAndTheLastIDAtTheNewestTime)
{
    // Names that the participant array must escape, with and without a short escape, and one that trims to nothing.
    const QList<QString> names{QStringLiteral("Zo\u00eb \"Z\""),
                               QStringLiteral("back\\slash"),
                               QStringLiteral("line\nbreak"),
                               QStringLiteral("\u0001bell"),
                               QStringLiteral("  spaced\t"),
                               QStringLiteral("\U0001F600 smile"),
                               QStringLiteral(" ")};
    // Both messages share second 900; "b" is listed first but must still win as latest, so the tie
    // is broken by the larger id, not by import order.
    auto chat = payload(QStringLiteral("names"), QStringLiteral("Names"),
                        {Message("b").body("second at the same time").atSeconds(900),
                         Message("a").body("first at the same time").atSeconds(900)});
    // Only the test's names should be listed, so the payload's defaults are removed.
    chat.archive.participants.clear();
    // Ids are the indexes "0" to "6", one per name.
    for (qsizetype index = 0; index < names.size(); ++index)
        chat.archive.participants.append({QString::number(index), names.at(index)});
    m_store->importArchive(chat);

    // "  spaced\t" is expected trimmed to "spaced", and " " trims to nothing and is left out, so
    // seven names give six.
    QList<QString> expected{QStringLiteral("Zo\u00eb \"Z\""), QStringLiteral("back\\slash"),
                            QStringLiteral("line\nbreak"),    QStringLiteral("\u0001bell"),
                            QStringLiteral("spaced"),         QStringLiteral("\U0001F600 smile")};
    // Both sides are sorted because this test checks content, not order.
    std::sort(expected.begin(), expected.end());
    // Runs once unfiltered and once with a keyword matching both messages, since the two paths may
    // build rows differently.
    for (const QString& keyword : {QString(), QStringLiteral("same")}) {
        SCOPED_TRACE(keyword.toStdString());
        // The braces follow the filter order used throughout: keyword, start day, end day,
        // participant id, attachments only.
        const QList<ThreadSummary> list = m_store->loadThreadSummaries({keyword, {}, {}, {}, false});
        const auto row = std::find_if(list.cbegin(), list.cend(),
                                      [](const ThreadSummary& summary) { return summary.id == u"names"; });
        // Asserting first keeps the dereferences below from reading past the end.
        ASSERT_NE(row, list.cend());
        QList<QString> shown = row->participantNames;
        std::sort(shown.begin(), shown.end());
        EXPECT_EQ(shown, expected);
        EXPECT_EQ(row->latestMessageText, u"second at the same time");
    }
}

// One group stored twice, as imports with names on and off would store it: the same names under other ids, in
// another order. Every read lists the names the same way, names equal but for case by their code points.
TEST_F(ArchiveStoreReadTest, ParticipantNamesComeInOneOrderWhateverTheIDsAndTheOrderTheyWereStoredIn)
{
    // Two stored orders of one group: lower and upper case "alice", Bob and You, under different
    // ids.
    const struct {
        const char* archiveID;
        QList<std::pair<const char*, const char*>> participants; // id, name
    } stored[] = {
        {"first", {{"a1", "alice"}, {"a2", "Alice"}, {"a3", "Bob"}, {"you", "You"}}},
        {"second", {{"you", "You"}, {"b1", "Bob"}, {"b2", "Alice"}, {"b3", "alice"}}},
    };
    // Each entry becomes its own conversation titled "Group", with one message whose text holds
    // "order check".
    for (const auto& group : stored) {
        auto chat = payload(
            QString::fromLatin1(group.archiveID), QStringLiteral("Group"),
            {Message("1").body(QString::fromLatin1(group.archiveID) + QStringLiteral(" order check")).atSeconds(1000)});
        chat.archive.participants.clear();
        for (const auto& [id, name] : group.participants)
            chat.archive.participants.append({QString::fromLatin1(id), QString::fromLatin1(name)});
        m_store->importArchive(chat);
    }
    // Case is ignored first, and names equal but for case fall back to code points: 'A' (65) sorts
    // before 'a' (97), so "Alice" precedes "alice", and both precede "Bob".
    const QList<QString> expected{QStringLiteral("Alice"), QStringLiteral("alice"), QStringLiteral("Bob"),
                                  QStringLiteral("You")};
    // Pulls display names out of detail participants so they compare with the summaries' name
    // lists.
    const auto names = [](const QList<ParticipantRecord>& participants) {
        QList<QString> result;
        for (const ParticipantRecord& participant : participants)
            result.append(participant.displayName);
        return result;
    };
    // Unfiltered and keyword rows are gathered together so both list paths are checked; each group
    // appears once in each.
    QList<ThreadSummary> listed = m_store->loadThreadSummaries({});
    listed.append(m_store->loadThreadSummaries({QStringLiteral("order"), {}, {}, {}, false}));
    for (const ThreadSummary& row : listed) {
        // Only the two group rows are checked; the fixture's conversations have other titles.
        if (row.title == u"Group") {
            EXPECT_EQ(row.participantNames, expected) << row.id.toStdString();
        }
    }
    for (const QString& id : {QStringLiteral("first"), QStringLiteral("second")}) {
        SCOPED_TRACE(id.toStdString());
        // The single summary and the detail read must give the same order as the list.
        EXPECT_EQ(m_store->loadThreadSummary(id)->participantNames, expected);
        EXPECT_EQ(names(m_store->loadThreadDetail(id)->participants), expected);
    }
    // The library search hits both conversations, one per message, and must order names the same
    // way.
    const QList<LibrarySearchResult> hits = m_store->searchLibrary(QStringLiteral("order check"));
    ASSERT_EQ(hits.size(), 2);
    for (const LibrarySearchResult& hit : hits)
        EXPECT_EQ(hit.participantNames, expected) << hit.threadID.toStdString();
}

TEST_F(ArchiveStoreReadTest, Filters)
{
    // Wraps a parsed instant in the optional the filter bounds take.
    const auto day = [](const char* iso) { return std::optional<QDateTime>(instant(QString::fromLatin1(iso))); };
    struct Case {
        const char* name;
        LibraryFilters filters;
        QList<QString> expected;
    };
    // Noon to noon on 10 March still keeps breakfast's 23:59:59 message, so bounds cover whole
    // days; a 09:00 start on the 11th likewise keeps messages at 00:00. "  pancake " is trimmed
    // and matches "Pancakes" by prefix regardless of case. "%" and "e_d" match only literally, not
    // as LIKE wildcards. "later" is only in alpha, which the attachment filter drops.
    const QList<Case> cases{
        {"end day is inclusive",
         {{}, day("2024-03-10T12:00:00-04:00"), day("2024-03-10T12:00:00-04:00"), {}, false},
         {QStringLiteral("breakfast")}},
        {"start day only",
         {{}, day("2024-03-11T09:00:00-04:00"), {}, {}, false},
         {QStringLiteral("alpha"), QStringLiteral("work")}},
        {"attachments only", {{}, {}, {}, {}, true}, {QStringLiteral("breakfast")}},
        {"participant", {{}, {}, {}, QStringLiteral("work::participant::ann"), false}, {QStringLiteral("work")}},
        {"keyword by prefix",
         {QStringLiteral("  pancake "), {}, {}, {}, false},
         {QStringLiteral("work"), QStringLiteral("breakfast")}},
        {"keyword in sender names", {QStringLiteral("you"), {}, {}, {}, false}, {QStringLiteral("breakfast")}},
        {"percent matches itself in LIKE", {QStringLiteral("%"), {}, {}, {}, false}, {QStringLiteral("breakfast")}},
        {"underscore matches itself in LIKE", {QStringLiteral("e_d"), {}, {}, {}, false}, {QStringLiteral("work")}},
        {"no match", {QStringLiteral("zebra"), {}, {}, {}, false}, {}},
        {"keyword and a day",
         {QStringLiteral("pancake"), day("2024-03-11T09:00:00-04:00"), {}, {}, false},
         {QStringLiteral("work")}},
        {"keyword whose matches the other filters drop", {QStringLiteral("later"), {}, {}, {}, true}, {}},
    };
    // The case name is printed on failure, so the failing case can be found.
    for (const Case& testCase : cases)
        EXPECT_EQ(ids(m_store->loadThreadSummaries(testCase.filters)), testCase.expected) << testCase.name;
    // Breakfast is second among the pancake matches and only its first message matches, giving a
    // count of 1.
    EXPECT_EQ(m_store->loadThreadSummaries({QStringLiteral("pancake"), {}, {}, {}, false}).at(1).matchCount, 1);
}

// With the full-text table gone the keyword query fails, and the store must answer with a LIKE
// search instead of failing.
TEST_F(ArchiveStoreReadTest, RejectedFullTextQueryFallsBackToLike)
{
    m_store->database().execute(QStringLiteral("DROP TABLE message_fts;"));
    const QList<ThreadSummary> list = m_store->loadThreadSummaries({QStringLiteral("later"), {}, {}, {}, false});
    EXPECT_EQ(ids(list), QList<QString>{QStringLiteral("alpha")});
    // value(0) yields a default result if nothing was found, so an empty answer fails the
    // comparison instead of crashing; the "like-" prefix marks a fallback hit.
    EXPECT_EQ(m_store->searchLibrary(QStringLiteral("later")).value(0).id, u"like-alpha::message::1");
}

TEST_F(ArchiveStoreReadTest, ParticipantOptionsAndFailedReads)
{
    // Options from all three fixture imports, sorted so that Ann comes first.
    const QList<ParticipantRecord> options = m_store->loadParticipantOptions();
    EXPECT_EQ(options.size(), 7);
    EXPECT_EQ(options.first().displayName, u"Ann");
    m_store->database().execute(QStringLiteral("DROP TABLE participants;"));
    // A failed read must throw instead of returning an empty list.
    EXPECT_THROW(m_store->loadParticipantOptions(), SQLiteDatabaseError);
}

TEST_F(ArchiveStoreReadTest, DetailReadsAttachmentsReactionsAndShowsEachSourceOnce)
{
    // Messages 1 and 2 share the guid "G"; message 2 has the lower row id, 5 against 9, and is not
    // imported.
    ImportedMessage first = Message("1").body("copy").atSeconds(100).metadata(messagesMetadata(9, QStringLiteral("G")));
    ImportedMessage second =
        Message("2").body("copy").atSeconds(200).metadata(messagesMetadata(5, QStringLiteral("G")));
    ImportedMessage photo = Message("3").body("photo").atSeconds(300);
    // Listed b before a, so attachments must keep this order, not id order.
    photo.attachmentIDs = {QStringLiteral("b"), QStringLiteral("a")};
    photo.reactions = {{{}, {}, QStringLiteral("😂"), {}}, {{}, {}, QStringLiteral("👍"), {}}};
    auto chat = payload(QStringLiteral("d"), QStringLiteral("D"), {first, photo});
    chat.archive.attachments = {{QStringLiteral("a"), AttachmentKind::image, QStringLiteral("a.jpg"), {}, {}, {}, {}},
                                {QStringLiteral("b"), AttachmentKind::file, QStringLiteral("b.pdf"), {}, {}, {}, {}}};
    // Message 2 is then inserted by hand at time 200 with its metadata. Attachment a gets a
    // padded, capitalised type, and b gets a type the store does not know.
    m_store->importArchive(chat);
    // A second stored copy of message 1 with a lower Messages row id, as an older library may hold.
    m_store->database().execute(
        QStringLiteral(
            "INSERT INTO messages SELECT 'd::message::2', thread_id, sender_id, sender_display_name, is_outgoing, "
            "body_text, 200, service, NULL, '%1' FROM messages WHERE id = 'd::message::1';"
            "UPDATE attachments SET type = ' Image ' WHERE id = 'd::attachment::a';"
            "UPDATE attachments SET type = 'hologram', filename = 'x' WHERE id = 'd::attachment::b';")
            .arg(*second.metadataJSON));

    const std::optional<ThreadDetail> detail = m_store->loadThreadDetail(QStringLiteral("d"));
    ASSERT_TRUE(detail);
    ASSERT_EQ(detail->messages.size(), 2);
    // Of the two copies only the one with the lower row id, message 2, is shown.
    EXPECT_EQ(detail->messages.at(0).id, u"d::message::2");
    const MessageRecord& withPhoto = detail->messages.at(1);
    ASSERT_EQ(withPhoto.attachments.size(), 2);
    EXPECT_EQ(withPhoto.attachments.at(0).id, u"d::attachment::b");
    // An unknown type string reads as unknown, while " Image " is trimmed and matched without case
    // to image.
    EXPECT_EQ(withPhoto.attachments.at(0).type, AttachmentKind::unknown);
    EXPECT_EQ(withPhoto.attachments.at(1).type, AttachmentKind::image);
    ASSERT_EQ(withPhoto.reactions.size(), 2);
    EXPECT_EQ(withPhoto.reactions.at(0).emoji, u"😂");
    EXPECT_EQ(withPhoto.service, ServiceKind::iMessage);
    // Statistics count the messages left after duplicates are removed: two, one with attachments.
    EXPECT_EQ(detail->statistics.totalMessages, 2);
    EXPECT_EQ(detail->statistics.attachmentMessages, 1);
    EXPECT_FALSE(detail->isMergedThread);
    // A missing id gives no detail instead of an empty one.
    EXPECT_FALSE(m_store->loadThreadDetail(QStringLiteral("missing")));
}

TEST_F(ArchiveStoreReadTest, MergedDetailJoinsConversations)
{
    // m1 has message b at 500 and a Messages-sourced message s at 600.
    m_store->importArchive(
        payload(QStringLiteral("m1"), QStringLiteral("M1"),
                {Message("b").body("same second").atSeconds(500),
                 Message("s").body("shared").atSeconds(600).metadata(messagesMetadata(1, QStringLiteral("S")))}));
    auto other = payload(QStringLiteral("m2"), QStringLiteral("M2"), {Message("a").body("same second").atSeconds(500)});
    // ANN differs from the fixture's Ann only in case.
    other.archive.participants = {{QStringLiteral("ann"), QStringLiteral("ANN")}};
    m_store->importArchive(other);
    // The same Messages message stored in both conversations, as a library from before the duplicate filter may hold.
    m_store->database().execute(QStringLiteral(
        "INSERT INTO messages SELECT 'm2::message::s', 'm2', sender_id, sender_display_name, is_outgoing, body_text, "
        "timestamp, service, NULL, metadata_json FROM messages WHERE id = 'm1::message::s';"));

    // The id list includes one that does not exist, which must be skipped.
    const auto merged =
        m_store->loadMergedThreadDetail(QStringLiteral("merged"), QStringLiteral("Ann"),
                                        {QStringLiteral("m1"), QStringLiteral("missing"), QStringLiteral("m2")});
    ASSERT_TRUE(merged);
    EXPECT_TRUE(merged->isMergedThread);
    EXPECT_EQ(merged->title, u"Ann");
    // A merged detail has no single raw archive to point to.
    EXPECT_EQ(merged->rawArchivePath, std::nullopt);
    QList<QString> messageIDs;
    for (const MessageRecord& record : merged->messages)
        messageIDs.append(record.id);
    // At the shared second 500 the order falls to the full id, "m1::…" before "m2::…", and s
    // appears once though stored in both conversations.
    EXPECT_EQ(messageIDs, (QList<QString>{QStringLiteral("m1::message::b"), QStringLiteral("m2::message::a"),
                                          QStringLiteral("m1::message::s")}));
    EXPECT_EQ(merged->participants.size(), 2) << "Ann and ANN are one participant";
    // With no conversation ids there is nothing to merge, so no detail is returned.
    EXPECT_FALSE(m_store->loadMergedThreadDetail(QStringLiteral("x"), QStringLiteral("x"), {}));
}

TEST_F(ArchiveStoreReadTest, LargeDetailIsReadWholeWhateverItsStoredCount)
{
    // Several thousand messages, so that the rows are turned into records in more than one batch.
    constexpr int count = 9000;
    // Every third message is outgoing, indexes 7, 1007, … 8007 get an image (9 in all), and
    // indexes 9, 1509, … 7509 get a reaction.
    QList<ImportedMessage> messages;
    QList<ImportedAttachment> attachments;
    for (int index = 0; index < count; ++index) {
        Message built = Message(QString::number(index))
                            .body(QStringLiteral("text %1").arg(index))
                            .atSeconds(1000 + index)
                            .metadata(messagesMetadata(100 + index, QStringLiteral("G%1").arg(index)));
        if (index % 3 == 0)
            built.outgoing();
        ImportedMessage item = built;
        if (index % 1000 == 7) {
            const QString attachment = QStringLiteral("a%1").arg(index);
            item.attachmentIDs = {attachment};
            attachments.append(
                {attachment, AttachmentKind::image, attachment + QStringLiteral(".jpg"), {}, {}, {}, {}});
        }
        if (index % 1500 == 9)
            item.reactions = {{{}, {}, QStringLiteral("👍"), {}}};
        messages.append(item);
    }
    auto chat = payload(QStringLiteral("big"), QStringLiteral("Big"), messages);
    chat.archive.attachments = attachments;
    m_store->importArchive(chat);
    // Late in the list, a copy of message 10 with a lower Messages row id, and a message whose id lacks the
    // conversation's prefix, linked to an attachment.
    m_store->database().execute(
        QStringLiteral(
            "INSERT INTO messages SELECT 'big::message::copy', thread_id, sender_id, sender_display_name, "
            "is_outgoing, body_text, 8500.5, service, NULL, '%1' FROM messages WHERE id = 'big::message::10';"
            "INSERT INTO messages SELECT 'stray', thread_id, sender_id, sender_display_name, is_outgoing, 'stray', "
            "5000.5, service, NULL, NULL FROM messages WHERE id = 'big::message::0';"
            "INSERT INTO message_attachments (message_id, attachment_id, position) VALUES "
            "('stray', 'big::attachment::a7', 0);")
            .arg(messagesMetadata(1, QStringLiteral("g10"))));

    // Holds the first read, which later reads must match exactly.
    std::optional<ThreadDetail> first;
    // The stored message count is set above, far below and far above the real one; the read must
    // not depend on it.
    for (const qint64 storedCount : {qint64(count + 1), qint64(10), qint64(100000)}) {
        SCOPED_TRACE(storedCount);
        // The copy of message 10 shares its source under guid "g10" against "G10" and row id 1
        // against 110, so it replaces message 10; "stray" has no prefix, no metadata and
        // attachment a7.
        m_store->database().execute(
            QStringLiteral("UPDATE threads SET message_count = %1 WHERE id = 'big';").arg(storedCount));
        const std::optional<ThreadDetail> detail = m_store->loadThreadDetail(QStringLiteral("big"));
        ASSERT_TRUE(detail);
        if (first) {
            EXPECT_EQ(detail->messages, first->messages);
            EXPECT_EQ(detail->statistics, first->statistics);
            continue;
        }
        first = detail;
        // 9000 imported, minus message 10, plus the copy and stray: 9001.
        ASSERT_EQ(detail->messages.size(), count + 1);
        EXPECT_TRUE(std::is_sorted(detail->messages.cbegin(), detail->messages.cend(), messageOrderLess));
        QHash<QString, MessageRecord> byID;
        for (const MessageRecord& record : detail->messages)
            byID.insert(record.id, record);
        EXPECT_FALSE(byID.contains(QStringLiteral("big::message::10")));
        EXPECT_TRUE(byID.contains(QStringLiteral("big::message::copy")));
        ASSERT_EQ(byID.value(QStringLiteral("stray")).attachments.size(), 1);
        EXPECT_EQ(byID.value(QStringLiteral("stray")).attachments.at(0).id, u"big::attachment::a7");
        EXPECT_EQ(byID.value(QStringLiteral("big::message::8007")).attachments.size(), 1);
        EXPECT_EQ(byID.value(QStringLiteral("big::message::7509")).reactions.size(), 1);
        // 8997 is a multiple of 3, so it is outgoing and its sender shows as "You".
        EXPECT_EQ(byID.value(QStringLiteral("big::message::8997")).senderDisplayName, u"You");
        // Nine generated attachment messages plus stray make 10.
        EXPECT_EQ(detail->statistics.attachmentMessages, 10);
    }
}

namespace {

// The messages of a conversation read the plain way: one record per row, texts converted as they come.
QList<MessageRecord> plainlyReadMessages(SQLiteDatabase& database, const QString& threadID)
{
    // Rows come sorted by time and then id.
    SQLiteStatement statement(
        database, QStringLiteral("SELECT id, sender_id, sender_display_name, is_outgoing, body_text, timestamp, "
                                 "service, reply_to_message_id, metadata_json FROM messages WHERE thread_id = ?1 "
                                 "ORDER BY timestamp ASC, id ASC;"));
    statement.bindText(1, threadID);
    QList<MessageRecord> messages;
    while (statement.step()) {
        MessageRecord record;
        record.id = statement.text(0);
        record.threadID = threadID;
        record.senderID = statement.text(1);
        record.senderDisplayName = statement.text(2);
        // Only a stored 1 counts as outgoing.
        record.isOutgoing = statement.int64(3) == 1;
        record.bodyText = statement.text(4);
        // Seconds are stored as a real, read as rounded milliseconds in UTC: 8500.5 becomes
        // 8500500 ms.
        record.timestamp =
            QDateTime::fromMSecsSinceEpoch(qRound64(statement.real(5) * 1000), QTimeZone(QByteArrayLiteral("UTC")));
        record.service = serviceKindFromRawArchiveValue(statement.text(6));
        record.replyToMessageID = statement.optionalText(7);
        record.metadataJSON = statement.optionalText(8);
        messages.append(record);
    }
    return messages;
}

// Applies the shared duplicate helper to each message's id and raw metadata text, giving the
// reference result the store's quick reading must equal.
QList<MessageRecord> keptByTheFullRule(const QList<MessageRecord>& messages)
{
    // The helper receives the whole list and decides per source which copy to keep.
    return MessageDuplicateKeyHelpers::deduplicatedBySourceIdentity(messages, [](const MessageRecord& message) {
        return std::pair<QString, std::optional<QString>>(message.id, message.metadataJSON.text());
    });
}

} // namespace

TEST_F(ArchiveStoreReadTest, DetailKeepsWhatTheFullDuplicateRuleKeeps)
{
    // Families of messages sharing a Messages source under every spelling of their metadata the quick reading
    // must agree with the full JSON parse on.
    const QStringList spellings = {
        QStringLiteral(R"({"messages_guid":"G-%1","messages_rowid":%2})"),
        QStringLiteral(R"({"messages_guid":" g-%1 ","messages_rowid":%3})"),
        QStringLiteral(R"({"messages\u005fguid":"G-%1"})"),
        QStringLiteral(R"({"messages_rowid":%2})"),
        QStringLiteral(R"({"messages_rowid":"%2","note":"café"})"),
        QStringLiteral(R"({"note":"é\"x","messages_guid":"ÜN-%1"})"),
        QStringLiteral(R"({"messages_guid":"ün-%1","messages_rowid":%3})"),
        QStringLiteral(R"({"messages_guid":"   ","messages_rowid":%3})"),
        QStringLiteral(R"({"other":{"messages_guid":"G-%1"}})"),
        QStringLiteral("{"),
        QStringLiteral("[1]"),
    };
    QList<ImportedMessage> first;
    QList<ImportedMessage> second;
    // Even families go to f1 and odd ones to f2.
    for (int family = 0; family < 12; ++family) {
        for (qsizetype spelling = 0; spelling < spellings.size(); ++spelling) {
            const QString metadata = QString(spellings.at(spelling))
                                         .replace(QStringLiteral("%1"), QString::number(family))
                                         .replace(QStringLiteral("%2"), QString::number(100 + family))
                                         .replace(QStringLiteral("%3"), QString::number(50 + family));
            // Ids such as "3-5" name family and spelling; times family*100+spelling keep families
            // apart.
            ImportedMessage item = Message(QStringLiteral("%1-%2").arg(family).arg(spelling))
                                       .body("text")
                                       .atSeconds(family * 100 + spelling)
                                       .metadata(metadata);
            (family % 2 ? second : first).append(item);
            // Some spellings also get a copy in f1 at family*100+50 onwards, so f1 holds copies of
            // f2's sources too.
            if (spelling % 4 == family % 4)
                first.append(Message(item.id + QStringLiteral("-copy"))
                                 .body("copy")
                                 .atSeconds(family * 100 + 50 + spelling)
                                 .metadata(metadata));
        }
        // A message without metadata, which no other message can duplicate.
        first.append(Message(QStringLiteral("%1-plain").arg(family)).body("plain").atSeconds(family * 100 + 99));
    }
    m_store->importArchive(payload(QStringLiteral("f1"), QStringLiteral("F1"), first));
    m_store->importArchive(payload(QStringLiteral("f2"), QStringLiteral("F2"), second));
    // The import keeps one message per source; a library written before that rule may hold them all.
    for (const QString& id : {QStringLiteral("f1"), QStringLiteral("f2")}) {
        // Writes every generated message again, including the copies the import left out.
        const auto& messages = id == u"f1" ? first : second;
        for (const ImportedMessage& item : messages) {
            // OR IGNORE skips a row that hits a constraint, such as one the import already stored.
            SQLiteStatement insert(m_store->database(),
                                   QStringLiteral("INSERT OR IGNORE INTO messages (id, thread_id, sender_id, "
                                                  "sender_display_name, is_outgoing, body_text, timestamp, service, "
                                                  "metadata_json) VALUES (?1, ?2, 'ann', 'Ann', 0, ?3, ?4, "
                                                  "'iMessage', ?5);"));
            insert.bindText(1, id + QStringLiteral("::message::") + item.id);
            insert.bindText(2, id);
            insert.bindText(3, item.bodyText);
            // Stored as fractional seconds, as the store's own rows are.
            insert.bindDouble(4, double(item.timestamp.toMSecsSinceEpoch()) / 1000);
            insert.bindText(5, item.metadataJSON);
            insert.stepDone();
        }
    }

    const QList<MessageRecord> plainFirst = plainlyReadMessages(m_store->database(), QStringLiteral("f1"));
    const std::optional<ThreadDetail> detail = m_store->loadThreadDetail(QStringLiteral("f1"));
    ASSERT_TRUE(detail);
    EXPECT_EQ(detail->messages, keptByTheFullRule(plainFirst));
    // Checks that duplicates were really present, so the equality above is not met trivially.
    EXPECT_LT(detail->messages.size(), plainFirst.size());
    // Statistics must be built from the kept messages, not from all rows.
    EXPECT_EQ(detail->statistics, ConversationStatistics::make(keptByTheFullRule(plainFirst)));

    // Both conversations' rows, stably sorted, form the merged input the reference rule dedupes
    // across conversations.
    QList<MessageRecord> both = plainFirst + plainlyReadMessages(m_store->database(), QStringLiteral("f2"));
    std::stable_sort(both.begin(), both.end(), messageOrderLess);
    const std::optional<ThreadDetail> merged = m_store->loadMergedThreadDetail(
        QStringLiteral("merged"), QStringLiteral("Both"), {QStringLiteral("f1"), QStringLiteral("f2")});
    ASSERT_TRUE(merged);
    EXPECT_EQ(merged->messages, keptByTheFullRule(both));
}

TEST_F(ArchiveStoreReadTest, DetailsForTheApplicationComeWithTheirDateJumpIndex)
{
    // An application store opened on the test folder, whose reads return futures.
    ArchiveStore store(QDir(m_folder.path()).filePath(QStringLiteral("Morrowlark")));
    const Calendar calendar = Calendar::current();
    QFuture<std::optional<ThreadDetail>> single = store.loadThreadDetail(QStringLiteral("breakfast"));
    QFuture<std::optional<ThreadDetail>> merged = store.loadMergedThreadDetail(
        QStringLiteral("merged"), QStringLiteral("M"), {QStringLiteral("work"), QStringLiteral("alpha")});
    for (QFuture<std::optional<ThreadDetail>>* future : {&single, &merged}) {
        // result() waits for the read to finish.
        const std::optional<ThreadDetail> detail = future->result();
        ASSERT_TRUE(detail);
        EXPECT_TRUE(detail->hasDateJumpIndex(calendar));
        // The index that comes with the detail must equal one built afresh from its messages and
        // the same calendar.
        EXPECT_EQ(detail->dateJumpIndex(calendar), ThreadDateJumpIndex(detail->messages, calendar));
    }
}
