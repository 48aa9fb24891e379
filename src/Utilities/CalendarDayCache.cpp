#include "Utilities/CalendarDayCache.h"

const CalendarDayCache::Day& CalendarDayCache::dayOf(const QDateTime& instant)
{
    if (m_cached && instant.isValid()) {
        const qint64 msecs = instant.toMSecsSinceEpoch();
        if (m_startMSecs <= msecs && msecs < m_endMSecs)
            return m_day;
    }
    const QDate date = m_calendar.date(instant);
    // Walking through time, the new day mostly starts where the cached one ended.
    const QDateTime start =
        m_cached && date.isValid() && date == m_day.date.addDays(1) ? m_day.end : m_calendar.startOfDay(date);
    m_day = Day{date, start, m_calendar.startOfDay(date.addDays(1))};
    m_cached = date.isValid() && m_day.start.isValid() && m_day.end.isValid();
    if (m_cached) {
        m_startMSecs = m_day.start.toMSecsSinceEpoch();
        m_endMSecs = m_day.end.toMSecsSinceEpoch();
    }
    return m_day;
}
