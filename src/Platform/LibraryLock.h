#pragma once

#include <QString>

// The one process that uses a library folder holds an exclusive lock on the folder itself and on a file inside it,
// from before anything in the folder is opened until the process ends. The folder's lock holds while its lock file
// is removed or replaced, and a folder that holds the library cannot be removed; the lock file is what a user can
// see, and what tells that the folder cannot be locked. The kernel ends both locks with the process, so a lock left
// by a process that died is simply free. Only the holder may change the folder's files; any other process may read
// them.
class LibraryLock {
public:
    enum class Result {
        taken,
        // A live process holds the lock.
        heldElsewhere,
        // No library folder is there and none can be made.
        noFolder,
        // The folder is there but it or its lock file cannot be opened or locked, so nothing may open the library.
        unusable,
    };

    LibraryLock() = default;
    ~LibraryLock();

    LibraryLock(const LibraryLock&) = delete;
    LibraryLock& operator=(const LibraryLock&) = delete;
    LibraryLock(LibraryLock&& other) noexcept;
    LibraryLock& operator=(LibraryLock&& other) noexcept;

    static QString fileName() { return QStringLiteral(".morrowlark.lock"); }

    // Takes the lock without waiting, making the library folder (owner-only) when it is missing. When it is missing
    // and `folderMovingIntoPlace` exists, that folder is about to be renamed into the library folder's place: the
    // lock is taken there and moves with it, so that nothing can open the library between the move and the lock.
    Result tryTake(const QString& libraryFolder, const QString& folderMovingIntoPlace = QString());
    // Makes sure that the lock held is the library folder's own, taking that one when none is held or the folder
    // that was to move into place did not; anything but `taken` leaves the lock held before as it was.
    Result settleInto(const QString& libraryFolder);

    bool isTaken() const { return m_folder >= 0; }
    void release();

    // After `unusable`: a sentence for the user naming the folder or lock file and what is wrong with it.
    QString failureDescription() const { return m_failureDescription; }

private:
    enum class Attempt { locked, lookAgain, over };

    // False when the folder went or was replaced while it was being locked, so that it is looked at again; otherwise
    // `result` says how it went.
    bool tryTakeIn(const QString& folder, Result& result);
    // Locks what `descriptor` was just opened on, the folder or its lock file; `result` is set when it is over.
    Attempt lock(int descriptor, const QString& folder, bool onTheFolder, Result& result);
    Result failed(const QString& folder, bool onTheFolder, bool locking, int error);

    int m_folder = -1;
    int m_file = -1;
    QString m_failureDescription;
};
