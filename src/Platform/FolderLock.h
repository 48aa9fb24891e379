#pragma once

#include <QString>
#include <QStringList>

// An advisory lock held through a descriptor of the folder itself: a process that holds it is using the folder,
// and every clean-up leaves the folder alone. The lock ends with the descriptor, so a crashed process never
// leaves one behind.
namespace FolderLock {

// Opens the folder without following a link and takes its lock without waiting. Gives the descriptor that holds
// the lock, or -1 (with errno set) when either fails or the name no longer names the folder that was opened.
int tryLock(const QString& path);

// Removes the entries of `folder` whose names match `nameFilters` (every entry when empty): files and links as
// themselves, never followed; a folder with everything in it unless its lock is held, by this process or another.
// Failures are ignored; true when something was removed.
bool removeEntriesNotInUse(const QString& folder, const QStringList& nameFilters = {});

} // namespace FolderLock
