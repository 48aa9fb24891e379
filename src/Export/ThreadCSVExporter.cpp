#include "Export/ThreadCSVExporter.h"

#include "Export/ExportTimestamps.h"
#include "Export/ThreadJSONNameResolution.h"
#include "Export/TranscriptOutput.h"
#include "Models/ThreadDetail.h"

namespace {

constexpr QChar objectReplacement(0xFFFC);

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

QString ThreadCSVExporter::escapedField(const QString& field)
{
    const bool needsQuotes = field.contains(QLatin1Char(',')) || field.contains(QLatin1Char('"')) ||
                             field.contains(QLatin1Char('\n')) || field.contains(QLatin1Char('\r'));
    if (!needsQuotes)
        return field;
    QString quoted = field;
    quoted.replace(QLatin1Char('"'), QLatin1String("\"\""));
    return QLatin1Char('"') + quoted + QLatin1Char('"');
}

void ThreadCSVExporter::write(const ThreadDetail& thread, const ThreadJSONNameResolution& nameResolution,
                              const QDateTime& exportedAt, QIODevice& device)
{
    Q_UNUSED(exportedAt);
    TranscriptOutput output(device);
    const auto writeRow = [&output](const QList<QString>& fields) {
        for (qsizetype i = 0; i < fields.size(); ++i) {
            if (i > 0)
                output << QLatin1Char(',');
            output << escapedField(fields[i]);
        }
        output << QLatin1Char('\n');
    };
    writeRow(columns());
    for (const MessageRecord& message : thread.messages) {
        QString body = message.bodyText;
        body.remove(objectReplacement);
        writeRow({ExportTimestamps::isoSeconds(message.timestamp), nameResolution.senderName(message),
                  message.isOutgoing ? QStringLiteral("you") : QStringLiteral("them"),
                  message.isOutgoing ? QStringLiteral("sent") : QStringLiteral("received"), body,
                  attachmentNames(message)});
    }
    output.finish();
}

QString ThreadCSVExporter::exportText(const ThreadDetail& thread, const ThreadJSONNameResolution& nameResolution,
                                      const QDateTime& exportedAt)
{
    return TranscriptOutput::collect([&](QIODevice& device) { write(thread, nameResolution, exportedAt, device); });
}
