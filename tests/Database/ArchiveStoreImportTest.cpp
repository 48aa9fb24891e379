/*
 * Tests single-payload import into the archive store: rows in threads, messages, participants and
 * the FTS index, plus one raw snapshot file per thread, named from the archive id. Importing a
 * thread id again replaces its rows and snapshot. A newer import of the same Messages source chat
 * under another id replaces the older thread. Messages already stored in other threads, matched by
 * row id and GUID, are filtered out. A failed import leaves rows, snapshot and identity cache as
 * they were, and futures from ArchiveStore run in submission order.
 */
#include "Database//ArchiveStore.h"
#include "Database/SQLiteStatement.h"
#include "Database/SnapshotFileName.h"
#include "StoreTestSupport.h"
#include "TestMessages.h"
#include "Utilities/StableHash.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using StoreTestSupport::column;
using StoreTestSupport::messagesMetadata;
using StoreTestSupport::payload;
using StoreTestSupport::scalar;
using TestMessages::Message;

namespace {

class ArchiveStoreImportTest : public StoreTestSupport::StoreTest {
protected:
    QList<QString> messageIDs() { return column(database(), QStringLiteral("SELECT id FROM messages ORDER BY id;")); }
    // Returns the stored snapshot path, or an empty string when no thread has that id.
    QString snapshotPath(const QString& threadID)
    {
        SQLiteStatement statement(database(), QStringLiteral("SELECT raw_archive_path FROM threads WHERE id = ?1;"));
        statement.bindText(1, threadID);
        return statement.step() ? statement.text(0) : QString();
    }
    // Hidden entries are listed too, so a leftover temporary file would show up.
    QStringList importsFolderEntries()
    {
        return QDir(m_store->importsDirectoryPath()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    }
};

} // namespace

TEST_F(ArchiveStoreImportTest, SamePayloadTwiceKeepsOneCopy)
{
    auto first =
        payload(QStringLiteral("chat"), QStringLiteral("Chat"),
                {Message("1").body("hi").atSeconds(10).metadata(messagesMetadata(1, QStringLiteral("G1"))),
                 Message("2").body("yo").atSeconds(20).metadata(messagesMetadata(2, QStringLiteral("G2"))).outgoing()});
    m_store->importArchive(first);
    first.rawData = "second snapshot";
    // Same thread id, new raw data: the rows stay single while the snapshot is overwritten.
    m_store->importArchive(first);

    EXPECT_EQ(count(QStringLiteral("threads")), 1);
    EXPECT_EQ(messageIDs(), (QList<QString>{QStringLiteral("chat::message::1"), QStringLiteral("chat::message::2")}));
    EXPECT_EQ(count(QStringLiteral("message_fts")), 2);
    EXPECT_EQ(count(QStringLiteral("participants")), 2);
    EXPECT_EQ(snapshotPath(QStringLiteral("chat")),
              QDir(m_store->importsDirectoryPath()).filePath(QStringLiteral("chat.json")));
    EXPECT_EQ(StoreTestSupport::readFile(snapshotPath(QStringLiteral("chat"))), "second snapshot");
    // The second import rewrote the same file instead of adding one.
    EXPECT_EQ(importsFolderEntries(), QStringList{QStringLiteral("chat.json")});
}

TEST_F(ArchiveStoreImportTest, NewerImportOfSameMessagesChatReplacesOlder)
{
    const auto kind = ImportSourceKind::messagesMacBeta;
    m_store->importArchive(
        payload(QStringLiteral("messages-mac-12-aaaa"), QStringLiteral("Old title"),
                {Message("1").body("a").atSeconds(10).metadata(messagesMetadata(1, QStringLiteral("G1")))}, kind));
    m_store->importArchive(
        payload(QStringLiteral("messages-mac-123-cccc"), QStringLiteral("Other chat"),
                {Message("1").body("z").atSeconds(10).metadata(messagesMetadata(99, QStringLiteral("G99")))}, kind));
    // "messages-mac-12-aaaa" is replaced, while "messages-mac-123-cccc" survives even though its
    // text begins with "messages-mac-12".
    m_store->importArchive(
        payload(QStringLiteral("messages-mac-12-bbbb"), QStringLiteral("New title"),
                {Message("1").body("a").atSeconds(10).metadata(messagesMetadata(1, QStringLiteral("G1"))),
                 Message("2").body("b").atSeconds(20).metadata(messagesMetadata(2, QStringLiteral("G2")))},
                kind));

    EXPECT_EQ(column(database(), QStringLiteral("SELECT title FROM threads ORDER BY title;")),
              (QList<QString>{QStringLiteral("New title"), QStringLiteral("Other chat")}));
    EXPECT_EQ(count(QStringLiteral("messages WHERE thread_id = 'messages-mac-12-bbbb'")), 2);
    // The new thread's two messages plus the other chat's one. The old copy of G1 went with its
    // thread, so the new G1 was not filtered.
    EXPECT_EQ(count(QStringLiteral("message_fts")), 3);
    EXPECT_EQ(count(QStringLiteral("participants")), 4) << "the replaced conversation's participants are gone";
}

TEST_F(ArchiveStoreImportTest, ReplacedConversationsLeaveNoSnapshotBehind)
{
    const auto chat = [](const QString& id, ImportSourceKind kind) {
        auto result =
            payload(id, QStringLiteral("Chat"),
                    {Message("1").body("a").atSeconds(10).metadata(messagesMetadata(1, QStringLiteral("G1")))}, kind);
        // Every payload names the same source chat, so a later import of it replaces the earlier
        // thread.
        result.sourceChatGUID = QStringLiteral("chat-12");
        return result;
    };
    struct Case {
        const char* name;
        ParsedArchivePayload first;
        ParsedArchivePayload second;
        bool inBatch;
        QStringList left;
    };
    const auto messagesChat = ImportSourceKind::messagesMacBeta;
    // A Messages chat whose participants' labels changed comes back under another archive id.
    const QList<Case> cases{
        {"Messages chat under a new id", chat(QStringLiteral("messages-mac-12-aaaa"), messagesChat),
         chat(QStringLiteral("messages-mac-12-bbbb"), messagesChat), false,
         QStringList{QStringLiteral("messages-mac-12-bbbb.json")}},
        {"the same in a batch", chat(QStringLiteral("messages-mac-12-aaaa"), messagesChat),
         chat(QStringLiteral("messages-mac-12-bbbb"), messagesChat), true,
         QStringList{QStringLiteral("messages-mac-12-bbbb.json")}},
        {"a PDF import over a JSON one", chat(QStringLiteral("doc"), ImportSourceKind::jsonArchive),
         chat(QStringLiteral("doc"), ImportSourceKind::messagesPDF), false, QStringList{QStringLiteral("doc.pdf")}},
    };
    for (const Case& entry : cases) {
        // Each case starts from an empty store.
        m_store->deleteAllData();
        m_store->importArchive(entry.first);
        if (entry.inBatch) {
            ASSERT_TRUE(m_store->importArchives({entry.second}).first().imported()) << entry.name;
            // Waits for snapshots placed in the background before the folder is listed.
            m_store->finishBulkImport();
        } else {
            m_store->importArchive(entry.second);
        }
        EXPECT_EQ(count(QStringLiteral("threads")), 1) << entry.name;
        EXPECT_EQ(importsFolderEntries(), entry.left) << entry.name;
    }
}

TEST_F(ArchiveStoreImportTest, FailureInsideTransactionLeavesPreviousRowsAndSnapshot)
{
    auto original =
        payload(QStringLiteral("chat"), QStringLiteral("Chat"),
                {Message("1").body("first").atSeconds(10).metadata(messagesMetadata(1, QStringLiteral("G1")))});
    original.rawData = "original snapshot";
    m_store->importArchive(original);
    database().execute(
        QStringLiteral("CREATE TEMP TRIGGER injected_fault BEFORE INSERT ON messages WHEN NEW.body_text = 'boom' "
                       "BEGIN SELECT RAISE(ABORT, 'injected fault'); END;"));

    auto failing =
        payload(QStringLiteral("chat"), QStringLiteral("Chat again"),
                {Message("1").body("first").atSeconds(10).metadata(messagesMetadata(1, QStringLiteral("G1"))),
                 Message("2").body("boom").atSeconds(20).metadata(messagesMetadata(2, QStringLiteral("G2")))});
    failing.rawData = "replacement snapshot";
    // The synchronous store throws the trigger's message as SQLiteDatabaseError.
    try {
        m_store->importArchive(failing);
        FAIL() << "the injected fault passed";
    } catch (const SQLiteDatabaseError& error) {
        EXPECT_EQ(error.errorDescription(), u"injected fault");
    }

    EXPECT_EQ(column(database(), QStringLiteral("SELECT title FROM threads;")), QList<QString>{QStringLiteral("Chat")});
    EXPECT_EQ(messageIDs(), QList<QString>{QStringLiteral("chat::message::1")});
    EXPECT_EQ(count(QStringLiteral("message_fts")), 1);
    // The snapshot was not replaced, and no temporary file remains beside it.
    EXPECT_EQ(StoreTestSupport::readFile(snapshotPath(QStringLiteral("chat"))), "original snapshot");
    EXPECT_EQ(importsFolderEntries(), QStringList{QStringLiteral("chat.json")});

    // The identity cache was left as it was: the same payload goes in whole once the fault is gone.
    database().execute(QStringLiteral("DROP TRIGGER injected_fault;"));
    // Message 1 repeats row id 1 and GUID G1 of this thread's own stored message; it goes in
    // because the thread is replaced, not filtered.
    m_store->importArchive(failing);
    EXPECT_EQ(count(QStringLiteral("messages")), 2);
    EXPECT_EQ(StoreTestSupport::readFile(snapshotPath(QStringLiteral("chat"))), "replacement snapshot");
}

TEST_F(ArchiveStoreImportTest, ReimportWithoutMessagesKeepsStoredConversation)
{
    auto original =
        payload(QStringLiteral("chat"), QStringLiteral("Chat"),
                {Message("1").body("kept").atSeconds(10).metadata(messagesMetadata(1, QStringLiteral("G1")))});
    original.rawData = "original snapshot";
    m_store->importArchive(original);
    m_store->importArchive(
        payload(QStringLiteral("other"), QStringLiteral("Other"),
                {Message("9").body("x").atSeconds(10).metadata(messagesMetadata(9, QStringLiteral("G9")))}));

    auto emptied = payload(QStringLiteral("chat"), QStringLiteral("Chat"), {});
    emptied.rawData = "empty snapshot";
    // A payload with no messages leaves the stored conversation and its snapshot as they were.
    m_store->importArchive(emptied);
    // Everything of this payload is stored elsewhere already: it filters down to nothing as well.
    auto duplicates =
        payload(QStringLiteral("chat"), QStringLiteral("Chat"),
                {Message("9").body("x").atSeconds(10).metadata(messagesMetadata(9, QStringLiteral("G9")))});
    m_store->importArchive(duplicates);

    // Message 9 stays with "other", and "chat" keeps message 1.
    EXPECT_EQ(messageIDs(), (QList<QString>{QStringLiteral("chat::message::1"), QStringLiteral("other::message::9")}));
    EXPECT_EQ(StoreTestSupport::readFile(snapshotPath(QStringLiteral("chat"))), "original snapshot");
}

TEST_F(ArchiveStoreImportTest, HostileArchiveIDsStayInsideImportedArchives)
{
    // The ids hold path separators, dot names, an absolute path and 201 characters.
    const QList<QString> ids{QStringLiteral("../x"),       QStringLiteral("a/b"),         QStringLiteral(".."),
                             QStringLiteral("."),          QStringLiteral("/etc/passwd"), QString(200 + 1, u'a'),
                             QStringLiteral("ok-name_1.2")};
    for (const QString& id : ids)
        m_store->importArchive(payload(id, QStringLiteral("T"), {Message("1").body(id).atSeconds(10)}));

    // Canonical paths resolve any ".." or links, so the comparison below sees where each file
    // really is.
    const QString imports = QFileInfo(m_store->importsDirectoryPath()).canonicalFilePath();
    for (const QString& id : ids) {
        const QFileInfo snapshot(snapshotPath(id));
        EXPECT_TRUE(snapshot.isFile()) << qPrintable(id);
        EXPECT_EQ(snapshot.canonicalPath(), imports) << qPrintable(id);
    }
    // A plain id keeps its name, with ".json" added.
    EXPECT_EQ(QFileInfo(snapshotPath(QStringLiteral("ok-name_1.2"))).fileName(), u"ok-name_1.2.json");
    // An id that cannot stand as a file name keeps its usable part, followed by "-" and the FNV-1a
    // 64-bit hex hash of the whole id, so "../x" becomes "x-<hash>.json".
    EXPECT_EQ(QFileInfo(snapshotPath(QStringLiteral("../x"))).fileName(),
              QStringLiteral("x-") + StableHash::fnv1a64Hex(QStringLiteral("../x")) + QStringLiteral(".json"));
    // One file per id: no two names collided.
    EXPECT_EQ(importsFolderEntries().size(), ids.size());
    EXPECT_FALSE(QFileInfo::exists(QDir(m_folder.path()).filePath(QStringLiteral("Morrowlark/x.json"))));
}

TEST_F(ArchiveStoreImportTest, SameRowIDWithDifferentGUIDsIsKept)
{
    // Row ids restart on another Mac: the GUID decides.
    m_store->importArchive(
        payload(QStringLiteral("a"), QStringLiteral("A"),
                {Message("1").body("old mac").atSeconds(10).metadata(messagesMetadata(5, QStringLiteral("G-OLD")))}));
    // Message 1 shares row id 5 with the stored message but has a new GUID, so it is kept. Message
    // 2's "g-old" matches "G-OLD" ignoring case and is dropped. Message 3 has no GUID and falls
    // back to row id 5, which is already stored. Message 4 is kept for its new GUID, although
    // message 1 in the same payload also uses row id 5.
    m_store->importArchive(payload(
        QStringLiteral("b"), QStringLiteral("B"),
        {Message("1").body("new mac").atSeconds(10).metadata(messagesMetadata(5, QStringLiteral("G-NEW"))),
         Message("2").body("same guid").atSeconds(20).metadata(messagesMetadata(6, QStringLiteral("g-old"))),
         Message("3").body("no guid").atSeconds(30).metadata(messagesMetadata(5, std::nullopt)),
         Message("4").body("in payload").atSeconds(40).metadata(messagesMetadata(5, QStringLiteral("G-THIRD")))}));
    EXPECT_EQ(messageIDs(), (QList<QString>{QStringLiteral("a::message::1"), QStringLiteral("b::message::1"),
                                            QStringLiteral("b::message::4")}));
}

TEST_F(ArchiveStoreImportTest, IDsAreScopedAndDanglingReferencesCleared)
{
    ImportedMessage reply =
        Message("2").body("reply").atSeconds(20).metadata(messagesMetadata(2, QStringLiteral("G2")));
    reply.replyToMessageID = QStringLiteral("1");
    reply.reactions = {{QStringLiteral("you"), QStringLiteral("You"), QStringLiteral("👍"), QStringLiteral("like")},
                       {QStringLiteral("stranger"), std::nullopt, QStringLiteral("❤️"), std::nullopt}};
    reply.attachmentIDs = {QStringLiteral("att")};
    ImportedMessage fromStranger = Message("3").body("hi").atSeconds(30).from("stranger", "Ann");
    fromStranger.replyToMessageID = QStringLiteral("missing");
    // Message 1 repeats message 2's source with a higher row id, so it is dropped and the reply loses its target.
    auto chat = payload(QStringLiteral("c"), QStringLiteral("C"),
                        {Message("1").body("orig").atSeconds(10).metadata(messagesMetadata(9, QStringLiteral("G2"))),
                         reply, fromStranger});
    chat.archive.attachments = {{QStringLiteral("att"), AttachmentKind::image, QStringLiteral("p.jpg"), std::nullopt,
                                 QStringLiteral("image/jpeg"), std::nullopt, std::nullopt}};
    m_store->importArchive(chat);

    SQLiteStatement messages(
        database(), QStringLiteral("SELECT id, sender_id, reply_to_message_id FROM messages ORDER BY timestamp;"));
    // Message 1 was dropped, so the reply comes first, and its target is cleared to NULL.
    ASSERT_TRUE(messages.step());
    EXPECT_EQ(messages.text(0), u"c::message::2");
    EXPECT_EQ(messages.text(1), u"c::participant::ann");
    EXPECT_TRUE(messages.isNull(2));
    ASSERT_TRUE(messages.step());
    // The stranger's reply points at an id that is not in the chat, so it is cleared too.
    EXPECT_EQ(messages.text(1), u"stranger");
    EXPECT_TRUE(messages.isNull(2));
    EXPECT_FALSE(messages.step());
    // The reaction from a known participant gets the thread-scoped id; the stranger's gets no
    // sender.
    EXPECT_EQ(
        column(database(), QStringLiteral("SELECT COALESCE(sender_id, 'NULL') FROM message_reactions ORDER BY id;")),
        (QList<QString>{QStringLiteral("c::participant::you"), QStringLiteral("NULL")}));
    EXPECT_EQ(column(database(), QStringLiteral("SELECT attachment_id FROM message_attachments;")),
              QList<QString>{QStringLiteral("c::attachment::att")});
    // Three messages were given; the dropped duplicate does not count.
    EXPECT_EQ(scalar(database(), QStringLiteral("SELECT message_count FROM threads;")), 2);
}

TEST(ArchiveStoreTest, FuturesRunInOrderAndCarryErrors)
{
    QTemporaryDir folder;
    ArchiveStore store(QDir(folder.path()).filePath(QStringLiteral("Morrowlark")));
    auto broken = payload(QStringLiteral("b"), QStringLiteral("B"), {Message("1").body("x").atSeconds(10)});
    broken.archive.messages[0].attachmentIDs = {QStringLiteral("not-in-archive")};

    QFuture<QString> good =
        store.importArchive(payload(QStringLiteral("a"), QStringLiteral("A"), {Message("1").body("x").atSeconds(10)}));
    QFuture<QString> failing = store.importArchive(broken);
    // Queued after both imports, so the count sees "a" stored and "b" rolled back.
    QFuture<qint64> counted = store.run([](ArchiveStoreCore& core) {
        return scalar(core.database(), QStringLiteral("SELECT COUNT(*) FROM threads;"));
    });
    EXPECT_EQ(counted.result(), 1);
    EXPECT_TRUE(good.isFinished());
    // waitForFinished rethrows the error the failed job carried.
    EXPECT_THROW(failing.waitForFinished(), SQLiteDatabaseError);
}
