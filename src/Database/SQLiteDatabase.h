#pragma once

#include "Database/SQLiteDatabaseError.h"

#include <QMultiHash>
#include <QString>
#include <sqlite3.h>

// One connection to one SQLite file; callers bind, step and finalize the statements it prepares.
class SQLiteDatabase final {
public:
    // One thread uses a connection at a time, so SQLite's own connection mutex is left out.
    static constexpr int libraryFlags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX;
    static constexpr int readOnlyFlags = SQLITE_OPEN_READONLY | SQLITE_OPEN_FULLMUTEX;

    // Opens the file; a connection that may write gets foreign keys, WAL and synchronous NORMAL.
    SQLiteDatabase(const QString& path, int flags);
    ~SQLiteDatabase();

    SQLiteDatabase(const SQLiteDatabase&) = delete;
    SQLiteDatabase& operator=(const SQLiteDatabase&) = delete;

    // Compiles the first statement of the text; the caller owns (and finalizes) the result.
    sqlite3_stmt* prepare(const QString& sql);
    // A statement of this text that was used before, reset and cleared, else a newly compiled one; hand it back
    // with recycle() instead of finalizing it, so repeated work skips SQLite's parser.
    sqlite3_stmt* prepareReusable(const QString& sql);
    void recycle(const QString& sql, sqlite3_stmt* statement);
    // Runs one or more statements that return no rows.
    void execute(const QString& sql);

    sqlite3* handle() const { return m_handle; }
    const QString& databasePath() const { return m_databasePath; }
    QString lastErrorMessage() const;

private:
    static constexpr qsizetype maxIdleStatements = 64;

    sqlite3* m_handle = nullptr;
    QMultiHash<QString, sqlite3_stmt*> m_idleStatements;
    QString m_databasePath;
};
