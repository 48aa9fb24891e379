#include "MessagesStoreTestCase.h"

#include "Database/ArchiveStore.h"
#include "Database/LibraryFileError.h"
#include "Database/SQLiteDatabase.h"
#include "Import/MessagesStoreImportError.h"
#include "Import/MessagesStoreImporter.h"

#include <QDir>
#include <QFile>
#include <stdexcept>

namespace {

struct StoreError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

class MessagesStoreBulkImportTest : public MessagesStoreTestCase {
protected:
    QList<MessagesBulkImportProgress> m_reports;
    MessagesStoreImporter::ProgressCallback recordProgress()
    {
        return [this](const MessagesBulkImportProgress& progress) { m_reports.append(progress); };
    }
    // The fixture's Messages folder with one change made to its chat.db.
    QString messagesFolderChangedBy(const char* sql)
    {
        const QString folder = makeMessagesFolder({QStringLiteral("current.sql")});
        sqlite3* chatDatabase = openFixtureDatabase(folder + QStringLiteral("/chat.db"));
        EXPECT_EQ(sqlite3_exec(chatDatabase, sql, nullptr, nullptr, nullptr), SQLITE_OK) << sql;
        sqlite3_close(chatDatabase);
        return folder;
    }
};

using Phase = MessagesBulkImportProgress::Phase;

// Chats 2, 999 (not listed), 1 ("Family", refused by the store with "disk full") and 3 in this order, however stored.
void expectFamilyRefused(const MessagesBulkImportResult& result, const QList<MessagesBulkImportProgress>& reports)
{
    EXPECT_EQ(result.requestedCount, 4);
    ASSERT_EQ(result.importedThreadIDs.size(), 2);
    EXPECT_TRUE(result.importedThreadIDs[0].startsWith(QStringLiteral("messages-mac-2-")));
    EXPECT_TRUE(result.importedThreadIDs[1].startsWith(QStringLiteral("messages-mac-3-")));
    EXPECT_EQ(result.failures,
              (QList<MessagesBulkImportFailure>{
                  {999, std::nullopt, QStringLiteral(u"That conversation wasn’t available from Messages on this Mac.")},
                  {1, QStringLiteral("Family"), QStringLiteral("disk full")}}));
    EXPECT_EQ(reports, (QList<MessagesBulkImportProgress>{
                           {Phase::preparing, 0, 4, std::nullopt},
                           {Phase::importing, 0, 4, QStringLiteral("+15551234567")},
                           {Phase::importing, 1, 4, std::nullopt},
                           {Phase::importing, 2, 4, QStringLiteral("Family")},
                           {Phase::importing, 3, 4, QStringLiteral("bob@example.com")},
                           {Phase::finishing, 2, 4, std::nullopt},
                       }));
}

TEST_F(MessagesStoreBulkImportTest, ImportsEveryRequestedChatAndRecordsFailures)
{
    const QString folder = makeMessagesFolder({QStringLiteral("current.sql")});
    QList<QString> handedOver;
    const MessagesBulkImportResult result = MessagesStoreImporter().importChats(
        {2, 999, 1, 3}, folder, false, recordProgress(), [&](ParsedArchivePayload&& payload) {
            if (payload.archive.title == QStringLiteral("Family"))
                throw StoreError("disk full");
            handedOver.append(payload.archive.id);
        });

    EXPECT_EQ(result.importedThreadIDs, handedOver);
    expectFamilyRefused(result, m_reports);
    EXPECT_TRUE(leftoverCopies().isEmpty());
}

TEST_F(MessagesStoreBulkImportTest, EmptyRequestStillPreparesAndReports)
{
    const QString folder = makeMessagesFolder({QStringLiteral("minimal.sql")});
    const MessagesBulkImportResult result = MessagesStoreImporter().importChats(
        {}, folder, false, recordProgress(), [](ParsedArchivePayload&&) { FAIL() << "no payload expected"; });
    EXPECT_EQ(result, (MessagesBulkImportResult{{}, {}, 0}));
    EXPECT_EQ(m_reports, (QList<MessagesBulkImportProgress>{{Phase::preparing, 0, 0, std::nullopt},
                                                            {Phase::finishing, 0, 0, std::nullopt}}));

    const MessagesBulkImportResult quiet =
        MessagesStoreImporter().importChats({7, 7}, folder, false, nullptr, [](ParsedArchivePayload&&) {});
    EXPECT_EQ(quiet.importedThreadIDs.size(), 2) << "duplicates are imported as often as they occur";
    EXPECT_TRUE(leftoverCopies().isEmpty());
}

TEST_F(MessagesStoreBulkImportTest, PreparationAndListingFailuresThrow)
{
    const QString empty = homeFolder() + QStringLiteral("/empty");
    QDir().mkpath(empty);
    bool handedOver = false;
    EXPECT_THROW(MessagesStoreImporter().importChats({1}, empty, false, recordProgress(),
                                                     [&](ParsedArchivePayload&&) { handedOver = true; }),
                 MessagesStoreImportError);
    EXPECT_FALSE(handedOver);
    EXPECT_EQ(m_reports, (QList<MessagesBulkImportProgress>{{Phase::preparing, 0, 1, std::nullopt}}));

    const QString noChat =
        makeMessagesFolder(homeFolder() + QStringLiteral("/nochat"), {QStringLiteral("no-chat.sql")});
    EXPECT_THROW(MessagesStoreImporter().importChats({1}, noChat, false, nullptr, [](ParsedArchivePayload&&) {}),
                 MessagesStoreImportError);
    EXPECT_TRUE(leftoverCopies().isEmpty());
}

QStringList libraryRows(const QString& databasePath, const char* sql)
{
    QStringList rows;
    sqlite3* database = nullptr;
    sqlite3_open_v2(QFile::encodeName(databasePath).constData(), &database, SQLITE_OPEN_READONLY, nullptr);
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(database, sql, -1, &statement, nullptr) != SQLITE_OK)
        ADD_FAILURE() << sqlite3_errmsg(database);
    while (statement && sqlite3_step(statement) == SQLITE_ROW) {
        QStringList columns;
        for (int i = 0; i < sqlite3_column_count(statement); ++i)
            columns.append(QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(statement, i))));
        rows.append(columns.join(QLatin1Char('|')));
    }
    sqlite3_finalize(statement);
    sqlite3_close(database);
    return rows;
}

TEST_F(MessagesStoreBulkImportTest, ListsAndImportsAFolderIntoALibraryTheSameWayTwice)
{
    const QString folder = makeMessagesFolder({QStringLiteral("current.sql")});
    const QString library = homeFolder() + QStringLiteral("/library");
    const MessagesStoreImporter importer;

    const auto importAll = [&] {
        ArchiveStore store(library);
        QList<qint64> ids;
        for (const MessagesChatCandidate& candidate : importer.loadChatCandidates(folder, false))
            ids.append(candidate.id);
        const MessagesBulkImportResult result =
            importer.importChats(ids, folder, false, nullptr, [&](ParsedArchivePayload&& payload) {
                store.importArchive(payload).waitForFinished();
            });
        EXPECT_TRUE(result.failures.isEmpty());
        EXPECT_EQ(result.importedThreadIDs.size(), 5);
        return store.databasePath();
    };
    const QString databasePath = importAll();

    const char* messagesSQL = "SELECT id, thread_id, sender_id, sender_display_name, is_outgoing, body_text, service, "
                              "reply_to_message_id, metadata_json FROM messages ORDER BY id";
    const QStringList threads = libraryRows(databasePath, "SELECT title, message_count FROM threads ORDER BY title");
    EXPECT_EQ(threads,
              (QStringList{QStringLiteral("+15551234567|7"), QStringLiteral("Book Club|2"), QStringLiteral("Family|5"),
                           QStringLiteral("Messages Chat 4|1"), QStringLiteral("bob@example.com|2")}));
    const QStringList messages = libraryRows(databasePath, messagesSQL);
    EXPECT_EQ(messages.size(), 17);
    EXPECT_EQ(libraryRows(databasePath, "SELECT body_text FROM message_fts WHERE message_fts MATCH 'archive'"),
              QStringList{QStringLiteral("Hello from the archive")});
    EXPECT_EQ(libraryRows(databasePath, "SELECT COUNT(*) FROM message_fts WHERE message_fts MATCH 'dessert'"),
              QStringList{QStringLiteral("1")});
    const QStringList attachments = libraryRows(databasePath, "SELECT COUNT(*) FROM attachments");

    importAll();
    EXPECT_EQ(libraryRows(databasePath, "SELECT title, message_count FROM threads ORDER BY title"), threads);
    EXPECT_EQ(libraryRows(databasePath, messagesSQL), messages);
    EXPECT_EQ(libraryRows(databasePath, "SELECT COUNT(*) FROM attachments"), attachments);
    EXPECT_TRUE(leftoverCopies().isEmpty());
}

TEST_F(MessagesStoreBulkImportTest, StoreBatchesReportAsOneByOne)
{
    const QString folder = makeMessagesFolder({QStringLiteral("current.sql")});
    ArchiveStore store(homeFolder() + QStringLiteral("/library"));
    store
        .run([](ArchiveStoreCore& core) {
            core.database().execute(
                QStringLiteral("CREATE TEMP TRIGGER injected_fault BEFORE INSERT ON threads WHEN NEW.title = 'Family' "
                               "BEGIN SELECT RAISE(ABORT, 'disk full'); END;"));
        })
        .waitForFinished();

    const MessagesBulkImportResult result =
        MessagesStoreImporter().importChats({2, 999, 1, 3}, folder, false, recordProgress(), store);

    expectFamilyRefused(result, m_reports);
    const QStringList snapshots = QDir(store.importsDirectoryPath()).entryList(QDir::Files, QDir::Name);
    ASSERT_EQ(snapshots.size(), 2);
    EXPECT_TRUE(snapshots[0].startsWith(QStringLiteral("messages-mac-2-")));
    EXPECT_TRUE(leftoverCopies().isEmpty());
}

TEST_F(MessagesStoreBulkImportTest, ALibraryThatCanTakeNoMoreEndsTheRunWithOneText)
{
    // Texts too long for the pages the library has, which may not grow any more, as on a full disk.
    const QString folder =
        messagesFolderChangedBy("UPDATE message SET text = replace(hex(zeroblob(20000)), '0', 'a');");
    ArchiveStore store(homeFolder() + QStringLiteral("/library"));
    store.run([](ArchiveStoreCore& core) { core.database().execute(QStringLiteral("PRAGMA max_page_count = 1;")); })
        .waitForFinished();

    const MessagesBulkImportResult result =
        MessagesStoreImporter().importChats({2, 999, 1, 3}, folder, false, recordProgress(), store);

    EXPECT_EQ(result.libraryFailure, LibraryFileError::diskFull(store.libraryDirectoryPath()).errorDescription());
    EXPECT_TRUE(result.importedThreadIDs.isEmpty());
    EXPECT_EQ(result.failures, (QList<MessagesBulkImportFailure>{
                                   {999, std::nullopt,
                                    QStringLiteral(u"That conversation wasn’t available from Messages on this Mac.")}}))
        << "only the chat that failed on its own is listed, not every chat the full disk refused";
    ASSERT_FALSE(m_reports.isEmpty());
    EXPECT_EQ(m_reports.last(), (MessagesBulkImportProgress{Phase::finishing, 0, 4, std::nullopt}));
    EXPECT_TRUE(leftoverCopies().isEmpty());
}

// Every stored row of a library (times of import left out, snapshot paths relative), then every snapshot's bytes.
QStringList libraryContents(const QString& libraryFolder)
{
    const QString databasePath = libraryFolder + QStringLiteral("/morrowlark.sqlite");
    const QByteArray threads = "SELECT id, title, start_date, end_date, participant_count, message_count, "
                               "attachment_count, has_attachments, replace(raw_archive_path, '" +
                               libraryFolder.toUtf8() + "', ''), import_source_kind FROM threads ORDER BY id";
    QStringList contents = libraryRows(databasePath, threads.constData());
    for (const char* sql :
         {"SELECT * FROM participants ORDER BY id", "SELECT * FROM thread_participants ORDER BY 1, 2",
          "SELECT * FROM attachments ORDER BY id", "SELECT rowid, * FROM messages ORDER BY rowid",
          "SELECT * FROM message_attachments ORDER BY 1, 2", "SELECT * FROM message_reactions ORDER BY id",
          "SELECT rowid, * FROM message_fts ORDER BY rowid"})
        contents += libraryRows(databasePath, sql);
    const QDir imports(libraryFolder + QStringLiteral("/ImportedArchives"));
    for (const QString& name : imports.entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name)) {
        QFile file(imports.filePath(name));
        EXPECT_TRUE(file.open(QIODevice::ReadOnly));
        contents.append(name + u' ' + QString::fromLatin1(file.readAll().toHex()));
    }
    return contents;
}

TEST_F(MessagesStoreBulkImportTest, BulkImportStoresWhatChatByChatImportsStore)
{
    // An undated message is stored at the time of its import; a date of its own keeps both libraries alike.
    const QString folder = messagesFolderChangedBy("UPDATE message SET date = 700000000000000000 WHERE date = 0;");
    const MessagesStoreImporter importer;
    QList<qint64> ids;
    for (const MessagesChatCandidate& candidate : importer.loadChatCandidates(folder, false))
        ids.append(candidate.id);
    // A chat asked for twice replaces its own first copy, in a batch as one by one.
    ids.append(ids.first());

    const QString bulkFolder = homeFolder() + QStringLiteral("/bulk");
    {
        ArchiveStore store(bulkFolder);
        const MessagesBulkImportResult result = importer.importChats(ids, folder, false, nullptr, store);
        EXPECT_TRUE(result.failures.isEmpty());
        EXPECT_EQ(result.importedThreadIDs.size(), ids.size());
    }
    const QString singleFolder = homeFolder() + QStringLiteral("/single");
    {
        ArchiveStore store(singleFolder);
        for (const qint64 id : ids)
            store.importArchive(importer.importChat(id, folder, false)).waitForFinished();
    }

    const QStringList bulk = libraryContents(bulkFolder);
    EXPECT_GT(bulk.size(), 40);
    EXPECT_EQ(bulk, libraryContents(singleFolder));
    EXPECT_TRUE(leftoverCopies().isEmpty());
}

} // namespace
