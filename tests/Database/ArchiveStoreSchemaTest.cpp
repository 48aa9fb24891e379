/*
 * Tests what opening a library folder does. A new folder gets the version 5 schema, tombstone
 * files and owner-only permissions. Stray snapshot files are removed, while a read-only opening
 * leaves the folder untouched. Version 3 and version 4 databases are migrated. The full-text index
 * is rebuilt when its rowid marker is missing or its table is incomplete. Most tests create a
 * store inside a scope, alter the database or folder once it closes, then open the same folder
 * again to see what opening changed.
 */
#include "Database/ArchiveStore.h"
#include "Database/ArchiveStoreCore.h"
#include "Database/LibrarySchema.h"
#include "Database/SQLiteStatement.h"
#include "StoreTestSupport.h"
#include "TestMessages.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <sys/stat.h>

using StoreTestSupport::column;
using StoreTestSupport::scalar;

using TestMessages::Message;

namespace {

// Names a folder inside the temporary directory without creating it. Tests rely on the store to
// create it.
QString libraryIn(const QTemporaryDir& folder)
{
    return QDir(folder.path()).filePath(QStringLiteral("Morrowlark"));
}

// Every full-text row must carry its message's rowid and text.
qint64 mismatchedFTSRows(SQLiteDatabase& database)
{
    return scalar(database,
                  QStringLiteral("SELECT (SELECT COUNT(*) FROM message_fts f LEFT JOIN messages m ON m.rowid = f.rowid "
                                 "WHERE m.id IS NULL OR m.id <> f.message_id) + "
                                 "(SELECT COUNT(*) FROM messages) - (SELECT COUNT(*) FROM message_fts);"));
}

// One conversation "a" with one message, "hello".
void importHello(ArchiveStoreCore& store)
{
    store.importArchive(StoreTestSupport::payload(QStringLiteral("a"), QStringLiteral("A"),
                                                  {Message("1").body("hello").atSeconds(100)}));
}

} // namespace

// A fresh folder gets the current schema. A second opening rewrites neither the schema nor an
// existing tombstone.
TEST(ArchiveStoreSchemaTest, NewFolderGetsSchemaVersionAndTombstones)
{
    QTemporaryDir folder;
    const QString library = libraryIn(folder);
    {
        ArchiveStoreCore store(library);
        EXPECT_TRUE(QFileInfo(store.importsDirectoryPath()).isDir());
        // `0x0077` covers Qt's group and other permission bits, so only the owner may have access.
        EXPECT_EQ(QFileInfo(library).permissions() & 0x0077, 0) << "the library folder is owner-only";
        SQLiteDatabase& database = store.database();
        EXPECT_EQ(scalar(database, QStringLiteral("PRAGMA user_version;")), 5);
        const QList<QString> tables = column(
            database, QStringLiteral("SELECT name FROM sqlite_master WHERE type IN ('table', 'index') ORDER BY name;"));
        // Tables and indexes are listed together because `sqlite_master` holds both.
        for (const char* name :
             {"threads", "participants", "thread_participants", "attachments", "messages", "message_attachments",
              "message_reactions", "message_fts", "idx_messages_thread_timestamp", "idx_messages_timestamp",
              "idx_message_attachments_attachment", "idx_message_reactions_thread"})
            EXPECT_TRUE(tables.contains(QString::fromLatin1(name))) << name;
        EXPECT_TRUE(LibrarySchema::hasFTSRowIDMarker(database));
    }
    // Three tombstones are written, each with the same fixed content.
    for (const char* tag : {"v1", "v2", "v3"}) {
        QFile tombstone(
            QDir(library).filePath(QStringLiteral(".duplicate-message-cleanup-%1-complete").arg(QLatin1String(tag))));
        ASSERT_TRUE(tombstone.open(QIODevice::ReadOnly)) << tag;
        EXPECT_EQ(tombstone.readAll(), "superseded_by=pragma_user_version\n");
    }
    // An existing tombstone is left as it is, and a second opening changes nothing.
    QFile edited(QDir(library).filePath(QStringLiteral(".duplicate-message-cleanup-v2-complete")));
    ASSERT_TRUE(edited.open(QIODevice::WriteOnly));
    edited.write("mine");
    edited.close();
    ArchiveStoreCore reopened(library);
    EXPECT_EQ(StoreTestSupport::readFile(edited.fileName()), "mine");
    EXPECT_EQ(scalar(reopened.database(), QStringLiteral("PRAGMA user_version;")), 5);
}

// Opening deletes snapshot files that no conversation names, including half-written ones. Folders
// are left in place.
TEST(ArchiveStoreSchemaTest, OpeningRemovesSnapshotsThatNoConversationNames)
{
    QTemporaryDir folder;
    const QString library = libraryIn(folder);
    QString imports;
    {
        ArchiveStoreCore store(library);
        imports = store.importsDirectoryPath();
        store.importArchive(StoreTestSupport::payload(QStringLiteral("kept"), QStringLiteral("Kept"),
                                                      {Message("1").body("hi").atSeconds(10)}));
    }
    // What a replaced conversation of an earlier version left, and a write a crash interrupted.
    for (const char* name : {"replaced.json", "kept.json.Ab12Cd"}) {
        QFile stray(QDir(imports).filePath(QLatin1String(name)));
        ASSERT_TRUE(stray.open(QIODevice::WriteOnly));
        stray.write("old message text");
    }
    ASSERT_TRUE(QDir(imports).mkdir(QStringLiteral("a folder")));

    ArchiveStore store(library);
    // Waiting for an empty job lets the store finish opening before the folder is listed.
    store.run([](ArchiveStoreCore&) {}).waitForFinished();
    // Hidden entries are included, so nothing else, such as a dot-file, was left or created.
    EXPECT_EQ(QDir(imports).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name),
              (QStringList{QStringLiteral("a folder"), QStringLiteral("kept.json")}));
}

// A read-only opening must read the library and change nothing in its folder, not even its stray
// files or missing tombstones.
TEST(ArchiveStoreSchemaTest, AReadOnlyOpeningReadsTheLibraryAndChangesNothingInItsFolder)
{
    QTemporaryDir folder;
    const QString library = libraryIn(folder);
    // A read-only opening of a folder that does not exist throws and creates nothing.
    EXPECT_ANY_THROW(ArchiveStore(library, LibraryAccess::readOnly));
    EXPECT_FALSE(QFileInfo::exists(library));

    QString imports;
    {
        ArchiveStoreCore store(library);
        imports = store.importsDirectoryPath();
        importHello(store);
    }
    // The owner's snapshot on its way into place, and a tombstone the owner's opening would write again.
    QFile inFlight(QDir(imports).filePath(QStringLiteral("a.json.Zx81Qp")));
    ASSERT_TRUE(inFlight.open(QIODevice::WriteOnly));
    inFlight.close();
    // A missing tombstone, which a writable opening would write again.
    ASSERT_TRUE(QFile::remove(QDir(library).filePath(QStringLiteral(".duplicate-message-cleanup-v1-complete"))));
    // SQLite's own companions of the database are left out: every reader of a WAL database shares them.
    const auto listing = [&library] {
        QStringList names;
        QDirIterator entries(library, QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot,
                             QDirIterator::Subdirectories);
        while (entries.hasNext()) {
            const QString name = entries.next();
            if (!name.endsWith(QStringLiteral("-wal")) && !name.endsWith(QStringLiteral("-shm")))
                names.append(name + u' ' + QString::number(QFileInfo(name).lastModified().toMSecsSinceEpoch()));
        }
        names.sort();
        return names;
    };
    const QStringList before = listing();
    {
        ArchiveStore reader(library, LibraryAccess::readOnly);
        const QList<ThreadSummary> threads = reader.loadThreadSummaries(LibraryFilters()).result();
        ASSERT_EQ(threads.size(), 1);
        EXPECT_EQ(threads.first().id, QStringLiteral("a"));
    }
    // Same names and same times: the read-only opening neither deleted, created nor modified
    // anything.
    EXPECT_EQ(listing(), before);
}

// Existing folders readable by everyone are tightened to 0700, and new files are created 0600
// despite a permissive umask.
TEST(ArchiveStoreSchemaTest, ExistingOpenFoldersBecomeOwnerOnlyAndFilesAreCreatedOwnerOnly)
{
    QTemporaryDir folder;
    const QString library = libraryIn(folder);
    const QString imports = QDir(library).filePath(QStringLiteral("ImportedArchives"));
    ASSERT_TRUE(QDir().mkpath(imports));
    // 0755, the mode the store must tighten.
    const mode_t readableByAll = S_IRWXU | S_IRGRP | S_IXGRP | S_IROTH | S_IXOTH;
    ASSERT_EQ(::chmod(QFile::encodeName(library).constData(), readableByAll), 0);
    ASSERT_EQ(::chmod(QFile::encodeName(imports).constData(), readableByAll), 0);
    // This umask masks only group and other write, so files would otherwise be created group- and
    // world-readable.
    const mode_t previousMask = ::umask(S_IWGRP | S_IWOTH);

    // Returns the permission bits, or 07777 when `stat` fails, which matches no expected mode.
    const auto mode = [](const QString& path) {
        struct stat status {};
        return ::stat(QFile::encodeName(path).constData(), &status) == 0 ? status.st_mode & 07777 : 07777;
    };
    {
        ArchiveStoreCore store(library);
        importHello(store);
        EXPECT_EQ(mode(library), 0700u);
        EXPECT_EQ(mode(imports), 0700u);
        // The database and its WAL and shared-memory companions are all owner-only.
        for (const QString& suffix : {QString(), QStringLiteral("-wal"), QStringLiteral("-shm")})
            EXPECT_EQ(mode(store.databasePath() + suffix), 0600u) << suffix.toStdString();
        EXPECT_EQ(mode(QDir(imports).filePath(QStringLiteral("a.json"))), 0600u);
        EXPECT_EQ(mode(QDir(library).filePath(QStringLiteral(".duplicate-message-cleanup-v1-complete"))), 0600u);
    }
    ::umask(previousMask);
}

// A version 3 database from a fixture is cleaned of duplicate and empty data once, then taken
// through every later migration.
TEST(ArchiveStoreSchemaTest, VersionThreeLibraryIsCleanedOnce)
{
    QTemporaryDir folder;
    const QString library = libraryIn(folder);
    QDir().mkpath(library);
    // Written straight to the store's database file before any store opens the folder.
    StoreTestSupport::runScript(
        QDir(library).filePath(QStringLiteral("morrowlark.sqlite")),
        QString::fromUtf8(TestSupport::readFixture(QStringLiteral("library/version3-library.sql"))));

    ArchiveStoreCore store(library);
    SQLiteDatabase& database = store.database();
    EXPECT_EQ(scalar(database, QStringLiteral("PRAGMA user_version;")), 5);
    // Three messages remain across t1 and t2.
    EXPECT_EQ(column(database, QStringLiteral("SELECT id FROM messages ORDER BY id;")),
              (QList<QString>{QStringLiteral("t1::message::m2"), QStringLiteral("t1::message::m3"),
                              QStringLiteral("t2::message::m1")}));
    // The conversation without messages went, with its participant; the dropped copy took its attachment along.
    EXPECT_EQ(column(database, QStringLiteral("SELECT id FROM threads ORDER BY id;")),
              (QList<QString>{QStringLiteral("t1"), QStringLiteral("t2")}));
    EXPECT_EQ(scalar(database, QStringLiteral("SELECT COUNT(*) FROM participants WHERE id LIKE 't3%';")), 0);
    EXPECT_EQ(scalar(database, QStringLiteral("SELECT COUNT(*) FROM attachments;")), 0);
    EXPECT_EQ(scalar(database, QStringLiteral("SELECT COUNT(*) FROM message_reactions;")), 0);
    // t1's summary columns after cleanup: two messages and no attachments, with jsonArchive as its
    // source kind.
    SQLiteStatement counts(
        database,
        QStringLiteral(
            "SELECT start_date, end_date, message_count, attachment_count, has_attachments, import_source_kind "
            "FROM threads WHERE id = 't1';"));
    ASSERT_TRUE(counts.step());
    EXPECT_EQ(counts.real(0), 200);
    EXPECT_EQ(counts.real(1), 300);
    EXPECT_EQ(counts.int64(2), 2);
    EXPECT_EQ(counts.int64(3), 0);
    EXPECT_EQ(counts.int64(4), 0);
    EXPECT_EQ(counts.text(5), u"jsonArchive");
    // The rebuilt full-text index matches the remaining messages row for row.
    EXPECT_EQ(mismatchedFTSRows(database), 0);
    EXPECT_TRUE(LibrarySchema::hasFTSRowIDMarker(database));
    // Every later step ran on it as well.
    EXPECT_EQ(scalar(database, QStringLiteral("SELECT COUNT(*) FROM sqlite_master WHERE name = "
                                              "'idx_messages_timestamp';")),
              1);
    EXPECT_EQ(scalar(database, QStringLiteral("SELECT COUNT(*) FROM pragma_table_info('threads') WHERE name = "
                                              "'snapshot_imported_at';")),
              1);
}

// A version 4 library gets the timestamp index back and keeps its messages.
TEST(ArchiveStoreSchemaTest, VersionFourLibraryGainsTheTimeIndexAndKeepsItsRows)
{
    QTemporaryDir folder;
    const QString library = libraryIn(folder);
    {
        ArchiveStoreCore store(library);
        importHello(store);
        // Dropping the index and setting the version back makes this folder look like a version 4
        // library.
        store.database().execute(QStringLiteral("DROP INDEX idx_messages_timestamp; PRAGMA user_version = 4;"));
    }
    ArchiveStoreCore store(library);
    SQLiteDatabase& database = store.database();
    EXPECT_EQ(scalar(database, QStringLiteral("PRAGMA user_version;")), 5);
    EXPECT_EQ(scalar(database, QStringLiteral("SELECT COUNT(*) FROM sqlite_master WHERE name = "
                                              "'idx_messages_timestamp' AND sql LIKE '%messages(timestamp)%';")),
              1);
    EXPECT_EQ(column(database, QStringLiteral("SELECT id FROM messages;")),
              QList<QString>{QStringLiteral("a::message::1")});
    // A prefix search still finds "hello", so the index survived the migration.
    EXPECT_EQ(store.searchLibrary(QStringLiteral("hel")).size(), 1);
}

// Index rows whose rowids differ from their messages' are rebuilt when the marker is missing. Once
// the marker exists, later openings leave the index alone.
TEST(ArchiveStoreSchemaTest, LibraryWithoutRowIDMarkerGetsItsIndexRebuiltOnce)
{
    QTemporaryDir folder;
    const QString library = libraryIn(folder);
    {
        ArchiveStoreCore store(library);
        store.importArchive(StoreTestSupport::payload(
            QStringLiteral("a"), QStringLiteral("A"),
            {Message("1").body("hello").atSeconds(10), Message("2").body("world").atSeconds(20)}));
        // Another version's writer: full-text rows with rowids of their own, and no marker.
        store.database().execute(QStringLiteral(
            "DELETE FROM message_fts; DELETE FROM morrowlark_store_markers;"
            "INSERT INTO message_fts (rowid, body_text, sender_display_name, message_id, thread_id, message_timestamp) "
            "SELECT rowid + 1000, body_text, sender_display_name, id, thread_id, timestamp FROM messages;"));
        // Confirms the index is mismatched before reopening, so the next check shows a repair.
        EXPECT_NE(mismatchedFTSRows(store.database()), 0);
    }
    ArchiveStoreCore store(library);
    EXPECT_EQ(mismatchedFTSRows(store.database()), 0);
    EXPECT_TRUE(LibrarySchema::hasFTSRowIDMarker(store.database()));
    // With the marker present, opening leaves the full-text rows as they are.
    store.database().execute(
        QStringLiteral("UPDATE message_fts SET body_text = 'kept' WHERE message_id = 'a::message::1';"));
    ArchiveStoreCore again(library);
    EXPECT_EQ(
        StoreTestSupport::textScalar(
            again.database(), QStringLiteral("SELECT body_text FROM message_fts WHERE message_id = 'a::message::1';")),
        u"kept");
}

// A full-text table with only two of its columns is dropped, recreated with five and filled from
// the messages.
TEST(ArchiveStoreSchemaTest, IncompleteFullTextTableIsRecreatedAndFilled)
{
    QTemporaryDir folder;
    const QString library = libraryIn(folder);
    {
        ArchiveStoreCore store(library);
        importHello(store);
        store.database().execute(QStringLiteral(
            "DROP TABLE message_fts; CREATE VIRTUAL TABLE message_fts USING fts5(body_text, message_id UNINDEXED);"));
    }
    ArchiveStoreCore store(library);
    EXPECT_EQ(LibrarySchema::tableColumns(store.database(), QStringLiteral("message_fts")).size(), 5);
    EXPECT_EQ(mismatchedFTSRows(store.database()), 0);
    // The recreated index finds the stored "hello".
    EXPECT_EQ(
        scalar(store.database(), QStringLiteral("SELECT COUNT(*) FROM message_fts WHERE message_fts MATCH 'hello';")),
        1);
}

// Snapshot paths under the "Morrowlarker" folder resolve to the current imports folder, but only
// when a file of that name exists there.
TEST(ArchiveStorePathsTest, SnapshotPathsUnderTheEarlierFolderNameAreFoundByFileName)
{
    QTemporaryDir folder;
    ArchiveStoreCore store(libraryIn(folder));
    // Creates the file that the legacy path should resolve to.
    const QString moved = QDir(store.importsDirectoryPath()).filePath(QStringLiteral("chat.json"));
    QFile file(moved);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    const QString legacy = QDir(folder.path()).filePath(QStringLiteral("Morrowlarker/ImportedArchives/chat.json"));
    const QString legacyMissing =
        QDir(folder.path()).filePath(QStringLiteral("Morrowlarker/ImportedArchives/gone.json"));
    const QString elsewhere = QDir(folder.path()).filePath(QStringLiteral("Other/chat.json"));

    EXPECT_EQ(store.resolvedArchivePath(legacy), moved);
    // No such file exists under the current imports folder, so the path is returned unchanged.
    EXPECT_EQ(store.resolvedArchivePath(legacyMissing), legacyMissing);
    // A path outside the earlier folder name is returned unchanged even though the file name
    // matches.
    EXPECT_EQ(store.resolvedArchivePath(elsewhere), elsewhere);
    // No path in gives no path out.
    EXPECT_EQ(store.resolvedArchivePath(std::nullopt), std::nullopt);
}
