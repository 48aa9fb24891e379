/*
 * Opens and looks after the library folder, its SQLite database and the ImportedArchives snapshot
 * folder, and hands each read, search, import and deletion to a helper class built over this core
 * or its connection. An owner opening creates the folders and the database file owner-only before
 * SQLite touches them, then sets up and migrates the schema; a read-only opening skips all of
 * that. Snapshots are written in the background by the SnapshotWriter. settleSnapshots() later
 * records in the threads table which of them are in place, matching each by its import time so
 * that a file from an earlier import is not taken for the current one.
 */
#include "Database/ArchiveStoreCore.h"

#include "Database/ArchiveImportBatch.h"
#include "Database/ArchiveImportWriter.h"
#include "Database/ArchiveStoreHelpers.h"
#include "Database/LibraryFileError.h"
#include "Database/LibrarySchema.h"
#include "Database/LibrarySearch.h"
#include "Database/SQLiteDatabase.h"
#include "Database/SQLiteStatement.h"
#include "Database/SnapshotWriter.h"
#include "Database/ThreadDeletion.h"
#include "Database/ThreadDetailReader.h"
#include "Database/ThreadListReader.h"
#include "Utilities/MorrowlarkLog.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using ArchiveStoreHelpers::createOwnerOnlyFolderIfMissing;

namespace {

// Tightens an item the user owns: a folder to 0700, a file to its owner's bits; an item of another user is left
// as it is, since changing it would fail or take access away from its owner.
void makeOwnerOnlyIfOwned(const QString& path)
{
    // Missing items and items owned by another user stop here; the owner check uses the effective
    // user id, the one chmod acts as.
    const QByteArray native = QFile::encodeName(path);
    struct stat status {};
    if (::stat(native.constData(), &status) != 0 || status.st_uid != ::geteuid())
        return;
    // A folder gets exactly rwx for its owner; a file keeps only whichever owner bits it already
    // had, so a 0644 file becomes 0600 and a 0755 one becomes 0700.
    const mode_t mode = S_ISDIR(status.st_mode) ? S_IRWXU : (status.st_mode & (S_IRUSR | S_IWUSR | S_IXUSR));
    // Masking with 07777 takes in the setuid, setgid and sticky bits, so those are cleared too;
    // chmod runs only when the mode differs, and a failure is logged, not thrown.
    if ((status.st_mode & 07777) != mode && ::chmod(native.constData(), mode) != 0)
        qCWarning(MorrowlarkLog::store, "Couldn't make a library item owner-only: %s", std::strerror(errno));
}

// Folders that existed before (an earlier version, the migration, the user) may be open to others.
void prepareOwnerOnlyFolder(const QString& path)
{
    // Only a folder created by this call is made 0700 there; the next call also tightens a folder
    // that already existed.
    createOwnerOnlyFolderIfMissing(path);
    makeOwnerOnlyIfOwned(path);
}

// SQLite creates a database with the umask's permissions and its -wal and -shm with the database's, so the
// file is created owner-only first, whatever the umask.
void prepareOwnerOnlyDatabaseFile(const QString& path)
{
    const QByteArray native = QFile::encodeName(path);
    // O_EXCL creates the file only when it is missing, so an existing database is neither
    // truncated nor touched here, and a failed open is simply passed over.
    const int descriptor = ::open(native.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, S_IRUSR | S_IWUSR);
    if (descriptor >= 0) {
        ::fchmod(descriptor, S_IRUSR | S_IWUSR);
        ::close(descriptor);
    }
    // The empty suffix tightens the database itself, which also covers one that existed before;
    // -wal and -shm are tightened only if they are already there.
    for (const QString& suffix : {QString(), QStringLiteral("-wal"), QStringLiteral("-shm")})
        makeOwnerOnlyIfOwned(path + suffix);
}

} // namespace

// Example: "messages-mac-42-abc" gives "messages-mac-42-", while "messages-mac-42" (no dash after
// the number), "messages-mac--x" (empty number) and "messages-mac-4a-x" give nothing.
std::optional<QString> messagesMacThreadIDSourcePrefix(const QString& archiveID)
{
    const QString head = QStringLiteral("messages-mac-");
    if (!archiveID.startsWith(head))
        return std::nullopt;
    const qsizetype dash = archiveID.indexOf(u'-', head.size());
    if (dash < 0 || dash == head.size())
        return std::nullopt;
    const QString number = archiveID.mid(head.size(), dash - head.size());
    for (const QChar character : number) {
        if (!character.isNumber())
            return std::nullopt;
    }
    return head + number + u'-';
}

ArchiveStoreCore::ArchiveStoreCore(const QString& libraryDirectory, LibraryAccess access)
    : m_libraryDirectory(libraryDirectory.isEmpty() ? defaultLibraryDirectory() : QDir::cleanPath(libraryDirectory)),
      m_access(access)
{
    // Every path comes from the library folder: for "/d/Morrowlark" the database is
    // "/d/Morrowlark/morrowlark.sqlite" and the legacy folder is its sibling "/d/Morrowlarker".
    m_importsDirectory = QDir(m_libraryDirectory).filePath(QStringLiteral("ImportedArchives"));
    m_databasePath = QDir(m_libraryDirectory).filePath(QStringLiteral("morrowlark.sqlite"));
    m_legacyLibraryDirectory = QFileInfo(m_libraryDirectory).dir().filePath(QStringLiteral("Morrowlarker"));
    m_snapshotWriter = std::make_unique<SnapshotWriter>(m_importsDirectory);
    // A read-only opening returns before any of the owner's steps, so it creates nothing and
    // changes no permissions or schema.
    if (access == LibraryAccess::readOnly) {
        m_database = std::make_unique<SQLiteDatabase>(m_databasePath, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX);
        return;
    }
    // These steps run before SQLite opens the file, so the database and its -wal and -shm files
    // start out owner-only.
    prepareOwnerOnlyFolder(m_libraryDirectory);
    prepareOwnerOnlyFolder(m_importsDirectory);
    prepareOwnerOnlyDatabaseFile(m_databasePath);
    m_database = std::make_unique<SQLiteDatabase>(m_databasePath, SQLiteDatabase::libraryFlags);
    // The default 2 MB page cache rereads the indexes of a large library from disk at every import.
    m_database->execute(QStringLiteral("PRAGMA cache_size = -65536; PRAGMA temp_store = MEMORY;"));
    // The schema is created before migrations run, and both happen before the constructor returns,
    // so every later call finds current tables.
    LibrarySchema::initializeSchema(*m_database);
    LibrarySchema::runMigrationsIfNeeded(*m_database);
    LibrarySchema::writeLegacyCleanupTombstonesIfMissing(m_libraryDirectory);
}

ArchiveStoreCore::~ArchiveStoreCore()
{
    // Waits for snapshot writes still running, so that they are recorded while the connection is
    // still open.
    settleSnapshots();
}

QString ArchiveStoreCore::defaultLibraryDirectory()
{
    const QString base = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    // Without a writable data location there is no default folder, and opening fails with a folder
    // error.
    if (base.isEmpty())
        throw LibraryFileError::couldNotCreateFolder(QStringLiteral("Morrowlark"));
    return QDir(base).filePath(QStringLiteral("Morrowlark"));
}

std::optional<QString> ArchiveStoreCore::resolvedArchivePath(const std::optional<QString>& storedPath) const
{
    // An absent path and an empty path both come back as they are.
    if (!storedPath || storedPath->isEmpty())
        return storedPath;
    const QString legacyPrefix = legacyLibraryDirectoryPath() + u'/';
    // Only a path under the legacy folder that no longer exists is looked up again; any other
    // path, including a legacy path still present, comes back unchanged.
    if (!QDir::cleanPath(*storedPath).startsWith(legacyPrefix) || QFileInfo::exists(*storedPath))
        return storedPath;
    const QString name = QFileInfo(*storedPath).fileName();
    // A name of "." or ".." would point at a folder, not a snapshot, so such a path is kept as
    // stored.
    if (name.isEmpty() || name == u"." || name == u"..")
        return storedPath;
    const QString current = QDir(m_importsDirectory).filePath(name);
    // Example: a missing "/d/Morrowlarker/ImportedArchives/a.json" becomes
    // "/d/Morrowlark/ImportedArchives/a.json" if that file exists; otherwise the stored path comes
    // back.
    return QFileInfo::exists(current) ? std::optional<QString>(current) : storedPath;
}
double ArchiveStoreCore::nextImportTime()
{
    // Each value is at least a millisecond past the last one, so two imports in the same
    // millisecond, or after the clock steps back, still differ: with a last value of 100.0 and a
    // clock reading of 99.5 the result is 100.001.
    m_lastImportTime = std::max(secondsSince1970(QDateTime::currentDateTimeUtc()), m_lastImportTime + 0.001);
    return m_lastImportTime;
}

std::exception_ptr ArchiveStoreCore::withLibraryText(std::exception_ptr error) const
{
    try {
        // Rethrowing is the only way to test the type of the exception that an exception_ptr
        // holds.
        std::rethrow_exception(error);
    } catch (const SQLiteDatabaseError& failure) {
        // Only a disk-full SQLite error is replaced; every other error, SQLite or not, falls
        // through and is returned unchanged.
        if (failure.isDiskFull())
            return std::make_exception_ptr(LibraryFileError::diskFull(m_libraryDirectory));
    } catch (...) {
    }
    return error;
}

void ArchiveStoreCore::settleSnapshots()
{
    // The wait comes before the list is taken, so writes still running are included in it.
    m_snapshotWriter->waitUntilIdle();
    const QList<SnapshotWriter::Written> written = m_snapshotWriter->takeWritten();
    if (written.isEmpty())
        return;
    try {
        // All the updates share one immediate transaction, which takes the write lock at the
        // start, so the whole batch is recorded together or not at all.
        LibrarySchema::inImmediateTransaction(*m_database, [&] {
            // A conversation imported again since has another import time and keeps waiting for its own snapshot.
            SQLiteStatement record(*m_database, QStringLiteral("UPDATE threads SET snapshot_imported_at = ?2 "
                                                               "WHERE id = ?1 AND imported_at = ?2;"));
            for (const SnapshotWriter::Written& snapshot : written) {
                // The one prepared statement is reset and rebound for each snapshot instead of
                // being prepared again.
                record.reset();
                record.bindText(1, snapshot.threadID);
                record.bindDouble(2, snapshot.importedAt);
                record.stepDone();
            }
        });
    } catch (const SQLiteDatabaseError& error) {
        // Unrecorded snapshots are only passed over: the rows stand in for them.
        qCWarning(MorrowlarkLog::store, "Couldn't record which snapshots are in place: %s",
                  qUtf8Printable(error.errorDescription()));
    }
}

void ArchiveStoreCore::finishBulkImport()
{
    // Settling first puts the snapshot updates into the log before the checkpoint below.
    settleSnapshots();
    try {
        // TRUNCATE copies the write-ahead log into the database and cuts the log file to zero
        // bytes; a failure is only logged and does not fail the run.
        m_database->execute(QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE);"));
    } catch (const SQLiteDatabaseError& error) {
        qCWarning(MorrowlarkLog::store, "Couldn't checkpoint the library after an import: %s",
                  qUtf8Printable(error.errorDescription()));
    }
}

std::optional<QString> ArchiveStoreCore::currentSnapshotPath(const QString& threadID)
{
    SQLiteStatement statement(
        *m_database,
        QStringLiteral("SELECT raw_archive_path, imported_at, snapshot_imported_at FROM threads WHERE id = ?1;"));
    statement.bindText(1, threadID);
    // No row for the id means there is no snapshot to give.
    if (!statement.step())
        return std::nullopt;
    // Conversations stored before snapshots were recorded have none, and their snapshot is taken as it is.
    if (!statement.isNull(2) && statement.real(2) != statement.real(1))
        return std::nullopt;
    // The stored path goes through resolvedArchivePath, so a snapshot recorded under the legacy
    // folder name is still found.
    return resolvedArchivePath(statement.optionalText(0));
}

void ArchiveStoreCore::removeUnnamedSnapshots()
{
    // A file that no conversation names yet may be the snapshot the owner is about to rename into place.
    if (m_access != LibraryAccess::owner)
        return;
    // Background writes finish first, so a file that is being written is not listed as unnamed.
    m_snapshotWriter->waitUntilIdle();
    try {
        // Listed before the rows are read: a file renamed into place after its rows were committed is then named.
        const QFileInfoList entries =
            QDir(m_importsDirectory).entryInfoList(QDir::Files | QDir::Hidden | QDir::System | QDir::NoSymLinks);
        // Only file names are compared, not full paths, so a row that still holds a legacy-folder
        // path keeps the file of that name in ImportedArchives.
        QSet<QString> named;
        SQLiteStatement paths(*m_database, QStringLiteral("SELECT raw_archive_path FROM threads;"));
        while (paths.step()) {
            if (!paths.isNull(0))
                named.insert(QFileInfo(paths.text(0)).fileName());
        }
        qsizetype removed = 0;
        // A file whose removal fails is skipped and not counted; folders and symbolic links are
        // left out of the listing.
        for (const QFileInfo& entry : entries) {
            if (!named.contains(entry.fileName()) && QFile::remove(entry.filePath()))
                ++removed;
        }
        if (removed > 0)
            qCInfo(MorrowlarkLog::store, "Removed %lld snapshot files that no conversation names.",
                   static_cast<long long>(removed));
    } catch (const SQLiteDatabaseError& error) {
        qCWarning(MorrowlarkLog::store, "Couldn't look for snapshots that no conversation names: %s",
                  qUtf8Printable(error.errorDescription()));
    }
}

// MARK: Forwards

QList<ThreadSummary> ArchiveStoreCore::loadThreadSummaries(const LibraryFilters& filters)
{
    // Each forward builds a short-lived reader, writer or search over this core or its connection
    // and returns that helper's result as it is.
    return ThreadListReader(*this).loadThreadSummaries(filters);
}

QList<ParticipantRecord> ArchiveStoreCore::loadParticipantOptions()
{
    return ThreadListReader(*this).loadParticipantOptions();
}

std::optional<ThreadSummary> ArchiveStoreCore::loadThreadSummary(const QString& id)
{
    return ThreadListReader(*this).loadThreadSummary(id);
}

std::optional<ThreadDetail> ArchiveStoreCore::loadThreadDetail(const QString& id)
{
    ThreadListReader list(*this);
    return ThreadDetailReader(*m_database).loadThreadDetail(list, id);
}

std::optional<ThreadDetail> ArchiveStoreCore::loadMergedThreadDetail(const QString& id, const QString& title,
                                                                     const QList<QString>& threadIDs)
{
    ThreadListReader list(*this);
    return ThreadDetailReader(*m_database).loadMergedThreadDetail(list, id, title, threadIDs);
}

QList<ThreadSearchResult> ArchiveStoreCore::searchInThread(const QString& threadID, const QString& query,
                                                           const std::atomic_bool* cancelFlag)
{
    return LibrarySearch(*m_database).searchInThread(threadID, query, cancelFlag);
}

QList<LibrarySearchResult> ArchiveStoreCore::searchLibrary(const QString& query, const std::atomic_bool* cancelFlag)
{
    return LibrarySearch(*m_database).searchLibrary(query, cancelFlag);
}

QString ArchiveStoreCore::importArchive(const ParsedArchivePayload& payload)
{
    return ArchiveImportWriter(*this).importArchive(payload);
}

QList<BatchImportOutcome> ArchiveStoreCore::importArchives(const QList<ParsedArchivePayload>& payloads)
{
    return ArchiveImportBatch::importAll(*this, payloads);
}

QList<BatchImportOutcome> ArchiveStoreCore::importArchives(const QList<ParsedArchivePayload>& payloads,
                                                           const QList<PreparedArchiveImport>& prepared)
{
    // Unlike the overload above, this one passes the already prepared imports along with default
    // ArchiveImportBatch limits.
    return ArchiveImportBatch::importAll(*this, payloads, prepared, ArchiveImportBatch::Limits());
}

void ArchiveStoreCore::deleteThread(const QString& threadID)
{
    ThreadDeletion(*this).deleteThread(threadID);
}

void ArchiveStoreCore::deleteAllData()
{
    ThreadDeletion(*this).deleteAllData();
}

std::optional<QString> ArchiveStoreCore::ftsExpression(const QString& text)
{
    return LibrarySearch::ftsExpression(text);
}

QString ArchiveStoreCore::snippet(const QString& text, const QString& query)
{
    return LibrarySearch::snippet(text, query);
}

QString ArchiveStoreCore::normalizedText(const QString& text)
{
    return LibrarySearch::normalizedText(text);
}
