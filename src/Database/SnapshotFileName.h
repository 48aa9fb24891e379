#pragma once

#include "Models/Enumerations.h"

#include <QString>

// File names of conversation snapshots inside ImportedArchives; no archive id can name a path outside it.
namespace SnapshotFileName {

// The archive id itself when it is a plain, safe file name, else its slug, "-" and its FNV-1a hash.
QString baseName(const QString& archiveID);
QString fileName(const QString& archiveID, ImportSourceKind kind);

} // namespace SnapshotFileName
