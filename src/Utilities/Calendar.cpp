#include "Utilities/Calendar.h"

#include <unicode/calendar.h>
#include <unicode/locid.h>

#include <QHash>
#include <QMutex>
#include <QMutexLocker>
#include <memory>
#include <utility>

namespace {

int icuFirstDayOfWeek(const QLocale& locale)
{
    static QMutex mutex;
    static QHash<QString, int> cache;
    const QString name = locale.name();
    QMutexLocker lock(&mutex);
    if (const auto it = cache.constFind(name); it != cache.cend())
        return *it;
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::Calendar> calendar(
        icu::Calendar::createInstance(icu::Locale(name.toUtf8().constData()), status));
    int result = 7;
    if (U_SUCCESS(status) && calendar) {
        // ICU counts Sunday as 1; Qt and ISO count Monday as 1.
        const int icuDay = calendar->getFirstDayOfWeek(status);
        if (U_SUCCESS(status))
            result = icuDay == UCAL_SUNDAY ? 7 : icuDay - 1;
    }
    cache.insert(name, result);
    return result;
}

} // namespace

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

int Calendar::firstDayOfWeek() const
{
    return icuFirstDayOfWeek(m_locale);
}

bool Calendar::isSameWeekOfYear(const QDateTime& a, const QDateTime& b) const
{
    const QDate dayA = date(a);
    const QDate dayB = date(b);
    if (!dayA.isValid() || !dayB.isValid())
        return false;
    const int first = firstDayOfWeek();
    const auto weekStart = [first](QDate day) { return day.addDays(-((day.dayOfWeek() - first + 7) % 7)); };
    return weekStart(dayA) == weekStart(dayB);
}
