#pragma once

#include "Models/ImportedConversationArchive.h"

#include <QByteArray>
#include <QString>
#include <optional>

// Reads a stored snapshot back into a payload: conversation-archive JSON, or a Messages PDF export.
class ArchiveParser {
public:
    ArchiveParser() = delete;

    // Throws ArchiveParserError (invalidJSON) or ArchiveValidationError. The payload's raw data is
    // the input unchanged.
    static ParsedArchivePayload parse(const QByteArray& data, const std::optional<QString>& sourceFilename);

    // Chooses the reader by the file's extension, ignoring its case. Throws ArchiveParserError,
    // ArchiveValidationError or the PDF importer's errors.
    static ParsedArchivePayload parseFile(const QString& filePath);

    // Larger files are refused before they are read into memory.
    static constexpr qint64 maximumFileSize = qint64(512) * 1024 * 1024;

private:
    static ParsedArchivePayload parseMessagesPDF(const QByteArray& data, const QString& sourceFilename,
                                                 const QString& extension);
};
