#pragma once

#include "Models/ImportedConversationArchive.h"

#include <QByteArray>
#include <QFuture>
#include <QString>

class ArchiveStoreCore;
class ArchiveStoreInterface;

// A stored conversation rebuilt for the phone: its snapshot as the parser reads it, or, when the snapshot is gone,
// is not the one of the stored rows or no longer parses, its stored rows under the store's ids. Throws ExportFileError
// with the system's text for a missing file when no conversation has the id; database errors pass through.
ImportedConversationArchive loadArchiveForMorrowlarkExport(ArchiveStoreCore& store, const QString& threadID);

// The bytes of one mobile archive file: the store's thread finds the snapshot or reads the rows, a pool thread
// parses and encodes. The store must outlive the future.
QFuture<QByteArray> exportMorrowlarkArchiveData(ArchiveStoreInterface& store, const QString& threadID);
