/*
 * Writes a plain transcript: the resolved title on the first line, then for each day group a blank
 * line and the day header, then one line per message as time, two spaces, sender name, a colon and
 * the body, each attachment on its own indented line. Text goes through TranscriptOutput, which
 * buffers it; exportText runs the same writer against memory and returns the result.
 */
#include "Export/ThreadTextExporter.h"

#include "Export/ExportText.h"
#include "Export/ThreadJSONNameResolution.h"
#include "Export/TranscriptOutput.h"
#include "Models/ThreadDetail.h"
#include "Utilities/AppFormatters.h"
#include "Utilities/Calendar.h"

namespace {

// "HH:mm" on a 24-hour clock with ASCII digits, whatever the locale.
QString messageTime(const QDateTime& instant, const Calendar& calendar)
{
    // Converting through the calendar puts the time in its zone; formatting by hand keeps ASCII
    // digits, so 9:05 is "09:05".
    const QTime time = calendar.toLocal(instant).time();
    return QString::asprintf("%02d:%02d", time.hour(), time.minute());
}

} // namespace

void ThreadTextExporter::write(const ThreadDetail& thread, const ThreadJSONNameResolution& nameResolution,
                               const QDateTime& exportedAt, const Calendar& calendar, QIODevice& device)
{
    // The export time does not appear in this format.
    Q_UNUSED(exportedAt);
    TranscriptOutput output(device);
    output << nameResolution.threadTitle << QLatin1Char('\n');
    for (const ConversationDayGroup& group : thread.groupedMessages(calendar)) {
        output << QLatin1Char('\n') << AppFormatters::transcriptDayHeader().string(group.date, calendar)
               << QLatin1Char('\n');
        for (const MessageRecord& message : group.messages) {
            const QString body = ExportText::withoutObjectReplacement(message.bodyText);
            output << messageTime(message.timestamp, calendar) << QLatin1String("  ")
                   << nameResolution.senderName(message) << QLatin1String(": ") << body << QLatin1Char('\n');
            for (const AttachmentRecord& attachment : message.attachments)
                output << QLatin1String("        [attachment: ") << attachment.filename << QLatin1String("]\n");
        }
    }
    // Without this the last part of the text, under the flush threshold, would stay buffered and
    // never reach the device.
    output.finish();
}

QString ThreadTextExporter::exportText(const ThreadDetail& thread, const ThreadJSONNameResolution& nameResolution,
                                       const QDateTime& exportedAt, const Calendar& calendar)
{
    // Capturing by reference is fine because collect calls the writer before it returns.
    return TranscriptOutput::collect(
        [&](QIODevice& device) { write(thread, nameResolution, exportedAt, calendar, device); });
}
