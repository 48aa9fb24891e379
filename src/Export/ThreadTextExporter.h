#pragma once

#include <QDateTime>
#include <QString>

class Calendar;
class QIODevice;
struct ThreadDetail;
struct ThreadJSONNameResolution;

// A readable transcript grouped by day, with days and times in the calendar's time zone. Nothing is escaped.
class ThreadTextExporter {
public:
    ThreadTextExporter() = delete;

    // Writes the transcript as UTF-8 without a byte-order mark; throws ExportFileError when the device fails.
    static void write(const ThreadDetail& thread, const ThreadJSONNameResolution& nameResolution,
                      const QDateTime& exportedAt, const Calendar& calendar, QIODevice& device);
    // The whole transcript text.
    static QString exportText(const ThreadDetail& thread, const ThreadJSONNameResolution& nameResolution,
                              const QDateTime& exportedAt, const Calendar& calendar);
};
