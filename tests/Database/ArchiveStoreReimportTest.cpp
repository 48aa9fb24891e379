/*
 * Tests how re-importing Messages chats merges into stored conversations. A chat is matched by its
 * recorded chat GUID, or by shared message GUIDs when no chat was recorded. A pruned payload adds
 * to what the store already holds instead of replacing it. Message ids that collide are suffixed,
 * and repeated ids are refused with the library left unchanged. The fixture's helpers read bodies,
 * recorded chats and snapshot files straight from `m_store`'s database. Looped cases call
 * `deleteAllData()` first so each one starts from an empty library.
 */
#include "Database/ArchiveImportError.h"
#include "Database/ArchiveStoreCore.h"
#include "Database/SQLiteStatement.h"
#include "Import/ArchiveParser.h"
#include "StoreTestSupport.h"
#include "TestMessages.h"
#include "Utilities/MorrowlarkError.h"
#include "Utilities/StableHash.h"

#include <QDir>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using StoreTestSupport::column;
using StoreTestSupport::messagesMetadata;
using StoreTestSupport::scalar;

using TestMessages::Message;

namespace {

// Every `chatPayload` is stamped with this kind. A payload built without it, as at the end of
// `PrunedReimportKeepsEveryStoredMessage`, takes the conversation-archive path, which replaces
// instead of merging.
const auto messagesKind = ImportSourceKind::messagesMacBeta;

// Message "G<row id>" of a Messages chat, as the importer names it, sent at ten times its row id.
Message chatMessage(qint64 rowID, const QString& body)
{
    // For example, `chatMessage(21, "b1")` gives GUID "G21" at 210 seconds. Ordering by timestamp
    // in `bodies()` therefore follows row ids.
    const QString guid = QStringLiteral("G%1").arg(rowID);
    return Message(guid).body(body).atSeconds(double(rowID) * 10).metadata(messagesMetadata(rowID, guid));
}

// A payload as the Messages importer hands it over: its snapshot is the archive's own document.
ParsedArchivePayload chatPayload(const QString& archiveID, const std::optional<QString>& chatGUID,
                                 const QList<ImportedMessage>& messages)
{
    // The chat GUID is set only after the snapshot is built. Passing `std::nullopt` gives a
    // payload with no chat, which models a conversation stored before chats were recorded.
    ParsedArchivePayload payload = ParsedArchivePayload::snapshot(
        StoreTestSupport::payload(archiveID, QStringLiteral("Chat"), messages, messagesKind).archive, messagesKind);
    payload.sourceChatGUID = chatGUID;
    return payload;
}

// Helpers that query the store's database directly, so each test checks stored rows rather than
// only what `importArchive` returns.
class ArchiveStoreReimportTest : public StoreTestSupport::StoreTest {
protected:
    // Returns the thread's bodies ordered by timestamp, with ties broken by message id. An unknown
    // thread gives an empty list.
    QList<QString> bodies(const QString& threadID)
    {
        SQLiteStatement statement(database(), QStringLiteral("SELECT body_text FROM messages WHERE thread_id = ?1 "
                                                             "ORDER BY timestamp, id;"));
        statement.bindText(1, threadID);
        QList<QString> result;
        while (statement.step())
            result.append(statement.text(0));
        return result;
    }
    // Returns an empty `QString` when the thread has no source row. Tests can therefore compare
    // against a chat GUID without checking `step()`.
    QString recordedChat(const QString& threadID)
    {
        SQLiteStatement statement(
            database(), QStringLiteral("SELECT chat_guid FROM morrowlark_thread_sources WHERE thread_id = ?1;"));
        statement.bindText(1, threadID);
        return statement.step() ? statement.text(0) : QString();
    }
    // Reads the snapshot file named by the thread's `raw_archive_path`. A missing thread gives
    // empty bytes.
    QByteArray snapshotOf(const QString& threadID)
    {
        SQLiteStatement statement(database(), QStringLiteral("SELECT raw_archive_path FROM threads WHERE id = ?1;"));
        statement.bindText(1, threadID);
        return statement.step() ? StoreTestSupport::readFile(statement.text(0)) : QByteArray();
    }
};

} // namespace

// Two sources can share one archive id, as when two Macs' databases both have chat row 1. The
// second chat must be stored next to the first, not merged into it.
TEST_F(ArchiveStoreReimportTest, ChatsOfTwoDatabasesWithOneRowIDBothStay)
{
    const QString firstID = QStringLiteral("messages-mac-1-aaaa1111");
    const QString otherID = QStringLiteral("messages-mac-1-bbbb2222");
    // The suffix is the first eight hex digits of the FNV-1a 64-bit hash of the chat GUID
    // "chat-B", appended with a dash.
    const QString suffixedID = firstID + u'-' + StableHash::fnv1a64Hex(QStringLiteral("chat-B")).left(8);
    // The first chat under an archive id is stored under that id unchanged.
    EXPECT_EQ(m_store->importArchive(
                  chatPayload(firstID, QStringLiteral("chat-A"),
                              {chatMessage(1, QStringLiteral("a1")), chatMessage(2, QStringLiteral("a2"))})),
              firstID);

    // Another Mac's chat 1 with other people: a different archive id, then (same labels) the same one.
    m_store->importArchive(chatPayload(otherID, QStringLiteral("chat-C"), {chatMessage(11, QStringLiteral("c1"))}));
    // Same archive id but a different recorded chat: the store returns the suffixed id instead of
    // overwriting chat-A's conversation.
    EXPECT_EQ(
        m_store->importArchive(chatPayload(firstID, QStringLiteral("chat-B"), {chatMessage(21, QStringLiteral("b1"))})),
        suffixedID);
    // Three conversations now exist, and chat-A's messages are untouched by the chat-B import.
    EXPECT_EQ(threadIDs(), (QList<QString>{firstID, suffixedID, otherID}));
    EXPECT_EQ(bodies(firstID), (QList<QString>{QStringLiteral("a1"), QStringLiteral("a2")}));
    // The suffixed conversation records chat-B, which is what lets the next chat-B import find it.
    EXPECT_EQ(recordedChat(suffixedID), u"chat-B");

    // Each chat's next import finds its own conversation and leaves the other alone.
    EXPECT_EQ(m_store->importArchive(
                  chatPayload(firstID, QStringLiteral("chat-B"),
                              {chatMessage(21, QStringLiteral("b1")), chatMessage(22, QStringLiteral("b2"))})),
              suffixedID);
    // This chat-A payload carries only row 2. The check below shows "a1" survives, because the
    // re-import merges rather than replaces.
    m_store->importArchive(
        chatPayload(firstID, QStringLiteral("chat-A"), {chatMessage(2, QStringLiteral("a2 edited"))}));
    EXPECT_EQ(threadIDs(), (QList<QString>{firstID, suffixedID, otherID}));
    EXPECT_EQ(bodies(firstID), (QList<QString>{QStringLiteral("a1"), QStringLiteral("a2 edited")}));
    EXPECT_EQ(bodies(suffixedID), (QList<QString>{QStringLiteral("b1"), QStringLiteral("b2")}));
    EXPECT_EQ(bodies(otherID), QList<QString>{QStringLiteral("c1")});
    // One source row per conversation. Re-imports added no extra rows.
    EXPECT_EQ(scalar(database(), QStringLiteral("SELECT COUNT(*) FROM morrowlark_thread_sources;")), 3);
}

// Covers conversations stored with no chat record: a new payload adopts such a conversation only
// when they share a message GUID.
TEST_F(ArchiveStoreReimportTest, ConversationStoredBeforeChatsWereRecordedIsMatchedByMessageGUIDs)
{
    // Each case lists the new payload's messages and the thread ids expected after importing it
    // over the old conversation.
    struct Case {
        const char* name;
        QList<ImportedMessage> newMessages;
        QList<QString> expectedThreads;
    };
    // The same row ids with other GUIDs are another database's messages: row ids never tell a chat.
    ImportedMessage otherDatabase = chatMessage(2, QStringLiteral("elsewhere"));
    // Keeps row id 2 but gives the message its own id and GUID "N2". Only the row id matches the
    // old conversation's second message.
    otherDatabase.id = QStringLiteral("N2");
    otherDatabase.metadataJSON = messagesMetadata(2, QStringLiteral("N2"));
    // Sharing GUID "G2" makes the new import take over the old conversation, leaving only the new
    // id. Sharing only row ids leaves both conversations.
    const QList<Case> cases{
        {"shares a message GUID",
         {chatMessage(2, QStringLiteral("two")), chatMessage(3, QStringLiteral("three"))},
         {QStringLiteral("messages-mac-3-new")}},
        {"shares only row ids",
         {otherDatabase},
         {QStringLiteral("messages-mac-3-new"), QStringLiteral("messages-mac-3-old")}},
    };
    for (const Case& testCase : cases) {
        // Clears the library so each case starts from the same old conversation.
        m_store->deleteAllData();
        // Stored without a chat GUID, so the old conversation has no source row to be matched by.
        m_store->importArchive(
            chatPayload(QStringLiteral("messages-mac-3-old"), std::nullopt,
                        {chatMessage(1, QStringLiteral("one")), chatMessage(2, QStringLiteral("two"))}));
        m_store->importArchive(
            chatPayload(QStringLiteral("messages-mac-3-new"), QStringLiteral("chat-X"), testCase.newMessages));
        EXPECT_EQ(threadIDs(), testCase.expectedThreads) << testCase.name;
        // In both cases the new archive id ends up recording chat-X.
        EXPECT_EQ(recordedChat(QStringLiteral("messages-mac-3-new")), u"chat-X") << testCase.name;
    }
    // The shared chat kept its first message, which the new payload no longer carried.
    m_store->deleteAllData();
    // Repeats the GUID-sharing case to check the adopted conversation's bodies rather than only
    // its id.
    m_store->importArchive(chatPayload(QStringLiteral("messages-mac-3-old"), std::nullopt,
                                       {chatMessage(1, QStringLiteral("one")), chatMessage(2, QStringLiteral("two"))}));
    m_store->importArchive(
        chatPayload(QStringLiteral("messages-mac-3-new"), QStringLiteral("chat-X"), cases.first().newMessages));
    // "one" came only from the old import; "three" came only from the new payload. Both are
    // present after the merge.
    EXPECT_EQ(bodies(QStringLiteral("messages-mac-3-new")),
              (QList<QString>{QStringLiteral("one"), QStringLiteral("two"), QStringLiteral("three")}));
}

// The source pruned its older half. Re-importing must keep the pruned messages along with their
// senders, attachments, reactions and reply links, and the snapshot must show the merged result.
TEST_F(ArchiveStoreReimportTest, PrunedReimportKeepsEveryStoredMessage)
{
    const QString id = QStringLiteral("messages-mac-7-cafe0001");
    ImportedMessage fromBob = chatMessage(1, QStringLiteral("ancient pineapple")).from("bob", "Ann");
    // A pruned message with an attachment, to check that the attachment link survives the
    // re-import.
    fromBob.attachmentIDs = {QStringLiteral("att1")};
    ImportedMessage liked = chatMessage(2, QStringLiteral("liked")).outgoing();
    liked.reactions = {{QStringLiteral("ann"), QStringLiteral("Ann"), QStringLiteral("👍"), QStringLiteral("like")}};
    ImportedMessage answer = chatMessage(5, QStringLiteral("answer"));
    // A reply to "G2", which the pruned payload will no longer carry.
    answer.replyToMessageID = QStringLiteral("G2");
    ParsedArchivePayload full =
        chatPayload(id, QStringLiteral("chat-P"),
                    {fromBob, liked, chatMessage(3, QStringLiteral("three")), chatMessage(4, QStringLiteral("four")),
                     answer, chatMessage(6, QStringLiteral("six"))});
    // Bob and the attachment are added to the archive after `chatPayload` built its snapshot. The
    // next line rebuilds the raw data so the first snapshot includes them.
    full.archive.participants.append({QStringLiteral("bob"), QStringLiteral("Bob")});
    full.archive.attachments = {{QStringLiteral("att1"), AttachmentKind::image, QStringLiteral("p.jpg"), std::nullopt,
                                 QStringLiteral("image/jpeg"), std::nullopt, std::nullopt}};
    full.rawData = ParsedArchivePayload::snapshot(full.archive, messagesKind).rawData;
    m_store->importArchive(full);

    // The source kept its newest half: an edited message, two new ones, a reply to a pruned message and a tapback,
    // whose associated GUID names no message.
    ImportedMessage edited = chatMessage(5, QStringLiteral("answer, edited"));
    edited.replyToMessageID = QStringLiteral("G2");
    ImportedMessage replyToPruned = chatMessage(8, QStringLiteral("about that pineapple"));
    // A reply to "G1", which exists only in the store because the pruned payload dropped it.
    replyToPruned.replyToMessageID = QStringLiteral("G1");
    ImportedMessage tapback = chatMessage(9, QStringLiteral("Loved “six”")).outgoing();
    // A tapback-style associated GUID. The snapshot check below expects it not to be kept as a
    // reply link.
    tapback.replyToMessageID = QStringLiteral("p-0/G6");
    const ParsedArchivePayload pruned =
        chatPayload(id, QStringLiteral("chat-P"),
                    {chatMessage(4, QStringLiteral("four")), edited, chatMessage(6, QStringLiteral("six")),
                     chatMessage(7, QStringLiteral("seven")), replyToPruned, tapback});
    // A merged re-import returns the same conversation id.
    EXPECT_EQ(m_store->importArchive(pruned), id);
    // Importing the same pruned payload twice must leave exactly the state that the checks below
    // expect.
    m_store->importArchive(pruned);

    // Rows 1–3 come only from the first import and rows 7–9 only from the pruned one. Row 5
    // carries its edited text.
    const QList<QString> expectedBodies{QStringLiteral("ancient pineapple"),
                                        QStringLiteral("liked"),
                                        QStringLiteral("three"),
                                        QStringLiteral("four"),
                                        QStringLiteral("answer, edited"),
                                        QStringLiteral("six"),
                                        QStringLiteral("seven"),
                                        QStringLiteral("about that pineapple"),
                                        QStringLiteral("Loved “six”")};
    EXPECT_EQ(bodies(id), expectedBodies);
    // The summary counts all nine merged messages, not the six that the pruned payload carried.
    EXPECT_EQ(scalar(database(), QStringLiteral("SELECT message_count FROM threads;")), 9);
    // Three participants remain, Bob among them, even though the pruned payload no longer names
    // him.
    EXPECT_EQ(scalar(database(), QStringLiteral("SELECT participant_count FROM threads;")), 3);
    // Stored ids take the form "<thread>::participant::<id>". The pruned message still points at
    // Bob.
    EXPECT_EQ(column(database(), QStringLiteral("SELECT sender_id FROM messages WHERE body_text LIKE 'ancient%';")),
              QList<QString>{id + QStringLiteral("::participant::bob")});
    EXPECT_EQ(column(database(), QStringLiteral("SELECT attachment_id FROM message_attachments;")),
              QList<QString>{id + QStringLiteral("::attachment::att1")});
    // The reaction on "G2" survives even though "G2" was pruned at the source.
    EXPECT_EQ(column(database(), QStringLiteral("SELECT message_id || ' ' || sender_id FROM message_reactions;")),
              QList<QString>{id + QStringLiteral("::message::G2 ") + id + QStringLiteral("::participant::ann")});
    // Ordered by timestamp: row 5 (50 s) replies to G2, then row 8 (80 s) replies to G1. The
    // tapback adds no reply link.
    EXPECT_EQ(column(database(), QStringLiteral("SELECT reply_to_message_id FROM messages "
                                                "WHERE reply_to_message_id IS NOT NULL ORDER BY timestamp;")),
              (QList<QString>{id + QStringLiteral("::message::G2"), id + QStringLiteral("::message::G1")}));
    // Full-text search finds both pineapple messages, so the pruned message is still indexed.
    EXPECT_EQ(m_store->searchLibrary(QStringLiteral("pineapple")).size(), 2);
    EXPECT_EQ(m_store->searchInThread(id, QStringLiteral("ancient")).size(), 1);

    // The snapshot holds the merged conversation and reads back.
    const ParsedArchivePayload readBack = ArchiveParser::parse(snapshotOf(id), std::nullopt);
    QList<QString> snapshotBodies;
    for (const ImportedMessage& message : readBack.archive.messages)
        snapshotBodies.append(message.bodyText);
    EXPECT_EQ(snapshotBodies, expectedBodies);
    // The last message by time is the tapback. Its associated GUID was not kept as a reply.
    EXPECT_EQ(readBack.archive.messages.last().replyToMessageID, std::nullopt);
    EXPECT_EQ(readBack.archive.participants.size(), 3);
    EXPECT_EQ(readBack.archive.attachments.size(), 1);

    // A chat emptied at the source changes nothing; a conversation-archive import still replaces.
    m_store->importArchive(chatPayload(id, QStringLiteral("chat-P"), {}));
    EXPECT_EQ(bodies(id).size(), 9);
    // Built without the Messages kind, this payload replaces the whole conversation with its one
    // message.
    m_store->importArchive(
        StoreTestSupport::payload(id, QStringLiteral("Chat"), {chatMessage(7, QStringLiteral("seven"))}));
    EXPECT_EQ(bodies(id), QList<QString>{QStringLiteral("seven")});
}

// Two distinct GUIDs map to one message id. Merging the pruned first message with the new one must
// keep both, suffixing the later one.
TEST_F(ArchiveStoreReimportTest, MergedIDsThatCollideAreSuffixedAndReadBack)
{
    // GUIDs "a:b" and "a-b" give one message id; the source pruned the first, which the store still has.
    const QString id = QStringLiteral("messages-mac-4-beef0001");
    ImportedMessage colon = chatMessage(3, QStringLiteral("colon"));
    colon.id = QStringLiteral("a-b");
    colon.metadataJSON = messagesMetadata(3, QStringLiteral("a:b"));
    ImportedMessage dash = chatMessage(7, QStringLiteral("dash"));
    dash.id = QStringLiteral("a-b");
    dash.metadataJSON = messagesMetadata(7, QStringLiteral("a-b"));
    // Stores "colon" under id "a-b". The next import carries only "dash", which also claims "a-b".
    m_store->importArchive(chatPayload(id, QStringLiteral("chat-Q"), {colon}));
    m_store->importArchive(chatPayload(id, QStringLiteral("chat-Q"), {dash}));

    // Ordered by id: the kept message keeps "a-b" and the newcomer becomes "a-b-2".
    EXPECT_EQ(
        column(database(), QStringLiteral("SELECT id || ' ' || body_text FROM messages ORDER BY id;")),
        (QList<QString>{id + QStringLiteral("::message::a-b colon"), id + QStringLiteral("::message::a-b-2 dash")}));
    // The merged snapshot parses back with both messages, so the suffixed id holds up when read
    // again.
    EXPECT_EQ(ArchiveParser::parse(snapshotOf(id), std::nullopt).archive.messages.size(), 2);
}

// Two unrelated conversations. The second message's metadata quotes the first message's GUID
// inside a nested object.
TEST_F(ArchiveStoreReimportTest, GUIDQuotedInNestedMetadataIsNotADuplicate)
{
    m_store->importArchive(StoreTestSupport::payload(QStringLiteral("x"), QStringLiteral("X"),
                                                     {chatMessage(1, QStringLiteral("original"))}));
    ImportedMessage quoting = chatMessage(2, QStringLiteral("quoting"));
    quoting.metadataJSON = QStringLiteral(
        R"({"messages_guid":"G2","messages_rowid":2,"quoted":{"messages_guid":"G1","messages_rowid":1}})");
    // The GUID in the nested "quoted" object does not make this a duplicate of conversation x's
    // message, so y is stored with its message.
    m_store->importArchive(StoreTestSupport::payload(QStringLiteral("y"), QStringLiteral("Y"), {quoting}));
    EXPECT_EQ(bodies(QStringLiteral("y")), QList<QString>{QStringLiteral("quoting")});
}

// Two different messages sharing one id must make the import throw and leave the library and its
// snapshot as they were. Two copies of one source message are collapsed instead.
TEST_F(ArchiveStoreReimportTest, RepeatedMessageIDsAreRefusedWithoutChangingTheLibrary)
{
    struct Case {
        const char* name;
        ImportSourceKind kind;
        bool refused;
    };
    // The last case gives both messages GUID "G2", so it is a repeat of one source message rather
    // than two messages with the same id.
    const QList<Case> cases{{"conversation archive", ImportSourceKind::jsonArchive, true},
                            {"Messages chat", messagesKind, true},
                            {"a repeat of one source collapses first", messagesKind, false}};
    const QString id = QStringLiteral("messages-mac-5-f00d0001");
    for (const Case& testCase : cases) {
        m_store->deleteAllData();
        ParsedArchivePayload original =
            chatPayload(id, QStringLiteral("chat-R"), {chatMessage(1, QStringLiteral("kept"))});
        // The kind is overridden so the same payload takes the conversation-archive path in the
        // first case.
        original.sourceKind = testCase.kind;
        m_store->importArchive(original);
        // Captured so the refused import can be checked against the exact bytes it started from.
        const QByteArray originalSnapshot = snapshotOf(id);

        ImportedMessage second = chatMessage(3, QStringLiteral("second"));
        second.id = QStringLiteral("G2");
        // The refused cases give the second message GUID "G3" but id "G2", clashing with the first
        // message's id.
        second.metadataJSON = messagesMetadata(3, testCase.refused ? QStringLiteral("G3") : QStringLiteral("G2"));
        ParsedArchivePayload repeated =
            chatPayload(id, QStringLiteral("chat-R"), {chatMessage(2, QStringLiteral("first")), second});
        repeated.sourceKind = testCase.kind;
        // The collapsing case only has to import without throwing. The unchanged-library checks
        // apply to refusals alone.
        if (!testCase.refused) {
            EXPECT_NO_THROW(m_store->importArchive(repeated)) << testCase.name;
            continue;
        }
        try {
            m_store->importArchive(repeated);
            // Reached only if `importArchive` returned normally, which the refused cases forbid.
            ADD_FAILURE() << testCase.name << ": the repeated id passed";
        } catch (const ArchiveImportError& error) {
            EXPECT_EQ(error.errorDescription(), u"The conversation has two messages with the id “G2”.")
                << testCase.name;
        }
        // After a refusal, both the stored rows and the snapshot file match the earlier import.
        EXPECT_EQ(bodies(id), QList<QString>{QStringLiteral("kept")}) << testCase.name;
        EXPECT_EQ(snapshotOf(id), originalSnapshot) << testCase.name;
    }
}

// A source row whose conversation is gone must be removed when the store next opens the library.
TEST_F(ArchiveStoreReimportTest, ChatRecordsAreRepairedAtOpening)
{
    m_store->importArchive(chatPayload(QStringLiteral("messages-mac-6-0001"), QStringLiteral("chat-S"),
                                       {chatMessage(1, QStringLiteral("one"))}));
    // Foreign keys are switched off so that deleting the threads leaves their source rows behind,
    // orphaned.
    database().execute(QStringLiteral("PRAGMA foreign_keys = OFF; DELETE FROM threads; PRAGMA foreign_keys = ON;"));
    const QString folder = m_store->libraryDirectoryPath();
    // The old store is destroyed before the new one opens the same folder.
    m_store.reset();
    m_store = std::make_unique<ArchiveStoreCore>(folder);
    // Opening removed the orphaned chat record.
    EXPECT_EQ(scalar(database(), QStringLiteral("SELECT COUNT(*) FROM morrowlark_thread_sources;")), 0);
}
