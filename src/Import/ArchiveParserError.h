#pragma once

#include "Utilities/MorrowlarkError.h"

#include <QString>

// A snapshot that could not be read back; each case carries its complete user-facing text.
class ArchiveParserError : public MorrowlarkError {
public:
    enum class Kind { unreadableFile, invalidJSON, unsupportedFileType };

    static ArchiveParserError unreadableFile(const QString& fileName, const QString& reason);
    static ArchiveParserError invalidJSON(const QString& decodingError);
    static ArchiveParserError unsupportedFileType(const QString& extension);

    Kind kind() const { return m_kind; }
    QString errorDescription() const override { return m_text; }

private:
    ArchiveParserError(Kind kind, QString text) : m_kind(kind), m_text(std::move(text)) {}

    Kind m_kind;
    QString m_text;
};
