#pragma once

#include "Database/SQLiteDatabase.h"

#include <QDateTime>
#include <QString>
#include <optional>
#include <sqlite3.h>

// A prepared statement that goes back to its connection exactly once, on every path; binding uses the transient
// destructor.
class SQLiteStatement final {
public:
    SQLiteStatement(SQLiteDatabase& database, const QString& sql);
    ~SQLiteStatement();

    SQLiteStatement(const SQLiteStatement&) = delete;
    SQLiteStatement& operator=(const SQLiteStatement&) = delete;

    // Clears the previous row's state before a statement is reused.
    void reset();

    void bindText(int index, const QString& value);
    void bindText(int index, const std::optional<QString>& value);
    // Binds UTF-8 in place, without a copy: the bytes must stay unchanged until the statement is reset.
    void bindUtf8(int index, const QByteArray& utf8);
    void bindInt64(int index, qint64 value);
    void bindFlag(int index, bool value);
    void bindDouble(int index, double value);
    void bindDouble(int index, const std::optional<double>& value);
    void bindNull(int index);

    // True for a row, false when done; any other result is an error, so a failed read never looks shorter.
    bool step();
    // For a writing statement: the step must end the statement.
    void stepDone();

    bool isNull(int column) const;
    QString text(int column) const;
    std::optional<QString> optionalText(int column) const;
    qint64 int64(int column) const;
    double real(int column) const;
    std::optional<double> optionalReal(int column) const;

    sqlite3_stmt* handle() const { return m_statement; }

private:
    SQLiteDatabase& m_database;
    QString m_sql;
    sqlite3_stmt* m_statement = nullptr;
};

// Seconds since 1970 as the library stores instants, and back to a UTC instant.
double secondsSince1970(const QDateTime& instant);
QDateTime instantFromSecondsSince1970(double seconds);
