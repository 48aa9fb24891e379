/*
 * Writes a thread as CSV: a header row from columns(), then one row per message holding the time,
 * sender, direction, type, text and attachment names. A field is quoted only when needsQuotes
 * finds a comma, quote or line break in it. write streams the rows to a device through
 * TranscriptOutput, and exportText collects the same output into a string by running write.
 */
#include "Export/ThreadCSVExporter.h"

#include "Export/ExportText.h"
#include "Export/ExportTimestamps.h"
#include "Export/ThreadJSONNameResolution.h"
#include "Export/TranscriptOutput.h"
#include "Models/ThreadDetail.h"

#include <algorithm>

namespace {

// Joins the file names with ';' and no space, so "a.jpg" and "b.png" give "a.jpg;b.png"; a message
// without attachments yields an empty field.
QString attachmentNames(const MessageRecord& message)
{
    QString names;
    for (const AttachmentRecord& attachment : message.attachments) {
        if (!names.isEmpty())
            names.append(QLatin1Char(';'));
        names.append(attachment.filename);
    }
    return names;
}

} // namespace

const QList<QString>& ThreadCSVExporter::columns()
{
    static const QList<QString> names{QStringLiteral("timestamp"), QStringLiteral("sender"),
                                      QStringLiteral("direction"), QStringLiteral("type"),
                                      QStringLiteral("text"),      QStringLiteral("attachments")};
    return names;
}

bool ThreadCSVExporter::needsQuotes(QStringView field)
{
    return std::any_of(field.begin(), field.end(), [](QChar c) {
        return c == QLatin1Char(',') || c == QLatin1Char('"') || c == QLatin1Char('\n') || c == QLatin1Char('\r');
    });
}

QString ThreadCSVExporter::escapedField(const QString& field)
{
    if (!needsQuotes(field))
        return field;
    QString quoted = field;
    // Inner quotes are doubled before the field is wrapped, so the field a "b",c becomes "a
    // ""b"",c".
    quoted.replace(QLatin1Char('"'), QLatin1String("\"\""));
    return QLatin1Char('"') + quoted + QLatin1Char('"');
}

void ThreadCSVExporter::write(const ThreadDetail& thread, const ThreadJSONNameResolution& nameResolution,
                              const QDateTime& exportedAt, QIODevice& device)
{
    Q_UNUSED(exportedAt);
    TranscriptOutput output(device);
    // Fields go out one by one so that a row costs no list and an unquoted field no copy.
    const auto field = [&output](const QString& text, char separator) {
        if (needsQuotes(text))
            output << escapedField(text);
        else
            output << text;
        output << QLatin1Char(separator);
    };
    const QList<QString>& header = columns();
    for (qsizetype i = 0; i < header.size(); ++i)
        field(header[i], i + 1 < header.size() ? ',' : '\n');
    for (const MessageRecord& message : thread.messages) {
        field(ExportTimestamps::isoSeconds(message.timestamp), ',');
        field(nameResolution.senderName(message), ',');
        // Direction and type never need quoting, so both go out as one literal with their commas.
        output << (message.isOutgoing ? QLatin1String("you,sent,") : QLatin1String("them,received,"));
        field(ExportText::withoutObjectReplacement(message.bodyText), ',');
        field(attachmentNames(message), '\n');
    }
    output.finish();
}

QString ThreadCSVExporter::exportText(const ThreadDetail& thread, const ThreadJSONNameResolution& nameResolution,
                                      const QDateTime& exportedAt)
{
    return TranscriptOutput::collect([&](QIODevice& device) { write(thread, nameResolution, exportedAt, device); });
}
