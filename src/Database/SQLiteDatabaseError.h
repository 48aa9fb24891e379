#pragma once

#include "Utilities/MorrowlarkError.h"

#include <QString>

// A failure of the SQLite connection or of one of its statements; the text is shown to the user unchanged.
class SQLiteDatabaseError : public MorrowlarkError {
public:
    enum class Kind { openFailed, prepareFailed, executionFailed };

    static SQLiteDatabaseError openFailed(const QString& text) { return {Kind::openFailed, text}; }
    static SQLiteDatabaseError prepareFailed(const QString& text) { return {Kind::prepareFailed, text}; }
    static SQLiteDatabaseError executionFailed(const QString& text) { return {Kind::executionFailed, text}; }

    Kind kind() const { return m_kind; }
    const QString& text() const { return m_text; }
    QString errorDescription() const override { return m_text; }

private:
    SQLiteDatabaseError(Kind kind, QString text) : m_kind(kind), m_text(std::move(text)) {}

    Kind m_kind;
    QString m_text;
};
