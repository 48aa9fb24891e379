#include "Database/SQLiteDatabase.h"

SQLiteDatabase::SQLiteDatabase(const QString& path, int flags) : m_databasePath(path)
{
    const QByteArray utf8Path = path.toUtf8();
    const int result = sqlite3_open_v2(utf8Path.constData(), &m_handle, flags, nullptr);
    if (result != SQLITE_OK) {
        const QString message = lastErrorMessage();
        sqlite3_close(m_handle);
        m_handle = nullptr;
        throw SQLiteDatabaseError::openFailed(QStringLiteral("Could not open database at `%1`: %2").arg(path, message));
    }
    sqlite3_busy_timeout(m_handle, 5000);
    if ((flags & (SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE)) != 0) {
        try {
            execute(QStringLiteral("PRAGMA foreign_keys = ON;"));
            execute(QStringLiteral("PRAGMA journal_mode = WAL;"));
            execute(QStringLiteral("PRAGMA synchronous = NORMAL;"));
        } catch (...) {
            sqlite3_close(m_handle);
            m_handle = nullptr;
            throw;
        }
    }
}

SQLiteDatabase::~SQLiteDatabase()
{
    for (sqlite3_stmt* statement : std::as_const(m_idleStatements))
        sqlite3_finalize(statement);
    sqlite3_close(m_handle);
}

sqlite3_stmt* SQLiteDatabase::prepareReusable(const QString& sql)
{
    const auto idle = m_idleStatements.find(sql);
    if (idle == m_idleStatements.end())
        return prepare(sql);
    sqlite3_stmt* statement = idle.value();
    m_idleStatements.erase(idle);
    return statement;
}

void SQLiteDatabase::recycle(const QString& sql, sqlite3_stmt* statement)
{
    sqlite3_reset(statement);
    sqlite3_clear_bindings(statement);
    if (m_idleStatements.size() >= maxIdleStatements) {
        sqlite3_finalize(statement);
        return;
    }
    m_idleStatements.insert(sql, statement);
}

QString SQLiteDatabase::lastErrorMessage() const
{
    // sqlite3_errmsg accepts a null handle and then describes the allocation failure.
    return QString::fromUtf8(sqlite3_errmsg(m_handle));
}

sqlite3_stmt* SQLiteDatabase::prepare(const QString& sql)
{
    const QByteArray utf8 = sql.toUtf8();
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(m_handle, utf8.constData(), -1, &statement, nullptr) != SQLITE_OK) {
        sqlite3_finalize(statement);
        throw SQLiteDatabaseError::prepareFailed(
            QStringLiteral("Failed to prepare SQL: %1\n%2").arg(lastErrorMessage(), sql));
    }
    return statement;
}

void SQLiteDatabase::execute(const QString& sql)
{
    const QByteArray utf8 = sql.toUtf8();
    char* errorText = nullptr;
    const int result = sqlite3_exec(m_handle, utf8.constData(), nullptr, nullptr, &errorText);
    if (result != SQLITE_OK) {
        const QString message = errorText ? QString::fromUtf8(errorText) : lastErrorMessage();
        sqlite3_free(errorText);
        throw SQLiteDatabaseError::executionFailed(message, sqlite3_extended_errcode(m_handle));
    }
}
