#pragma once

#include "Utilities/MorrowlarkError.h"

#include <QString>
#include <sqlite3.h>

// A failure of the SQLite connection or of one of its statements; the text is shown to the user unchanged.
class SQLiteDatabaseError : public MorrowlarkError {
public:
    enum class Kind { openFailed, prepareFailed, executionFailed };

    static SQLiteDatabaseError openFailed(const QString& text) { return {Kind::openFailed, text}; }
    static SQLiteDatabaseError prepareFailed(const QString& text) { return {Kind::prepareFailed, text}; }
    static SQLiteDatabaseError executionFailed(const QString& text, int resultCode = SQLITE_ERROR)
    {
        return {Kind::executionFailed, text, resultCode};
    }

    Kind kind() const { return m_kind; }
    const QString& text() const { return m_text; }
    // SQLite's (extended) result code of the failure.
    int resultCode() const { return m_resultCode; }
    bool isDiskFull() const { return (m_resultCode & 0xff) == SQLITE_FULL; }
    QString errorDescription() const override { return m_text; }

private:
    SQLiteDatabaseError(Kind kind, QString text, int resultCode = SQLITE_ERROR)
        : m_kind(kind), m_text(std::move(text)), m_resultCode(resultCode)
    {
    }

    Kind m_kind;
    QString m_text;
    int m_resultCode;
};
