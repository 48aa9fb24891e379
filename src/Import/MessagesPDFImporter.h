#pragma once

#include "Import/MessagesPDFLayout.h"
#include "Models/ImportedConversationArchive.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QSizeF>
#include <QString>
#include <optional>

class MessagesPDFDateParser;
class PdfTextSource;

// Rebuilds a conversation from the text and layout of a Messages "Print > PDF" export.
// Every operation is synchronous and keeps no state between calls.
class MessagesPDFImporter {
public:
    // Larger documents are refused before poppler sees them.
    static constexpr qsizetype maximumDocumentBytes = qsizetype(256) * 1024 * 1024;
    static constexpr int maximumPageCount = 10000;

    // Throws MessagesPDFImportError.
    static ImportedConversationArchive parse(const QByteArray& data, const std::optional<QString>& sourceFilename);
    static ImportedConversationArchive parse(const QByteArray& data, const std::optional<QString>& sourceFilename,
                                             const MessagesPDFDateParser& dates);

    // The reconstruction alone, over lines already extracted; throws noMessagesDetected.
    static ImportedConversationArchive parseExtractedLines(const QList<PDFTranscriptLine>& lines,
                                                           const std::optional<QString>& sourceFilename,
                                                           const std::optional<QString>& documentTitle,
                                                           const std::optional<QDateTime>& fallbackDate);
    static ImportedConversationArchive parseExtractedLines(const QList<PDFTranscriptLine>& lines,
                                                           const std::optional<QString>& sourceFilename,
                                                           const std::optional<QString>& documentTitle,
                                                           const std::optional<QDateTime>& fallbackDate,
                                                           const MessagesPDFDateParser& dates);

    static QList<PDFTranscriptLine> extractLines(const PdfTextSource& document);
    // The synthetic one-column layout of a page whose text came without line geometry.
    static QList<PDFTranscriptLine> fallbackPageLines(const QString& pageText, int pageIndex, const QSizeF& pageSize);

    // The decimal form of the fingerprint: shortest round-trip digits, whole numbers with ".0".
    static QString fingerprintSeconds(const QDateTime& timestamp);
};
