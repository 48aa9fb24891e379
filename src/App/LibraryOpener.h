#pragma once

#include "Database/ArchiveStore.h"

#include <QFuture>
#include <QString>
#include <memory>

class LibraryLock;
class QThreadPool;

// Opens the library away from the main thread, so that the window can already show its placeholder while a
// migration runs: the one-time move of the earlier name's data, then the store with its schema upgrades.
class LibraryOpener {
public:
    // Either a store or the error's user-facing text.
    struct Outcome {
        std::shared_ptr<ArchiveStore> store;
        QString errorDescription;
    };

    // The folder holding "Morrowlark" (and the earlier name's folder); empty means the user's data location.
    // `lock`, when taken, is the library's lock this process holds, which may have been taken in the earlier name's
    // folder and moved in with it; when the folder did not move, the library folder's own lock is taken before
    // anything is opened, and the opening fails when another process has it.
    // A failure is logged and comes back as an outcome; the future itself never fails.
    static QFuture<Outcome> open(const QString& dataLocation = QString(), QThreadPool* pool = nullptr,
                                 LibraryLock* lock = nullptr);
    // The same, synchronously on the calling thread.
    static Outcome openNow(const QString& dataLocation = QString(), LibraryLock* lock = nullptr);
    // The earlier name's folder when the migration is going to rename it into the library folder's place, which is
    // where the library's lock is taken then; empty otherwise.
    static QString folderMovingIntoPlace(const QString& dataLocation = QString());

    // The start-up alert's texts.
    static QString failureTitle();
    static QString failureInformativeText(const QString& errorDescription);
    // The default library folder, found independently of any store; empty when the data location is unknown.
    static QString libraryFolderToReveal();
};
