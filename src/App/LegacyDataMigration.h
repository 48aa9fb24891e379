#pragma once

#include <QString>

class QSettings;

// Moves the library folder, database and settings of the application's earlier name to the current names, once.
namespace LegacyDataMigration {

inline const QString completedKey = QStringLiteral("morrowlark.migration.morrowlarkerToMorrowlarkCompleted");

// Works in QStandardPaths::GenericDataLocation; never throws.
void runIfNeeded(QSettings& defaults);
// The same with the folder that holds "Morrowlarker" and "Morrowlark" given.
void runIfNeeded(QSettings& defaults, const QString& dataLocation);

// The earlier name's folder when a run would rename it into the library folder's place; empty otherwise.
QString folderToMoveIntoPlace(QSettings& defaults, const QString& dataLocation);

// Each step says whether it moved anything.
bool migrateApplicationSupportFolder(const QString& dataLocation);
void renameSQLiteFileIfNeeded(const QString& folder);
bool migrateUserDefaultsKeys(QSettings& defaults);

} // namespace LegacyDataMigration
