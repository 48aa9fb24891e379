#pragma once

#include <QString>
#include <functional>
#include <memory>

class SQLiteDatabase;

// The private, owner-only copy of a Messages database, kept in a folder of our own under the cache location
// (chat.db can be gigabytes, so neither the shared /tmp nor a RAM-backed folder).
namespace MessagesStorePrivateCopy {

inline constexpr const char* folderPrefix = "MorrowlarkMessagesImport-";

// The folder that holds every private copy; created owner-only when missing.
QString temporaryRoot();

// Removes copies left by an interrupted run, without following links; a copy in use (by this process or another)
// holds its folder's lock and is kept.
void removeLeftovers();

// Creates "MorrowlarkMessagesImport-<UUID>" owner-only and holds its lock until removeFolder; throws a file-system
// error.
QString createFolder();

// Copies chat.db and its "-wal" and "-shm" as files readable by the owner only, copying again (at most three tries
// in all) when a source changed while it was copied. Each source must be a regular file (or a link to one) and is
// copied up to the size it had when opened; any failure throws, except that a "-shm" the system refuses is left
// out and a "-wal" that vanished before the last try counts as a change.
// afterEachCopy and afterMeasuring let tests change a source while it is being copied.
void copyDatabase(const QString& sourceFolder, const QString& destinationFolder,
                  const std::function<void(int attempt)>& afterEachCopy = {},
                  const std::function<void(int attempt)>& afterMeasuring = {});

// A read-only connection to the copy's chat.db in `folder`; throws SQLiteDatabaseError.
std::unique_ptr<SQLiteDatabase> open(const QString& folder);

// Removes the folder and everything in it, ignoring failures, and gives its lock back.
void removeFolder(const QString& folder);

} // namespace MessagesStorePrivateCopy
