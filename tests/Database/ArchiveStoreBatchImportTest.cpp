/*
 * Tests batch import into ArchiveStore. importArchives takes several parsed payloads and returns
 * one BatchImportOutcome per payload, in order, with any error kept as an exception pointer. A
 * payload that fails alone is rolled back alone, a failed COMMIT fails every payload of its
 * transaction, and SQLite ending a transaction fails all payloads it held. Each time, the test
 * checks that rows, the FTS index, the snapshot files and the identity cache agree, the last by
 * importing the same chats again afterwards. Faults come from temporary triggers, a deferred
 * foreign key and a page-count cap.
 */
#include "Database/ArchiveImportBatch.h"
#include "Database/ArchiveStore.h"
#include "Database/LibraryFileError.h"
#include "Database/SQLiteStatement.h"
#include "StoreTestSupport.h"
#include "TestMessages.h"

#include <QDir>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using StoreTestSupport::column;
using StoreTestSupport::messagesMetadata;
using StoreTestSupport::payload;
using StoreTestSupport::scalar;
using TestMessages::Message;

namespace {

// Renders an outcome as "imported" or as its error's description, by rethrowing the stored
// exception. Any exception type other than the caught one propagates out of the helper.
QString errorText(const BatchImportOutcome& outcome)
{
    if (outcome.imported())
        return QStringLiteral("imported");
    try {
        std::rethrow_exception(outcome.error);
    } catch (const MorrowlarkError& error) {
        return error.errorDescription();
    }
}

class ArchiveStoreBatchImportTest : public StoreTestSupport::StoreTest {
protected:
    // The folder as a finished run leaves it: snapshots are put in place in the background until then.
    QStringList snapshots()
    {
        // Hidden entries are listed too, so a leftover temporary snapshot would show up in the
        // comparison; sorting by name keeps it stable.
        m_store->finishBulkImport();
        return QDir(m_store->importsDirectoryPath())
            .entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
    }
    QByteArray snapshot(const QString& name)
    {
        m_store->finishBulkImport();
        return StoreTestSupport::readFile(QDir(m_store->importsDirectoryPath()).filePath(name));
    }
    // A chat of two Messages messages whose GUIDs name the chat, so the identity cache sees every payload.
    static ParsedArchivePayload chat(const QString& id, qint64 firstRowID, const QString& body = QStringLiteral("hi"))
    {
        // The thread id is the given id and the title its upper-case form. The two row ids are
        // firstRowID and firstRowID + 1, so chats started at 1, 10 and 20 never share a source
        // row.
        auto result = payload(
            id, id.toUpper(),
            {Message("1").body(body).atSeconds(10).metadata(messagesMetadata(firstRowID, id + QStringLiteral("-G1"))),
             Message("2")
                 .body("yo")
                 .atSeconds(20)
                 .metadata(messagesMetadata(firstRowID + 1, id + QStringLiteral("-G2")))
                 .outgoing()});
        // Each chat's snapshot has distinct content, so reading a file shows which payload wrote
        // it.
        result.rawData = "snapshot of " + id.toUtf8();
        return result;
    }
    QList<QString> outcomeTexts(const QList<BatchImportOutcome>& outcomes)
    {
        QList<QString> texts;
        for (const BatchImportOutcome& outcome : outcomes)
            texts.append(outcome.archiveID + u' ' + errorText(outcome));
        return texts;
    }
};

} // namespace

TEST_F(ArchiveStoreBatchImportTest, FailingPayloadIsRolledBackAloneAndReportedAsItself)
{
    // Only chat "b" has a "boom" body, so only its message insert aborts.
    database().execute(
        QStringLiteral("CREATE TEMP TRIGGER injected_fault BEFORE INSERT ON messages WHEN NEW.body_text = 'boom' "
                       "BEGIN SELECT RAISE(ABORT, 'injected fault'); END;"));
    const QList<BatchImportOutcome> outcomes =
        m_store->importArchives({chat(QStringLiteral("a"), 1), chat(QStringLiteral("b"), 10, QStringLiteral("boom")),
                                 chat(QStringLiteral("c"), 20)});

    EXPECT_EQ(outcomeTexts(outcomes), (QList<QString>{QStringLiteral("a imported"), QStringLiteral("b injected fault"),
                                                      QStringLiteral("c imported")}));
    EXPECT_EQ(threadIDs(), (QList<QString>{QStringLiteral("a"), QStringLiteral("c")}));
    // Two messages each from "a" and "c"; none of "b"'s were kept.
    EXPECT_EQ(scalar(database(), QStringLiteral("SELECT COUNT(*) FROM messages;")), 4);
    EXPECT_EQ(scalar(database(), QStringLiteral("SELECT COUNT(*) FROM message_fts;")), 4);
    EXPECT_EQ(snapshots(), (QStringList{QStringLiteral("a.json"), QStringLiteral("c.json")}))
        << "the failed payload's snapshot is discarded, temporary file included";
    EXPECT_EQ(snapshot(QStringLiteral("c.json")), "snapshot of c");

    // The cache never took the failed payload's identities: once the fault is gone it goes in whole.
    database().execute(QStringLiteral("DROP TRIGGER injected_fault;"));
    m_store->importArchive(chat(QStringLiteral("b"), 10, QStringLiteral("boom")));
    // Had the cache kept "b"'s GUIDs from the failed attempt, these messages would be filtered as
    // already stored, and the count would be 0 instead of 2.
    EXPECT_EQ(scalar(database(), QStringLiteral("SELECT COUNT(*) FROM messages WHERE thread_id = 'b';")), 2);
}

TEST_F(ArchiveStoreBatchImportTest, FailedCommitFailsItsBatchAndKeepsEarlierBatches)
{
    // A deferred foreign key that the "bad" payload breaks: the violation surfaces only at COMMIT.
    database().execute(QStringLiteral(
        "CREATE TABLE commit_guard (thread_id TEXT REFERENCES threads(id) DEFERRABLE INITIALLY DEFERRED);"
        "CREATE TRIGGER commit_fault AFTER INSERT ON threads WHEN NEW.id = 'bad' "
        "BEGIN INSERT INTO commit_guard VALUES ('missing'); END;"));
    // With two payloads per transaction, the five payloads commit as {a, b}, {bad, d} and {e}.
    ArchiveImportBatch::Limits twoPerTransaction;
    twoPerTransaction.payloads = 2;
    const QList<BatchImportOutcome> outcomes = ArchiveImportBatch::importAll(
        *m_store,
        {chat(QStringLiteral("a"), 1), chat(QStringLiteral("b"), 10), chat(QStringLiteral("bad"), 20),
         chat(QStringLiteral("d"), 30), chat(QStringLiteral("e"), 40)},
        twoPerTransaction);

    // "d" has nothing wrong with it but shares "bad"'s transaction, so the commit's failure is its
    // outcome too. "e" runs in a later transaction and goes in.
    EXPECT_EQ(outcomeTexts(outcomes),
              (QList<QString>{QStringLiteral("a imported"), QStringLiteral("b imported"),
                              QStringLiteral("bad FOREIGN KEY constraint failed"),
                              QStringLiteral("d FOREIGN KEY constraint failed"), QStringLiteral("e imported")}));
    EXPECT_EQ(threadIDs(), (QList<QString>{QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("e")}));
    EXPECT_EQ(snapshots(), (QStringList{QStringLiteral("a.json"), QStringLiteral("b.json"), QStringLiteral("e.json")}));
    EXPECT_EQ(snapshot(QStringLiteral("b.json")), "snapshot of b");

    // The cache went back to its state before the failed batch: the same chats go in whole now.
    database().execute(QStringLiteral("DROP TRIGGER commit_fault;"));
    // The commit_guard table remains, but with the trigger dropped nothing writes to it.
    const QList<BatchImportOutcome> again =
        m_store->importArchives({chat(QStringLiteral("bad"), 20), chat(QStringLiteral("d"), 30)});
    EXPECT_EQ(outcomeTexts(again), (QList<QString>{QStringLiteral("bad imported"), QStringLiteral("d imported")}));
    // Five chats of two messages each.
    EXPECT_EQ(scalar(database(), QStringLiteral("SELECT COUNT(*) FROM messages;")), 10);
}

TEST_F(ArchiveStoreBatchImportTest, TransactionEndedBySQLiteFailsEveryPayloadItHeld)
{
    // RAISE(ROLLBACK) ends the whole transaction, as SQLite does by itself on a full disk or an I/O error.
    database().execute(
        QStringLiteral("CREATE TEMP TRIGGER injected_rollback BEFORE INSERT ON messages WHEN NEW.body_text = 'boom' "
                       "BEGIN SELECT RAISE(ROLLBACK, 'disk gone'); END;"));
    // Stored by its own earlier call, so the rollback below cannot reach it.
    m_store->importArchive(chat(QStringLiteral("earlier"), 100));
    const QList<BatchImportOutcome> outcomes =
        m_store->importArchives({chat(QStringLiteral("a"), 1), chat(QStringLiteral("b"), 10, QStringLiteral("boom")),
                                 chat(QStringLiteral("c"), 20)});

    // "a" was in the transaction that "b"'s rollback ended, so it fails with the same text; "c"
    // starts a new transaction and is stored.
    EXPECT_EQ(outcomeTexts(outcomes), (QList<QString>{QStringLiteral("a disk gone"), QStringLiteral("b disk gone"),
                                                      QStringLiteral("c imported")}));
    EXPECT_EQ(threadIDs(), (QList<QString>{QStringLiteral("c"), QStringLiteral("earlier")}));
    EXPECT_EQ(snapshots(), (QStringList{QStringLiteral("c.json"), QStringLiteral("earlier.json")}));

    database().execute(QStringLiteral("DROP TRIGGER injected_rollback;"));
    m_store->importArchive(chat(QStringLiteral("a"), 1));
    EXPECT_EQ(scalar(database(), QStringLiteral("SELECT COUNT(*) FROM messages WHERE thread_id = 'a';")), 2)
        << "the cache dropped what the ended transaction had taken";
}

TEST_F(ArchiveStoreBatchImportTest, AFullDiskIsSaidInTheStoresOwnWordsNamingTheLibraryFolder)
{
    m_store->importArchive(chat(QStringLiteral("earlier"), 100));
    // The database may not grow any more, as on a full disk.
    const qint64 pages = scalar(database(), QStringLiteral("PRAGMA page_count;"));
    database().execute(QStringLiteral("PRAGMA max_page_count = %1;").arg(pages));
    const QString full = LibraryFileError::diskFull(m_store->libraryDirectoryPath()).errorDescription();
    ASSERT_TRUE(full.contains(m_store->libraryDirectoryPath()));
    // A 200000-character body needs new pages, so this payload must hit the cap.
    auto large = chat(QStringLiteral("large"), 1, QString(200000, u'x'));

    const QList<BatchImportOutcome> outcomes = m_store->importArchives({large, chat(QStringLiteral("small"), 10)});
    ASSERT_EQ(outcomes.size(), 2);
    // A batch outcome carries the same library-folder text that a single import throws.
    EXPECT_EQ(errorText(outcomes[0]), full);
    try {
        m_store->importArchive(large);
        ADD_FAILURE() << "the full disk passed";
    } catch (const LibraryFileError& error) {
        EXPECT_TRUE(error.isDiskFull());
        EXPECT_EQ(error.errorDescription(), full);
    }
    // The chat stored before the cap is still there.
    EXPECT_EQ(threadIDs().first(), u"earlier") << "what was stored stays";
}

TEST_F(ArchiveStoreBatchImportTest, LaterPayloadsOfABatchSeeEarlierOnes)
{
    // The same chat twice, and a second chat repeating one message of the first: as two single imports would.
    auto repeat = chat(QStringLiteral("b"), 50);
    // Repeats row id 1 and GUID "a-G1" of chat "a"'s first message, so only "b"'s second message
    // is new.
    repeat.archive.messages[0].metadataJSON = messagesMetadata(1, QStringLiteral("a-G1"));
    const QList<BatchImportOutcome> outcomes =
        m_store->importArchives({chat(QStringLiteral("a"), 1), chat(QStringLiteral("a"), 1), repeat});

    EXPECT_EQ(outcomeTexts(outcomes), (QList<QString>{QStringLiteral("a imported"), QStringLiteral("a imported"),
                                                      QStringLiteral("b imported")}));
    // The second "a" payload left the same two rows, and "b"'s repeated message was dropped.
    EXPECT_EQ(column(database(), QStringLiteral("SELECT id FROM messages ORDER BY id;")),
              (QList<QString>{QStringLiteral("a::message::1"), QStringLiteral("a::message::2"),
                              QStringLiteral("b::message::2")}));
}

TEST_F(ArchiveStoreBatchImportTest, ReplacementLooksUpAKeyRangeThatIsExactAndCaseSensitive)
{
    const auto kind = ImportSourceKind::messagesMacBeta;
    // The ids carry LIKE wildcards ("%", "_"), a backslash, the bare prefix, a longer number
    // ("10"), another separator and other letter case, so that only an exact, case-sensitive
    // prefix of "messages-mac-1-" picks the right ones.
    const QList<QString> stored{QStringLiteral("messages-mac-1-%"),     QStringLiteral("messages-mac-1-_x"),
                                QStringLiteral("messages-mac-1-\\"),    QStringLiteral("messages-mac-1-"),
                                QStringLiteral("messages-mac-10-a"),    QStringLiteral("messages-mac-1."),
                                QStringLiteral("Messages-Mac-1-upper"), QStringLiteral("messages-mac-1_x"),
                                QStringLiteral("messages-mac-2-a")};
    // Stored as archives, so that storing them replaces nothing, then all recorded as one Messages chat: only the
    // look-up by id decides which the new import of that chat replaces.
    qint64 rowID = 1;
    // Each id is stored as a plain archive with its own row id and GUID, then recorded as source
    // chat "chat-1".
    for (const QString& id : stored) {
        m_store->importArchive(payload(
            id, id,
            {Message("1").body(id).atSeconds(10).metadata(messagesMetadata(rowID, id + QStringLiteral("-G")))}));
        SQLiteStatement record(
            database(),
            QStringLiteral("INSERT INTO morrowlark_thread_sources (thread_id, chat_guid) VALUES (?1, 'chat-1');"));
        record.bindText(1, id);
        record.stepDone();
        rowID += 1;
    }

    QList<QString> statements;
    // Records the SQL text of every statement run during the import below, so the thread look-up
    // can be found afterwards.
    sqlite3_trace_v2(
        database().handle(), SQLITE_TRACE_STMT,
        [](unsigned, void* context, void* statement, void*) {
            static_cast<QList<QString>*>(context)->append(
                QString::fromUtf8(sqlite3_sql(static_cast<sqlite3_stmt*>(statement))));
            return 0;
        },
        &statements);
    auto newer =
        payload(QStringLiteral("messages-mac-1-new"), QStringLiteral("New"),
                {Message("1").body("n").atSeconds(10).metadata(messagesMetadata(99, QStringLiteral("N")))}, kind);
    newer.sourceChatGUID = QStringLiteral("chat-1");
    m_store->importArchive(newer);
    // Tracing stops before the loop below runs EXPLAIN statements; these would otherwise be
    // appended to the list while it is iterated.
    sqlite3_trace_v2(database().handle(), 0, nullptr, nullptr);

    // The four ids beginning exactly with "messages-mac-1-" were replaced. "_", upper case, "."
    // and "10-" kept theirs.
    EXPECT_EQ(threadIDs(), (QList<QString>{QStringLiteral("Messages-Mac-1-upper"), QStringLiteral("messages-mac-1-new"),
                                           QStringLiteral("messages-mac-1."), QStringLiteral("messages-mac-10-a"),
                                           QStringLiteral("messages-mac-1_x"), QStringLiteral("messages-mac-2-a")}));

    QList<QString> plans;
    for (const QString& sql : statements) {
        if (!sql.startsWith(QStringLiteral("SELECT id FROM threads")))
            continue;
        // Column 3 of EXPLAIN QUERY PLAN is the plan's detail text.
        SQLiteStatement plan(database(), QStringLiteral("EXPLAIN QUERY PLAN ") + sql);
        while (plan.step())
            plans.append(plan.text(3));
    }
    // Exactly one thread look-up ran, as a range search on the id's primary-key index rather than
    // a scan or a LIKE.
    EXPECT_EQ(plans, QList<QString>{QStringLiteral("SEARCH threads USING COVERING INDEX sqlite_autoindex_threads_1 "
                                                   "(id>? AND id<?)")});
}

// Uses ArchiveStore directly: importArchives returns a future, and result() waits for the job.
TEST(ArchiveStoreBatchTest, StoreJobCarriesOneOutcomePerPayload)
{
    QTemporaryDir folder;
    ArchiveStore store(QDir(folder.path()).filePath(QStringLiteral("Morrowlark")));
    auto broken = payload(QStringLiteral("b"), QStringLiteral("B"), {Message("1").body("x").atSeconds(10)});
    // The message names an attachment the archive does not contain, so storing it raises
    // SQLiteDatabaseError, which the second outcome carries.
    broken.archive.messages[0].attachmentIDs = {QStringLiteral("not-in-archive")};
    const QList<BatchImportOutcome> outcomes =
        store
            .importArchives(
                {payload(QStringLiteral("a"), QStringLiteral("A"), {Message("1").body("x").atSeconds(10)}), broken})
            .result();
    ASSERT_EQ(outcomes.size(), 2);
    EXPECT_TRUE(outcomes[0].imported());
    EXPECT_EQ(outcomes[1].archiveID, u"b");
    EXPECT_THROW(std::rethrow_exception(outcomes[1].error), SQLiteDatabaseError);
}
