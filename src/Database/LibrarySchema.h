#pragma once

#include <QSet>
#include <QString>

class SQLiteDatabase;

// Creating and repairing the library schema when the store opens; every step works on the open connection.
namespace LibrarySchema {

// 4: duplicate stored messages cleaned up; 5: messages have a time index.
inline constexpr int currentUserVersion = 5;

// Tables, indexes, the full-text table, the import-kind column and the full-text rowid rule.
void initializeSchema(SQLiteDatabase& database);
QSet<QString> tableColumns(SQLiteDatabase& database, const QString& table);
// Returns true when the full-text table was missing or incomplete and has been filled anew.
bool ensureMessageFTSSchema(SQLiteDatabase& database);
// Full-text rows carry the rowid of their message, so deletions can address them directly.
void ensureMessageFTSRowIDsMatch(SQLiteDatabase& database, bool justFilled);
bool hasFTSRowIDMarker(SQLiteDatabase& database);
// The table recording each imported Messages conversation's chat, created or brought back to its shape.
void ensureThreadSourcesSchema(SQLiteDatabase& database);

// Brings an older database up to `currentUserVersion` one numbered step at a time; a newer one is left alone.
void runMigrationsIfNeeded(SQLiteDatabase& database);
qint64 cleanupDuplicateStoredMessages(SQLiteDatabase& database);
void writeLegacyCleanupTombstonesIfMissing(const QString& libraryDirectory);

// Runs `body` inside "BEGIN IMMEDIATE TRANSACTION;" and "COMMIT;", rolling back and rethrowing on failure.
template <typename Body> void inImmediateTransaction(SQLiteDatabase& database, Body body);

void rollbackIgnoringFailure(SQLiteDatabase& database);

} // namespace LibrarySchema

#include "Database/SQLiteDatabase.h"

template <typename Body> void LibrarySchema::inImmediateTransaction(SQLiteDatabase& database, Body body)
{
    database.execute(QStringLiteral("BEGIN IMMEDIATE TRANSACTION;"));
    try {
        body();
        database.execute(QStringLiteral("COMMIT;"));
    } catch (...) {
        rollbackIgnoringFailure(database);
        throw;
    }
}
