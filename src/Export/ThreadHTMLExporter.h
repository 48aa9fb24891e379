#pragma once

#include <QDateTime>
#include <QString>

class Calendar;
class QIODevice;
struct ThreadDetail;
struct ThreadJSONNameResolution;

// One self-contained page with a light and a dark scheme: no script, no links, no outside resources.
class ThreadHTMLExporter {
public:
    ThreadHTMLExporter() = delete;

    // Writes the page as UTF-8 without a byte-order mark; throws ExportFileError when the device fails.
    static void write(const ThreadDetail& thread, const ThreadJSONNameResolution& nameResolution,
                      const QDateTime& exportedAt, const Calendar& calendar, QIODevice& device);
    // The whole page.
    static QString exportText(const ThreadDetail& thread, const ThreadJSONNameResolution& nameResolution,
                              const QDateTime& exportedAt, const Calendar& calendar);

    // The only escaping of the page: "&", "<", ">", '"' and "'" become entities, in that order.
    static QString escaped(const QString& text);
};
