#include "Utilities/Calendar.h"

#include <utility>

Calendar::Calendar(QTimeZone timeZone, QLocale locale) : m_timeZone(std::move(timeZone)), m_locale(std::move(locale)) {}

Calendar Calendar::current()
{
    return Calendar(QTimeZone::systemTimeZone(), QLocale());
}

QDateTime Calendar::toLocal(const QDateTime& instant) const
{
    return instant.toTimeZone(m_timeZone);
}

QDate Calendar::date(const QDateTime& instant) const
{
    return toLocal(instant).date();
}

QDateTime Calendar::startOfDay(const QDateTime& instant) const
{
    return startOfDay(date(instant));
}

QDateTime Calendar::startOfDay(QDate day) const
{
    // startOfDay handles zones whose midnight is skipped by a daylight-saving change.
    return day.startOfDay(m_timeZone).toUTC();
}

std::optional<QDateTime> Calendar::startOfMonth(const QDateTime& instant) const
{
    const QDate day = date(instant);
    return dateFromComponents(day.year(), day.month(), 1);
}

std::optional<QDateTime> Calendar::dateFromComponents(int year, int month, int day) const
{
    const QDate result(year, month, day);
    if (!result.isValid())
        return std::nullopt;
    const QDateTime start = startOfDay(result);
    if (!start.isValid())
        return std::nullopt;
    return start;
}

bool Calendar::isSameDay(const QDateTime& a, const QDateTime& b) const
{
    return date(a) == date(b);
}
