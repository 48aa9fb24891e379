/*
 * Tests the document sent to the phone for one stored conversation. When the snapshot file saved
 * at import still parses and matches the stored rows, its messages go out with their own ids. When
 * it is missing, unreadable or older than the rows, the messages are rebuilt from the database
 * with ids of the form "<thread>::message::<id>". Other cases check the document's keys, layout
 * and manifest, the error for an unknown id, and the DTO on its own. The fixture gives each test a
 * fresh library in a temporary folder.
 */
#include "BuildConfig.h"
#include "Database/ArchiveStore.h"
#include "Database/ArchiveStoreCore.h"
#include "Database/SQLiteDatabase.h"
#include "Export/MorrowlarkArchiveExport.h"
#include "Export/MorrowlarkMobileArchiveV1DTO.h"
#include "Import/ArchiveParser.h"
#include "TestMessages.h"
#include "Utilities/MorrowlarkError.h"
#include "support/TestPdfWriter.h"
#include "support/TestSupport.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

using TestMessages::Message;

namespace {

QDateTime utc(const char* iso)
{
    // Parses an ISO text with optional milliseconds and turns it into UTC.
    return QDateTime::fromString(QLatin1String(iso), Qt::ISODateWithMs).toUTC();
}

// Two messages whose bodies hold U+FFFC object markers: "see", a marker, "you", and a body of
// markers only. The first time has milliseconds (.750), so the export's truncation to seconds
// shows.
ImportedConversationArchive tripArchive()
{
    ImportedConversationArchive archive;
    archive.id = QStringLiteral("trip");
    archive.title = QStringLiteral("Trip to Oslo");
    archive.participants = {{QStringLiteral("ann"), QStringLiteral("Ann")},
                            {QStringLiteral("me"), QStringLiteral("You")}};
    const ImportedMessage joined = Message("m1")
                                       .from("ann", "Ann")
                                       .body(QStringLiteral("see\uFFFCyou"))
                                       .at("2024-03-05T14:07:09.750Z")
                                       .service(ServiceKind::unknown);
    const ImportedMessage onlyObjects = Message("m2")
                                            .outgoing("me", "You")
                                            .body(QStringLiteral("\uFFFC\uFFFC"))
                                            .at("2024-03-05T14:08:00Z")
                                            .service(ServiceKind::unknown);
    archive.messages = {joined, onlyObjects};
    return archive;
}

class MobileArchiveTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_folder.isValid());
        m_store = std::make_unique<ArchiveStore>(m_folder.filePath(QStringLiteral("library")));
    }

    // Blocks until the import finishes and returns the conversation id it was stored under.
    QString import(const ParsedArchivePayload& payload) { return m_store->importArchive(payload).result(); }

    QString snapshotPath(const QString& id)
    {
        // Assumes the conversation exists; a conversation without a raw archive gives an empty
        // path.
        return m_store->loadThreadSummary(id).result()->rawArchivePath.value_or(QString());
    }

    QJsonObject exported(const QString& id)
    {
        // Keeps the raw text for the checks on key order and indentation.
        const QByteArray data = exportMorrowlarkArchiveData(*m_store, id).result();
        m_lastText = data;
        return QJsonDocument::fromJson(data).object();
    }

    // The ids in document order; a message without one gives an empty string.
    static QStringList messageIDs(const QJsonObject& document)
    {
        QStringList ids;
        for (const QJsonValue& message : document.value(QStringLiteral("messages")).toArray())
            ids.append(message.toObject().value(QStringLiteral("message_id")).toString());
        return ids;
    }

    QTemporaryDir m_folder;
    std::unique_ptr<ArchiveStore> m_store;
    QByteArray m_lastText;
};

} // namespace

TEST_F(MobileArchiveTest, SnapshotsOfABatchAndOfALibraryFromBeforeAreSentAsTheyAre)
{
    const ParsedArchivePayload payload = ParsedArchivePayload::snapshot(tripArchive(), ImportSourceKind::jsonArchive);
    ASSERT_TRUE(m_store->importArchives({payload}).result().first().imported());
    // The bulk import is finished as a batch would be, before exporting.
    m_store->run([](ArchiveStoreCore& core) { core.finishBulkImport(); }).waitForFinished();
    // The unscoped ids show that the snapshot was used.
    EXPECT_EQ(messageIDs(exported(QStringLiteral("trip"))), (QStringList{QStringLiteral("m1"), QStringLiteral("m2")}));

    // Conversations stored before snapshots were recorded keep theirs.
    m_store
        ->run([](ArchiveStoreCore& core) {
            // A null snapshot_imported_at stands for a library stored before that column was
            // filled.
            core.database().execute(QStringLiteral("UPDATE threads SET snapshot_imported_at = NULL;"));
        })
        .waitForFinished();
    EXPECT_EQ(messageIDs(exported(QStringLiteral("trip"))), (QStringList{QStringLiteral("m1"), QStringLiteral("m2")}));
}

// A crash between an import's commit and the renaming of its snapshot leaves the snapshot of the import before
// beside the newer rows; the phone must get the rows.
TEST(MobileArchiveCrashTest, TheSnapshotOfAnEarlierImportIsPassedOverForTheRows)
{
    QTemporaryDir folder;
    const QString library = folder.filePath(QStringLiteral("library"));
    // The newer import has a third message, m3, which is a copy of m1 at a later time.
    ImportedConversationArchive newer = tripArchive();
    newer.messages.append(newer.messages.first());
    newer.messages.last().id = QStringLiteral("m3");
    newer.messages.last().timestamp = utc("2024-03-05T15:00:00Z");

    // The child runs the imports so it can die on the spot without taking the test with it.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ArchiveStoreCore store(library);
        store.importArchive(ParsedArchivePayload::snapshot(tripArchive(), ImportSourceKind::jsonArchive));
        // SQLite calls the WAL hook right after each commit to the write-ahead log, so the child
        // exits as soon as the second import commits, before anything that import does afterwards.
        // The hook is set after the first import so that one finishes fully.
        sqlite3_wal_hook(
            store.database().handle(), [](void*, sqlite3*, const char*, int) -> int { _exit(0); }, nullptr);
        store.importArchive(ParsedArchivePayload::snapshot(newer, ImportSourceKind::jsonArchive));
        // Reached only if the second import never committed.
        _exit(1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the import died at its commit";

    // A fresh store reads what the killed child left on disk.
    ArchiveStore store(library);
    const QJsonObject document =
        QJsonDocument::fromJson(exportMorrowlarkArchiveData(store, QStringLiteral("trip")).result()).object();
    QStringList ids;
    for (const QJsonValue& message : document.value(QStringLiteral("messages")).toArray())
        ids.append(message.toObject().value(QStringLiteral("message_id")).toString());
    // The scoped ids, m3 among them, show the rows were used over the older snapshot.
    EXPECT_EQ(ids, (QStringList{QStringLiteral("trip::message::m1"), QStringLiteral("trip::message::m2"),
                                QStringLiteral("trip::message::m3")}));
}

TEST_F(MobileArchiveTest, AnIntactSnapshotIsSentWithItsOwnIdsAndTheDocumentIsShapedForThePhone)
{
    const QString id = import(ParsedArchivePayload::snapshot(tripArchive(), ImportSourceKind::jsonArchive));
    // One second back, because exported_at is written in whole seconds and may fall before the
    // current time's milliseconds.
    const QDateTime before = QDateTime::currentDateTimeUtc().addSecs(-1);
    const QJsonObject document = exported(id);

    EXPECT_EQ(messageIDs(document), (QStringList{QStringLiteral("m1"), QStringLiteral("m2")}));
    const QJsonArray messages = document.value(QStringLiteral("messages")).toArray();
    const QJsonObject first = messages.at(0).toObject();
    // The object marker is removed from the body.
    EXPECT_EQ(first.value(QStringLiteral("body_text")).toString(), QStringLiteral("seeyou"));
    // The .750 milliseconds are dropped, not rounded.
    EXPECT_EQ(first.value(QStringLiteral("timestamp")).toString(), QStringLiteral("2024-03-05T14:07:09Z"));
    EXPECT_EQ(first.value(QStringLiteral("sender_display_name")).toString(), QStringLiteral("Ann"));
    EXPECT_FALSE(first.value(QStringLiteral("is_outgoing")).toBool());
    // QJsonObject keys come back sorted, so this pins the exact set of six fields.
    EXPECT_EQ(first.keys(), (QStringList{QStringLiteral("body_text"), QStringLiteral("is_outgoing"),
                                         QStringLiteral("message_id"), QStringLiteral("sender_display_name"),
                                         QStringLiteral("sender_id"), QStringLiteral("timestamp")}));
    // A body of markers only becomes empty.
    EXPECT_EQ(messages.at(1).toObject().value(QStringLiteral("body_text")).toString(), QString());
    EXPECT_TRUE(messages.at(1).toObject().value(QStringLiteral("is_outgoing")).toBool());

    const QJsonObject manifest = document.value(QStringLiteral("manifest")).toObject();
    EXPECT_EQ(manifest.value(QStringLiteral("schema_version")).toInt(), 1);
    EXPECT_EQ(manifest.value(QStringLiteral("archive_id")).toString(), id);
    EXPECT_EQ(manifest.value(QStringLiteral("archive_title")).toString(), QStringLiteral("Trip to Oslo"));
    const QDateTime exportedAt =
        QDateTime::fromString(manifest.value(QStringLiteral("exported_at")).toString(), Qt::ISODate);
    EXPECT_GE(exportedAt, before);
    EXPECT_TRUE(manifest.value(QStringLiteral("exported_at")).toString().endsWith(QLatin1Char('Z')));
    EXPECT_EQ(manifest.value(QStringLiteral("source")).toObject(),
              (QJsonObject{{QStringLiteral("kind"), QStringLiteral("morrowlark-desktop")},
                           {QStringLiteral("app_version"), QString::fromUtf8(BuildConfig::version)}}));
    const QJsonObject thread = document.value(QStringLiteral("thread")).toObject();
    EXPECT_EQ(thread.value(QStringLiteral("thread_id")).toString(), id);
    EXPECT_EQ(thread.value(QStringLiteral("participants")).toArray().at(0).toObject(),
              (QJsonObject{{QStringLiteral("participant_id"), QStringLiteral("ann")},
                           {QStringLiteral("display_name"), QStringLiteral("Ann")}}));
    EXPECT_EQ(document.value(QStringLiteral("attachments")).toArray(), QJsonArray());

    // Sorted keys at the top level, pretty-printed.
    const qsizetype attachments = m_lastText.indexOf("\"attachments\"");
    const qsizetype manifestAt = m_lastText.indexOf("\"manifest\"");
    const qsizetype messagesAt = m_lastText.indexOf("\"messages\"");
    const qsizetype threadAt = m_lastText.indexOf("\"thread\"");
    EXPECT_TRUE(attachments < manifestAt && manifestAt < messagesAt && messagesAt < threadAt) << m_lastText.data();
    // Two spaces before the key mean the document is written indented.
    EXPECT_TRUE(m_lastText.contains("\n  \"manifest\": {"));
}

TEST_F(MobileArchiveTest, ASnapshotThatIsGoneOrNoLongerParsesIsRebuiltFromTheStoredRows)
{
    const QString id = import(ParsedArchivePayload::snapshot(tripArchive(), ImportSourceKind::jsonArchive));
    const QString path = snapshotPath(id);
    // Rebuilt messages get ids scoped by the conversation id.
    const QStringList scoped = {id + QStringLiteral("::message::m1"), id + QStringLiteral("::message::m2")};

    // With the snapshot gone, the rows are used.
    ASSERT_TRUE(QFile::remove(path));
    EXPECT_EQ(messageIDs(exported(id)), scoped);

    // Text that is not JSON also falls back to the rows, and the rebuilt body still has its
    // markers removed.
    QFile corrupt(path);
    ASSERT_TRUE(corrupt.open(QIODevice::WriteOnly));
    corrupt.write("{ not json");
    corrupt.close();
    const QJsonObject document = exported(id);
    EXPECT_EQ(messageIDs(document), scoped);
    EXPECT_EQ(document.value(QStringLiteral("messages")).toArray().at(0).toObject().value(QStringLiteral("body_text")),
              QStringLiteral("seeyou"));
}

TEST_F(MobileArchiveTest, AMessagesPdfIsReadFromItsTextWhileItParses)
{
    // Builds a two-page transcript PDF from a fixture description and imports it through the
    // regular parser.
    const QByteArray pdf = TestSupport::TestPdfWriter::write(TestSupport::TestPdfWriter::parseDescription(
        QString::fromUtf8(TestSupport::readFixture(QStringLiteral("pdf/two-page-transcript.txt")))));
    const QString file = m_folder.filePath(QStringLiteral("Weekend.pdf"));
    QFile out(file);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write(pdf);
    out.close();
    const ParsedArchivePayload payload = ArchiveParser::parseFile(file);
    const QString id = import(payload);
    QStringList parsedIDs;
    for (const ImportedMessage& message : payload.archive.messages)
        parsedIDs.append(message.id);
    ASSERT_FALSE(parsedIDs.isEmpty());

    // The intact PDF snapshot is parsed again, giving the parser's own ids.
    EXPECT_EQ(messageIDs(exported(id)), parsedIDs);

    QFile damaged(snapshotPath(id));
    ASSERT_TRUE(damaged.open(QIODevice::WriteOnly));
    // A PDF header with nothing after it no longer parses, so the same number of messages comes
    // back from the rows with scoped ids.
    damaged.write("%PDF-1.4 broken");
    damaged.close();
    const QStringList rebuilt = messageIDs(exported(id));
    ASSERT_EQ(rebuilt.size(), parsedIDs.size());
    EXPECT_TRUE(rebuilt.first().startsWith(id + QStringLiteral("::message::"))) << rebuilt.first().toStdString();
}

TEST_F(MobileArchiveTest, AnUnknownIdFailsWithTheSystemsMissingFileText)
{
    try {
        exportMorrowlarkArchiveData(*m_store, QStringLiteral("nothing-here")).waitForFinished();
        // Reached only if the export did not throw.
        FAIL() << "no error";
    } catch (const MorrowlarkError& error) {
        EXPECT_EQ(error.errorDescription(), QStringLiteral("No such file or directory"));
    }
}

TEST(MobileArchiveDocumentTest, WithoutAVersionTheSourceHoldsOnlyItsKindAndEmptyListsStay)
{
    ImportedConversationArchive empty;
    empty.id = QStringLiteral("e");
    empty.title = QStringLiteral("Empty");
    const QJsonObject document =
        QJsonDocument::fromJson(
            MorrowlarkMobileArchiveV1DTO(empty, utc("2024-01-02T03:04:05.999Z"), std::nullopt).encoded())
            .object();
    const QJsonObject manifest = document.value(QStringLiteral("manifest")).toObject();
    EXPECT_EQ(manifest.value(QStringLiteral("source")).toObject(),
              (QJsonObject{{QStringLiteral("kind"), QStringLiteral("morrowlark-desktop")}}));
    // The .999 milliseconds are cut off, not rounded up to the next second.
    EXPECT_EQ(manifest.value(QStringLiteral("exported_at")).toString(), QStringLiteral("2024-01-02T03:04:05Z"));
    // Empty messages and participants read back as empty arrays.
    EXPECT_EQ(document.value(QStringLiteral("messages")).toArray(), QJsonArray());
    EXPECT_EQ(document.value(QStringLiteral("thread")).toObject().value(QStringLiteral("participants")).toArray(),
              QJsonArray());
}
