/*
 * Opens the conversation library on a thread pool and prepares the text for a failure dialog.
 * openNow runs the legacy migration first, so the data sits under the current name. It then
 * resolves the library folder, moves any lock the caller already holds into that folder, and
 * constructs the ArchiveStore. Every exception, from migration, lock or store, ends in an Outcome
 * with no store and an error description, so callers check the outcome rather than catch.
 */
#include "App/LibraryOpener.h"

#include "App/LegacyDataMigration.h"
#include "Database/ArchiveStoreCore.h"
#include "Database/LibraryFileError.h"
#include "Platform/LibraryLock.h"
#include "Utilities/MainThreadFuture.h"
#include "Utilities/MorrowlarkError.h"
#include "Utilities/MorrowlarkLog.h"

#include <QDir>
#include <QSettings>
#include <QStandardPaths>
#include <QThreadPool>

namespace {

// "~" stands for the home folder, as the user would type it.
QString shortenedHomePath(const QString& path)
{
    // The check requires a '/' after the home path, so with home "/home/u", "/home/u2" stays
    // unchanged. A home of "/" is skipped because every absolute path would match it.
    const QString home = QDir::homePath();
    if (!home.isEmpty() && home != QStringLiteral("/") && (path == home || path.startsWith(home + QLatin1Char('/'))))
        return QStringLiteral("~") + path.mid(home.size());
    return path;
}

QString dataFolder(const QString& dataLocation)
{
    // An empty location means the platform's generic data folder, the same one the single-argument
    // runIfNeeded uses.
    return dataLocation.isEmpty() ? QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation)
                                  : dataLocation;
}

} // namespace

QFuture<LibraryOpener::Outcome> LibraryOpener::open(const QString& dataLocation, QThreadPool* pool, LibraryLock* lock)
{
    // dataLocation is copied into the task; the lock is shared by pointer and must outlive the
    // task.
    return runOnPool([dataLocation, lock] { return openNow(dataLocation, lock); }, 0, pool);
}

LibraryOpener::Outcome LibraryOpener::openNow(const QString& dataLocation, LibraryLock* lock)
{
    Outcome outcome;
    try {
        {
            // The settings object is scoped to the migration and gone before the lock and store
            // are touched.
            QSettings defaults;
            LegacyDataMigration::runIfNeeded(defaults, dataFolder(dataLocation));
        }
        const QString folder = dataLocation.isEmpty() ? ArchiveStoreCore::defaultLibraryDirectory()
                                                      : QDir(dataLocation).filePath(QStringLiteral("Morrowlark"));
        // A lock that was never taken is left alone, and the store opens without one.
        if (lock && lock->isTaken()) {
            switch (lock->settleInto(folder)) {
            case LibraryLock::Result::taken:
                break;
            case LibraryLock::Result::heldElsewhere:
                throw LibraryFileError(
                    QStringLiteral("Another Morrowlark process has the library in “%1” open.").arg(folder));
            case LibraryLock::Result::noFolder:
                throw LibraryFileError::couldNotCreateFolder(folder);
            case LibraryLock::Result::unusable:
                throw LibraryFileError(lock->failureDescription());
            }
        }
        outcome.store = std::make_shared<ArchiveStore>(folder);
    } catch (...) {
        // Clears any partly set store so a failed outcome never carries one.
        outcome.store.reset();
        outcome.errorDescription = describeError(std::current_exception());
        qCCritical(MorrowlarkLog::app, "ArchiveStore init failed: %s", qUtf8Printable(outcome.errorDescription));
    }
    return outcome;
}

QString LibraryOpener::folderMovingIntoPlace(const QString& dataLocation)
{
    QSettings defaults;
    return LegacyDataMigration::folderToMoveIntoPlace(defaults, dataFolder(dataLocation));
}

QString LibraryOpener::failureTitle()
{
    return QStringLiteral("Morrowlark couldn\u2019t open your library.");
}

QString LibraryOpener::failureInformativeText(const QString& errorDescription)
{
    QString folder = libraryFolderToReveal();
    // When finding the default folder threw, a typical location is shown instead of an empty path.
    if (folder.isEmpty())
        folder = QStringLiteral("~/.local/share/Morrowlark");
    return errorDescription + QStringLiteral("\n\nYour conversations are stored in ") + shortenedHomePath(folder) +
           QStringLiteral(". You can open that folder to inspect it, then try launching Morrowlark again.");
}

QString LibraryOpener::libraryFolderToReveal()
{
    // Any failure to resolve the folder yields an empty string, which callers treat as having no
    // folder to show.
    try {
        return ArchiveStoreCore::defaultLibraryDirectory();
    } catch (...) {
        return QString();
    }
}
