#pragma once

#include "Utilities/Calendar.h"

#include <QDate>
#include <QDateTime>

// The calendar day of an instant, remembering the last day found: over instants in time order this
// costs one time-zone conversion per day instead of one per instant.
class CalendarDayCache {
public:
    struct Day {
        QDate date;      // invalid for an invalid instant
        QDateTime start; // start of the day in the calendar's zone
        QDateTime end;   // start of the next day
    };

    explicit CalendarDayCache(const Calendar& calendar) : m_calendar(calendar) {}

    const Day& dayOf(const QDateTime& instant);

private:
    const Calendar& m_calendar;
    Day m_day;
    // The day's bounds as milliseconds, so a hit compares integers.
    qint64 m_startMSecs = 0;
    qint64 m_endMSecs = 0;
    bool m_cached = false;
};
