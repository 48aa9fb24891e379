#pragma once

#include <QDateTime>
#include <QString>

class Calendar;

// The date stamp of suggested transcript file names.
class ThreadExportDateStamp {
public:
    ThreadExportDateStamp() = delete;

    // "yyyy-mm-dd" of the instant's day in the calendar's time zone (Gregorian).
    static QString local(const QDateTime& instant, const Calendar& calendar);
};
