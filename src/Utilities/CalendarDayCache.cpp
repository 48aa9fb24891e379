#include "Utilities/CalendarDayCache.h"

const CalendarDayCache::Day& CalendarDayCache::dayOf(const QDateTime& instant)
{
    if (m_cached && instant.isValid() && m_day.start <= instant && instant < m_day.end)
        return m_day;
    const QDate date = m_calendar.date(instant);
    m_day = Day{date, m_calendar.startOfDay(date), m_calendar.startOfDay(date.addDays(1))};
    m_cached = date.isValid() && m_day.start.isValid() && m_day.end.isValid();
    return m_day;
}
