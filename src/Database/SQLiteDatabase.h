#pragma once

#include "Database/SQLiteDatabaseError.h"

#include <QString>
#include <sqlite3.h>

// One connection to one SQLite file; callers bind, step and finalize the statements it prepares.
class SQLiteDatabase final {
public:
    static constexpr int libraryFlags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX;
    static constexpr int readOnlyFlags = SQLITE_OPEN_READONLY | SQLITE_OPEN_FULLMUTEX;

    // Opens the file; a connection that may write gets foreign keys, WAL and synchronous NORMAL.
    SQLiteDatabase(const QString& path, int flags);
    ~SQLiteDatabase();

    SQLiteDatabase(const SQLiteDatabase&) = delete;
    SQLiteDatabase& operator=(const SQLiteDatabase&) = delete;

    // Compiles the first statement of the text; the caller owns (and finalizes) the result.
    sqlite3_stmt* prepare(const QString& sql);
    // Runs one or more statements that return no rows.
    void execute(const QString& sql);

    sqlite3* handle() const { return m_handle; }
    const QString& databasePath() const { return m_databasePath; }
    QString lastErrorMessage() const;

private:
    sqlite3* m_handle = nullptr;
    QString m_databasePath;
};
