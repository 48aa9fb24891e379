#include "Import/MessagesPDFImporter.h"

#include "Import/MessagesPDFDateParser.h"
#include "Import/MessagesPDFImportError.h"
#include "Import/MessagesPDFTranscript.h"
#include "Platform/PdfTextSource.h"
#include "Utilities/StableHash.h"
#include "Utilities/StringHelpers.h"

#include <QCollator>
#include <QHash>
#include <QMap>
#include <QRegularExpression>
#include <algorithm>
#include <charconv>

namespace {

QString titleFromSourceFilename(const QString& sourceFilename)
{
    QString name = sourceFilename;
    while (name.size() > 1 && name.endsWith(QLatin1Char('/')))
        name.chop(1);
    name = name.mid(name.lastIndexOf(QLatin1Char('/')) + 1);
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    if (dot > 0 && dot < name.size() - 1)
        name.truncate(dot);
    return name;
}

const QString& metadataText()
{
    static const QString text = QStringLiteral("{\"import_source\":\"messages_pdf\"}");
    return text;
}

} // namespace

QString MessagesPDFImporter::fingerprintSeconds(const QDateTime& timestamp)
{
    const double seconds = static_cast<double>(timestamp.toMSecsSinceEpoch()) / 1000.0;
    // Fixed notation, because the plain shortest form turns round numbers such as 1704000000 into "1.704e+09".
    char buffer[400];
    const std::to_chars_result result =
        std::to_chars(buffer, buffer + sizeof buffer, seconds, std::chars_format::fixed);
    if (result.ec != std::errc())
        return QString();
    QString text = QString::fromLatin1(buffer, result.ptr - buffer);
    if (!text.contains(QLatin1Char('.')))
        text += QStringLiteral(".0");
    return text;
}

ImportedConversationArchive MessagesPDFImporter::parse(const QByteArray& data,
                                                       const std::optional<QString>& sourceFilename)
{
    return parse(data, sourceFilename, MessagesPDFDateParser());
}

ImportedConversationArchive MessagesPDFImporter::parse(const QByteArray& data,
                                                       const std::optional<QString>& sourceFilename,
                                                       const MessagesPDFDateParser& dates)
{
    if (data.size() > maximumDocumentBytes)
        throw MessagesPDFImportError(MessagesPDFImportError::Case::invalidPDF);
    const std::unique_ptr<PdfTextSource> document = PdfTextSource::load(data);
    if (!document)
        throw MessagesPDFImportError(MessagesPDFImportError::Case::invalidPDF);
    if (document->isLocked() && !document->unlock(QByteArray()))
        throw MessagesPDFImportError(MessagesPDFImportError::Case::lockedPDF);
    if (document->pageCount() > maximumPageCount)
        throw MessagesPDFImportError(MessagesPDFImportError::Case::invalidPDF);

    const QList<PDFTranscriptLine> lines = extractLines(*document);
    if (lines.isEmpty())
        throw MessagesPDFImportError(MessagesPDFImportError::Case::unreadableText);

    std::optional<QString> title = document->title();
    if (title)
        title = title->trimmed();
    return parseExtractedLines(lines, sourceFilename, title, document->creationDate(), dates);
}

QList<PDFTranscriptLine> MessagesPDFImporter::extractLines(const PdfTextSource& document)
{
    const int pageCount = std::min(document.pageCount(), maximumPageCount);
    QList<PDFTranscriptLine> lines;
    for (int pageIndex = 0; pageIndex < pageCount; ++pageIndex) {
        for (const PdfTextLine& line : document.lines(pageIndex)) {
            const QString text = MessagesPDFLayout::normalizeLine(line.text);
            if (!text.isEmpty())
                lines.append(PDFTranscriptLine{text, line.pageIndex, line.bounds, line.pageSize});
        }
    }
    if (!lines.isEmpty())
        return lines;

    // Without line geometry, each page's text is laid out as one left column from the top.
    for (int pageIndex = 0; pageIndex < pageCount; ++pageIndex) {
        const std::optional<QString> pageText = document.pageText(pageIndex);
        const std::optional<QSizeF> size = document.pageSize(pageIndex);
        if (!pageText || !size || pageText->isEmpty())
            continue;
        lines.append(fallbackPageLines(*pageText, pageIndex, *size));
    }
    return lines;
}

QList<PDFTranscriptLine> MessagesPDFImporter::fallbackPageLines(const QString& pageText, int pageIndex,
                                                                const QSizeF& pageSize)
{
    // Every mandatory line break counts, so text from documents written with CR, NEL or LS endings still splits.
    static const QRegularExpression newline(QStringLiteral("[\\n\\r\\x{000B}\\x{000C}\\x{0085}\\x{2028}\\x{2029}]"));
    QList<PDFTranscriptLine> lines;
    double y = pageSize.height() - 40.0;
    for (const QString& piece : pageText.split(newline)) {
        const QString text = MessagesPDFLayout::normalizeLine(piece);
        if (text.isEmpty())
            continue;
        lines.append(PDFTranscriptLine{text, pageIndex, QRectF(72.0, y, pageSize.width() - 144.0, 14.0), pageSize});
        y -= 18.0;
    }
    return lines;
}

ImportedConversationArchive MessagesPDFImporter::parseExtractedLines(const QList<PDFTranscriptLine>& lines,
                                                                     const std::optional<QString>& sourceFilename,
                                                                     const std::optional<QString>& documentTitle,
                                                                     const std::optional<QDateTime>& fallbackDate)
{
    return parseExtractedLines(lines, sourceFilename, documentTitle, fallbackDate, MessagesPDFDateParser());
}

namespace {

QString conversationTitle(const std::optional<QString>& documentTitle, const MessagesPDFTranscript& transcript,
                          const QList<PDFTranscriptBlock>& blocks, const std::optional<QString>& sourceFilename)
{
    if (std::optional<QString> named = MessagesPDFTranscript::normalizedTitle(documentTitle))
        return *named;
    if (std::optional<QString> inferred = transcript.inferTitle(blocks))
        return *inferred;
    if (sourceFilename && !titleFromSourceFilename(*sourceFilename).isEmpty())
        return titleFromSourceFilename(*sourceFilename);
    return QStringLiteral("Imported Conversation");
}

struct DraftWalk {
    QList<MessageDraft> drafts;
    int inferredCount = 0;
};

// Reads the blocks top to bottom as a person reads the printed transcript.
DraftWalk readDrafts(const QList<PDFTranscriptBlock>& blocks, const MessagesPDFTranscript& transcript,
                     const MessagesPDFDateParser& dates, const std::optional<QDateTime>& fallbackDate)
{
    std::optional<QDateTime> currentDay;
    QMap<PDFTranscriptAlignment, QString> pendingLabels;
    DraftWalk walk;
    QList<MessageDraft>& drafts = walk.drafts;
    const Calendar& calendar = dates.calendar();
    for (qsizetype index = 0; index < blocks.size(); ++index) {
        const PDFTranscriptBlock& block = blocks.at(index);
        const QString text = block.text();
        const PDFTranscriptAlignment alignment = block.alignment();

        if (std::optional<QDateTime> day = dates.parseDateHeader(text)) {
            currentDay = day;
            continue;
        }

        if (std::optional<QString> label = transcript.senderLabelCandidate(block); label && index + 1 < blocks.size()) {
            const PDFTranscriptBlock& next = blocks.at(index + 1);
            // A date or time right below is this bubble's own time, not the bubble that a label names.
            if (next.alignment() == alignment && alignment != PDFTranscriptAlignment::center &&
                block.gap(next) < 22.0 && !dates.isLikelyDateOrTime(next.text())) {
                pendingLabels.insert(alignment, *label);
                continue;
            }
        }

        if (std::optional<QDateTime> time = dates.parseTimestamp(text, currentDay)) {
            const bool attaches = MessagesPDFTranscript::characterCount(text) <= 32 && !drafts.isEmpty() &&
                                  drafts.last().alignment == alignment &&
                                  drafts.last().pageIndex == block.pageIndex() && index >= 1 &&
                                  blocks.at(index - 1).gap(block) < 18.0;
            if (attaches) {
                drafts.last().timestamp = time;
                currentDay = calendar.startOfDay(*time);
                continue;
            }
        }

        if (alignment == PDFTranscriptAlignment::center)
            continue;

        const MessageComponents components = transcript.messageComponents(block, currentDay);
        if (components.bodyText.isEmpty())
            continue;

        std::optional<QString> sender = components.senderDisplayName;
        if (!sender && pendingLabels.contains(alignment))
            sender = pendingLabels.take(alignment);

        std::optional<QDateTime> timestamp = components.timestamp;
        if (!timestamp) {
            ++walk.inferredCount;
            if (!drafts.isEmpty() && drafts.last().timestamp) {
                timestamp = drafts.last().timestamp->addSecs(60);
            } else {
                QDateTime baseDay = calendar.startOfDay(dates.now());
                if (currentDay)
                    baseDay = *currentDay;
                else if (fallbackDate)
                    baseDay = calendar.startOfDay(*fallbackDate);
                timestamp = dates.timeOnDay(baseDay, 12, 0, 0).value_or(baseDay);
            }
        }
        currentDay = calendar.startOfDay(*timestamp);
        drafts.append(MessageDraft{sender, alignment == PDFTranscriptAlignment::right, components.bodyText, timestamp,
                                   alignment, block.pageIndex()});
    }

    drafts.erase(std::remove_if(drafts.begin(), drafts.end(),
                                [](const MessageDraft& draft) { return draft.bodyText.trimmed().isEmpty(); }),
                 drafts.end());
    return walk;
}

QList<QString> importWarnings(int inferredCount)
{
    QList<QString> warnings = {
        QStringLiteral("Messages PDF imports reconstruct the thread from selectable PDF text. Attachments, "
                       "reactions, and some exact transcript metadata may not survive print export.")};
    if (inferredCount > 0) {
        warnings.append(QStringLiteral("Morrowlark inferred timestamps for ") + QString::number(inferredCount) +
                        QStringLiteral(" message(s) because the print export did not expose a readable timestamp "
                                       "on every bubble."));
    }
    return warnings;
}

// The messages in their printed order, each sender once among the participants, and the fingerprint that names the
// archive.
void addMessages(ImportedConversationArchive& archive, const QList<MessageDraft>& drafts)
{
    const QString fallbackName = MessagesPDFTranscript::fallbackIncomingParticipantName(archive.title, drafts);
    QMap<QString, ImportedParticipant> participants;
    QList<ImportedMessage> messages;
    QStringList fingerprint;
    for (qsizetype index = 0; index < drafts.size(); ++index) {
        const MessageDraft& draft = drafts.at(index);
        ImportedParticipant participant{QStringLiteral("you"), QStringLiteral("You")};
        if (!draft.isOutgoing) {
            const QString name = nilIfBlank(draft.senderDisplayName.value_or(QString())).value_or(fallbackName);
            participant = ImportedParticipant{QStringLiteral("participant-") + slugified(name), name};
        }
        participant = *participants.insert(participant.id, participants.value(participant.id, participant));

        ImportedMessage message;
        message.id = QStringLiteral("pdf-message-") + QString::number(index + 1);
        message.senderID = participant.id;
        message.senderDisplayName = participant.displayName;
        message.isOutgoing = draft.isOutgoing;
        message.bodyText = draft.bodyText;
        message.timestamp = draft.timestamp.value_or(QDateTime()).toUTC();
        message.service = ServiceKind::unknown;
        message.metadataJSON = metadataText();
        messages.append(message);

        fingerprint.append(MessagesPDFImporter::fingerprintSeconds(message.timestamp) + QLatin1Char('|') +
                           (message.isOutgoing ? QStringLiteral("true") : QStringLiteral("false")) + QLatin1Char('|') +
                           message.senderDisplayName + QLatin1Char('|') + message.bodyText);
    }

    archive.id = QStringLiteral("messages-pdf-") + slugified(archive.title) + QLatin1Char('-') +
                 StableHash::fnv1a64Hex(fingerprint.join(QLatin1Char('\n'))).left(12);

    archive.participants = participants.values();
    QCollator collator;
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    std::stable_sort(archive.participants.begin(), archive.participants.end(),
                     [&](const ImportedParticipant& a, const ImportedParticipant& b) {
                         return collator.compare(a.displayName, b.displayName) < 0;
                     });

    std::stable_sort(messages.begin(), messages.end(), [](const ImportedMessage& a, const ImportedMessage& b) {
        if (a.timestamp != b.timestamp)
            return a.timestamp < b.timestamp;
        return a.id < b.id;
    });
    archive.messages = messages;
}

} // namespace

ImportedConversationArchive MessagesPDFImporter::parseExtractedLines(const QList<PDFTranscriptLine>& lines,
                                                                     const std::optional<QString>& sourceFilename,
                                                                     const std::optional<QString>& documentTitle,
                                                                     const std::optional<QDateTime>& fallbackDate,
                                                                     const MessagesPDFDateParser& dates)
{
    const MessagesPDFTranscript transcript(dates);
    const QList<PDFTranscriptBlock> blocks =
        MessagesPDFLayout::groupBlocks(MessagesPDFLayout::removeRepeatedHeadersAndFooters(lines, dates));
    if (blocks.isEmpty())
        throw MessagesPDFImportError(MessagesPDFImportError::Case::noMessagesDetected);

    const QString title = conversationTitle(documentTitle, transcript, blocks, sourceFilename);
    const DraftWalk walk = readDrafts(blocks, transcript, dates, fallbackDate);
    if (walk.drafts.isEmpty())
        throw MessagesPDFImportError(MessagesPDFImportError::Case::noMessagesDetected);

    ImportedConversationArchive archive;
    archive.title = title;
    addMessages(archive, walk.drafts);
    archive.warnings = importWarnings(walk.inferredCount);
    archive.sourceFilename = sourceFilename;
    return archive;
}
