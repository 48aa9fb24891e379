#pragma once

#include <QString>
#include <functional>

// The private, owner-only copy of a Messages database, kept in a folder of our own under the cache location
// (chat.db can be gigabytes, so neither the shared /tmp nor a RAM-backed folder).
namespace MessagesStorePrivateCopy {

inline constexpr const char* folderPrefix = "MorrowlarkMessagesImport-";

// The folder that holds every private copy; created owner-only when missing.
QString temporaryRoot();

// Removes copies left by an interrupted run (never one in use in this process), without following links.
void removeLeftovers();

// Creates "MorrowlarkMessagesImport-<UUID>" owner-only and marks it in use; throws a file-system error.
QString createFolder();

// Copies chat.db (failures throw) and its "-wal" and "-shm" (failures ignored) as files readable by the owner
// only, copying again (at most three tries in all) when a source changed while it was copied.
// afterEachCopy lets tests change a source while it is being copied.
void copyDatabase(const QString& sourceFolder, const QString& destinationFolder,
                  const std::function<void(int attempt)>& afterEachCopy = {});

// Removes the folder and everything in it, ignoring failures, and forgets it as in use.
void removeFolder(const QString& folder);

} // namespace MessagesStorePrivateCopy
