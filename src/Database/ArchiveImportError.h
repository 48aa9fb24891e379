#pragma once

#include "Utilities/MorrowlarkError.h"

#include <QString>

// A payload the store refuses before touching the library.
class ArchiveImportError : public MorrowlarkError {
public:
    static ArchiveImportError repeatedMessageID(const QString& id);

    QString errorDescription() const override { return m_text; }

private:
    explicit ArchiveImportError(QString text) : m_text(std::move(text)) {}

    QString m_text;
};
