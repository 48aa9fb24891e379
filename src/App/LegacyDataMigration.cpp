/*
 * Renames on-disk data and settings from the application's earlier name, at most once per settings
 * store. runIfNeeded checks completedKey and moves the legacy data folder into place only when the
 * current one is absent. Inside the moved folder, renameSQLiteFileIfNeeded checkpoints the legacy
 * database, sets aside stray companion files under the current name and renames the database with
 * its companions as a group, undoing the renames if one fails. The settings keys are then
 * rewritten to the new prefix, and the completed flag is written whatever the steps achieved.
 * folderToMoveIntoPlace reports in advance whether a run would move the folder.
 */
#include "App/LegacyDataMigration.h"

#include "Utilities/MorrowlarkLog.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QStandardPaths>
#include <sqlite3.h>

namespace {

const QString legacyDatabaseName = QStringLiteral("morrowlarker.sqlite");
const QString currentDatabaseName = QStringLiteral("morrowlark.sqlite");
const QStringList companionSuffixes{QStringLiteral("-wal"), QStringLiteral("-shm")};

// QFileInfo::exists follows symlinks, so a dangling link reports false; isSymLink makes a broken
// link still count as occupying the name.
bool existsAt(const QString& path)
{
    return QFileInfo::exists(path) || QFileInfo(path).isSymLink();
}

// Folds the legacy database's write-ahead log into the main file, so the file alone holds every committed row.
void checkpoint(const QString& databasePath)
{
    sqlite3* handle = nullptr;
    // The connection is opened for writing because checkpointing rewrites the main file and
    // truncates the log.
    if (sqlite3_open_v2(databasePath.toUtf8().constData(), &handle, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK) {
        // Waits up to 5000 ms for another connection's lock before the checkpoint gives up.
        sqlite3_busy_timeout(handle, 5000);
        if (sqlite3_exec(handle, "PRAGMA wal_checkpoint(TRUNCATE);", nullptr, nullptr, nullptr) != SQLITE_OK)
            qCWarning(MorrowlarkLog::migration, "Couldn't checkpoint legacy database: %s", sqlite3_errmsg(handle));
    }
    // Called on every path: SQLite requires releasing a handle even when opening failed, and
    // closing a null handle does nothing.
    sqlite3_close(handle);
}

// A "-wal" or "-shm" without its database would be taken for the moved database's own, so it goes aside.
void moveStaleCompanionsAside(const QDir& folder)
{
    // One 14-digit UTC stamp is shared by both companions, so files set aside in one run carry the
    // same suffix.
    const QString stamp = QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMddHHmmss"));
    for (const QString& suffix : companionSuffixes) {
        const QString path = folder.filePath(currentDatabaseName + suffix);
        // When the rename fails the file is deleted, so that it cannot be paired with the renamed
        // database.
        if (existsAt(path) && !QFile::rename(path, path + QStringLiteral(".stale-") + stamp))
            QFile::remove(path);
    }
}

} // namespace

namespace LegacyDataMigration {

void runIfNeeded(QSettings& defaults)
{
    runIfNeeded(defaults, QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation));
}

void runIfNeeded(QSettings& defaults, const QString& dataLocation)
{
    // Once the flag is set, a run touches nothing on disk or in settings.
    if (defaults.value(completedKey, false).toBool())
        return;
    bool moved = !dataLocation.isEmpty() && migrateApplicationSupportFolder(dataLocation);
    // The key migration sits left of || so it runs even when the folder already moved.
    moved = migrateUserDefaultsKeys(defaults) || moved;
    // The flag is written even when a step failed, so a failed move is not retried on later
    // launches.
    defaults.setValue(completedKey, true);
    defaults.sync();
    // A new account has nothing to move, and a line on every first launch would only mislead.
    if (moved)
        qCInfo(MorrowlarkLog::migration, "Legacy Morrowlarker → Morrowlark migration complete.");
}

QString folderToMoveIntoPlace(QSettings& defaults, const QString& dataLocation)
{
    // Mirrors the checks in runIfNeeded and migrateApplicationSupportFolder without changing
    // anything.
    if (dataLocation.isEmpty() || defaults.value(completedKey, false).toBool())
        return QString();
    const QDir base(dataLocation);
    const QString legacyFolder = base.filePath(QStringLiteral("Morrowlarker"));
    if (!existsAt(legacyFolder) || existsAt(base.filePath(QStringLiteral("Morrowlark"))))
        return QString();
    return legacyFolder;
}

bool migrateApplicationSupportFolder(const QString& dataLocation)
{
    const QDir base(dataLocation);
    const QString legacyFolder = base.filePath(QStringLiteral("Morrowlarker"));
    const QString currentFolder = base.filePath(QStringLiteral("Morrowlark"));
    if (!existsAt(legacyFolder))
        return false;
    if (existsAt(currentFolder)) {
        qCCritical(MorrowlarkLog::migration,
                   "Both Morrowlarker and Morrowlark folders exist; leaving the legacy folder in place.");
        return false;
    }
    if (!QDir().rename(legacyFolder, currentFolder)) {
        qCCritical(MorrowlarkLog::migration, "Couldn't move legacy Application Support folder: %s",
                   "the folder could not be renamed");
        return false;
    }
    qCInfo(MorrowlarkLog::migration, "Moved legacy Application Support folder to Morrowlark/");
    // The folder counts as moved even if the database rename inside it fails; that step only logs.
    renameSQLiteFileIfNeeded(currentFolder);
    return true;
}

void renameSQLiteFileIfNeeded(const QString& folderPath)
{
    const QDir folder(folderPath);
    const QString legacyPath = folder.filePath(legacyDatabaseName);
    const QString currentPath = folder.filePath(currentDatabaseName);
    // An existing current database wins, and the legacy file is left untouched.
    if (!existsAt(legacyPath) || existsAt(currentPath))
        return;
    checkpoint(legacyPath);
    moveStaleCompanionsAside(folder);

    // The database and its companions move as one group: a part left behind would lose committed rows.
    QList<QPair<QString, QString>> moved;
    // Renames back in reverse order, restoring the database last.
    const auto undo = [&moved] {
        for (auto it = moved.crbegin(); it != moved.crend(); ++it)
            QFile::rename(it->second, it->first);
    };
    if (!QFile::rename(legacyPath, currentPath)) {
        qCCritical(MorrowlarkLog::migration, "Couldn't rename legacy database: %s", "the file could not be renamed");
        return;
    }
    moved.append({legacyPath, currentPath});
    for (const QString& suffix : companionSuffixes) {
        const QString from = legacyPath + suffix;
        const QString to = currentPath + suffix;
        // A companion may be absent, for example when no log file exists, and is then simply
        // skipped.
        if (!existsAt(from))
            continue;
        if (!QFile::rename(from, to)) {
            undo();
            qCCritical(MorrowlarkLog::migration, "Couldn't rename legacy database: %s",
                       "a companion file could not be renamed");
            return;
        }
        moved.append({from, to});
    }
    qCInfo(MorrowlarkLog::migration, "Renamed legacy sqlite database to morrowlark.sqlite");
}

bool migrateUserDefaultsKeys(QSettings& defaults)
{
    const QString legacyPrefix = QStringLiteral("morrowlarker.");
    const QString currentPrefix = QStringLiteral("morrowlark.");
    bool moved = false;
    for (const QString& key : defaults.allKeys()) {
        if (!key.startsWith(legacyPrefix))
            continue;
        // For example, "morrowlarker.foo" becomes "morrowlark.foo".
        const QString newKey = currentPrefix + key.mid(legacyPrefix.size());
        // A value already stored under the new key wins, but the legacy key is removed either way.
        // Only an actual copy counts as moved.
        if (!defaults.contains(newKey)) {
            defaults.setValue(newKey, defaults.value(key));
            moved = true;
        }
        defaults.remove(key);
    }
    return moved;
}

} // namespace LegacyDataMigration
