/*
 * Renders a thread as one HTML page: a fixed head with an inline style sheet, then the escaped
 * thread title as both title and heading, then one article per message. Each article carries the
 * sender, a machine-readable and a displayed time, the body and, when present, a list of
 * attachment names. Every piece of thread text passes through escaped before it is written. write
 * streams the page to a device through TranscriptOutput, and exportText runs write into a
 * collected string.
 */
#include "Export/ThreadHTMLExporter.h"

#include "Export/ExportText.h"
#include "Export/ExportTimestamps.h"
#include "Export/ThreadJSONNameResolution.h"
#include "Export/TranscriptOutput.h"
#include "Models/ThreadDetail.h"
#include "Utilities/AppFormatters.h"
#include "Utilities/Calendar.h"

#include <algorithm>

namespace {

// Built once on first use and shared by every call, with a medium date style and a short time
// style; the calendar is passed in on each call.
const AppDateFormatter& displayTimestamp()
{
    static const AppDateFormatter formatter(
        IcuDateFormatter::styles(IcuDateFormatter::Style::medium, IcuDateFormatter::Style::shortStyle));
    return formatter;
}

// Everything in the page before the title; the head is closed after the style sheet has been
// written.
constexpr QLatin1String pageStart("<!DOCTYPE html>\n"
                                  "<html lang=\"en\">\n"
                                  "<head>\n"
                                  "<meta charset=\"utf-8\">\n"
                                  "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n");

// Inline styles, so the page needs no outside file; the media query swaps the colours when the
// reader's system prefers a dark scheme.
constexpr QLatin1String
    styleSheet("<style>\n"
               ":root { color-scheme: light dark; }\n"
               "body { font: 16px/1.5 -apple-system, BlinkMacSystemFont, \"Segoe UI\", Helvetica, Arial, sans-serif; "
               "margin: 0; padding: 2rem; background: #f5f5f7; color: #1d1d1f; }\n"
               ".thread { max-width: 720px; margin: 0 auto; }\n"
               "h1 { font-size: 1.5rem; margin: 0 0 1.5rem; }\n"
               ".message { padding: 0.75rem 1rem; margin: 0.5rem 0; border-radius: 12px; background: #fff; "
               "box-shadow: 0 1px 2px rgba(0,0,0,0.06); }\n"
               ".message.you { background: #0b93f6; color: #fff; }\n"
               ".meta { font-size: 0.8rem; opacity: 0.7; margin-bottom: 0.25rem; }\n"
               ".sender { font-weight: 600; }\n"
               ".body { white-space: pre-wrap; word-wrap: break-word; }\n"
               ".attachments { margin: 0.5rem 0 0; padding-left: 1.25rem; font-size: 0.85rem; }\n"
               "@media (prefers-color-scheme: dark) {\n"
               "  body { background: #1d1d1f; color: #f5f5f7; }\n"
               "  .message { background: #2c2c2e; }\n"
               "}\n"
               "</style>\n");

} // namespace

QString ThreadHTMLExporter::escaped(const QString& text)
{
    // Maps each character that must be escaped to its entity and every other character to a null
    // string, which callers test with isNull.
    const auto entity = [](QChar c) -> QLatin1String {
        switch (c.unicode()) {
        case '&':
            return QLatin1String("&amp;");
        case '<':
            return QLatin1String("&lt;");
        case '>':
            return QLatin1String("&gt;");
        case '"':
            return QLatin1String("&quot;");
        case '\'':
            return QLatin1String("&#39;");
        default:
            return QLatin1String();
        }
    };
    // One pass gives what the five replacements give one after another: "&" goes first there, so no entity that a
    // later replacement writes is escaped again. Text without any of the five is passed on without a copy.
    const auto first = std::find_if(text.cbegin(), text.cend(), [&](QChar c) { return !entity(c).isNull(); });
    if (first == text.cend())
        return text;
    QString result;
    // The 32 extra units leave room for a few entities before the string has to grow.
    result.reserve(text.size() + 32);
    // Copies the untouched prefix before the first escaped character in one append; for "a<b" this
    // is "a".
    result.append(QStringView(text.cbegin(), first));
    for (auto it = first; it != text.cend(); ++it) {
        const QLatin1String replacement = entity(*it);
        if (replacement.isNull())
            result.append(*it);
        else
            result.append(replacement);
    }
    return result;
}

void ThreadHTMLExporter::write(const ThreadDetail& thread, const ThreadJSONNameResolution& nameResolution,
                               const QDateTime& exportedAt, const Calendar& calendar, QIODevice& device)
{
    // The export time is not written anywhere in the page.
    Q_UNUSED(exportedAt);
    TranscriptOutput output(device);
    // Escaped once and written twice, into the title and into the heading.
    const QString title = escaped(nameResolution.threadTitle);
    output << pageStart << QLatin1String("<title>") << title << QLatin1String("</title>\n") << styleSheet
           << QLatin1String("</head>\n<body>\n<main class=\"thread\">\n<h1>") << title << QLatin1String("</h1>\n");
    for (const MessageRecord& message : thread.messages) {
        const QString body = ExportText::withoutObjectReplacement(message.bodyText);
        // Only the class you has its own colours in the style sheet. The time element's datetime
        // attribute holds the ISO time to the second, while its visible text comes from the
        // display formatter in the given calendar.
        output << (message.isOutgoing ? QLatin1String("<article class=\"message you\">\n")
                                      : QLatin1String("<article class=\"message them\">\n"))
               << QLatin1String("<div class=\"meta\"><span class=\"sender\">")
               << escaped(nameResolution.senderName(message)) << QStringView(u"</span> \u00B7 <time datetime=\"")
               << escaped(ExportTimestamps::isoSeconds(message.timestamp)) << QLatin1String("\">")
               << escaped(displayTimestamp().string(message.timestamp, calendar))
               << QLatin1String("</time></div>\n<div class=\"body\">") << escaped(body) << QLatin1String("</div>\n");
        // The list is left out for messages without attachments, so no empty list is written.
        if (!message.attachments.isEmpty()) {
            output << QLatin1String("<ul class=\"attachments\">\n");
            for (const AttachmentRecord& attachment : message.attachments)
                output << QLatin1String("<li>") << escaped(attachment.filename) << QLatin1String("</li>\n");
            output << QLatin1String("</ul>\n");
        }
        output << QLatin1String("</article>\n");
    }
    output << QLatin1String("</main>\n</body>\n</html>\n");
    output.finish();
}

QString ThreadHTMLExporter::exportText(const ThreadDetail& thread, const ThreadJSONNameResolution& nameResolution,
                                       const QDateTime& exportedAt, const Calendar& calendar)
{
    // Gives exactly what write would send to a device, collected as text.
    return TranscriptOutput::collect(
        [&](QIODevice& device) { write(thread, nameResolution, exportedAt, calendar, device); });
}
