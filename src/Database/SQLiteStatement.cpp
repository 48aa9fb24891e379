#include "Database/SQLiteStatement.h"

#include <QTimeZone>
#include <cmath>

SQLiteStatement::SQLiteStatement(SQLiteDatabase& database, const QString& sql)
    : m_database(database), m_sql(sql), m_statement(database.prepareReusable(sql))
{
}

SQLiteStatement::~SQLiteStatement()
{
    m_database.recycle(m_sql, m_statement);
}

void SQLiteStatement::reset()
{
    sqlite3_reset(m_statement);
    sqlite3_clear_bindings(m_statement);
}

void SQLiteStatement::bindText(int index, const QString& value)
{
    const QByteArray utf8 = value.toUtf8();
    sqlite3_bind_text(m_statement, index, utf8.constData(), static_cast<int>(utf8.size()), SQLITE_TRANSIENT);
}

void SQLiteStatement::bindText(int index, const std::optional<QString>& value)
{
    if (value)
        bindText(index, *value);
    else
        bindNull(index);
}

void SQLiteStatement::bindUtf8(int index, const QByteArray& utf8)
{
    sqlite3_bind_text64(m_statement, index, utf8.constData(), static_cast<sqlite3_uint64>(utf8.size()), SQLITE_STATIC,
                        SQLITE_UTF8);
}

void SQLiteStatement::bindInt64(int index, qint64 value)
{
    sqlite3_bind_int64(m_statement, index, value);
}

void SQLiteStatement::bindFlag(int index, bool value)
{
    sqlite3_bind_int(m_statement, index, value ? 1 : 0);
}

void SQLiteStatement::bindDouble(int index, double value)
{
    sqlite3_bind_double(m_statement, index, value);
}

void SQLiteStatement::bindDouble(int index, const std::optional<double>& value)
{
    if (value)
        bindDouble(index, *value);
    else
        bindNull(index);
}

void SQLiteStatement::bindNull(int index)
{
    sqlite3_bind_null(m_statement, index);
}

bool SQLiteStatement::step()
{
    const int result = sqlite3_step(m_statement);
    if (result == SQLITE_ROW)
        return true;
    if (result == SQLITE_DONE)
        return false;
    throw SQLiteDatabaseError::executionFailed(m_database.lastErrorMessage(), result);
}

void SQLiteStatement::stepDone()
{
    const int result = sqlite3_step(m_statement);
    if (result != SQLITE_DONE)
        throw SQLiteDatabaseError::executionFailed(m_database.lastErrorMessage(), result);
}

bool SQLiteStatement::isNull(int column) const
{
    return sqlite3_column_type(m_statement, column) == SQLITE_NULL;
}

QString SQLiteStatement::text(int column) const
{
    const auto* bytes = reinterpret_cast<const char*>(sqlite3_column_text(m_statement, column));
    if (!bytes)
        return {};
    return QString::fromUtf8(bytes, sqlite3_column_bytes(m_statement, column));
}

std::optional<QString> SQLiteStatement::optionalText(int column) const
{
    if (isNull(column))
        return std::nullopt;
    return text(column);
}

qint64 SQLiteStatement::int64(int column) const
{
    return sqlite3_column_int64(m_statement, column);
}

double SQLiteStatement::real(int column) const
{
    return sqlite3_column_double(m_statement, column);
}

std::optional<double> SQLiteStatement::optionalReal(int column) const
{
    if (isNull(column))
        return std::nullopt;
    return real(column);
}

double secondsSince1970(const QDateTime& instant)
{
    return static_cast<double>(instant.toMSecsSinceEpoch()) / 1000.0;
}

QDateTime instantFromSecondsSince1970(double seconds)
{
    static const QTimeZone utc = QTimeZone::utc();
    return QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(std::llround(seconds * 1000.0)), utc);
}
