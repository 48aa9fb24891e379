#pragma once

#include <QDate>
#include <QDateTime>
#include <QLocale>
#include <QTimeZone>
#include <optional>

// The user's calendar: a Gregorian calendar in a time zone, with the locale that decides week rules.
// Instants go in and come out as UTC QDateTimes; days and months are those of the time zone.
class Calendar {
public:
    Calendar(QTimeZone timeZone, QLocale locale);

    // The calendar of the process's current time zone and locale, read anew on every call.
    static Calendar current();

    const QTimeZone& timeZone() const { return m_timeZone; }
    const QLocale& locale() const { return m_locale; }

    QDateTime toLocal(const QDateTime& instant) const;
    QDate date(const QDateTime& instant) const;
    QDateTime startOfDay(const QDateTime& instant) const;
    QDateTime startOfDay(QDate day) const;
    std::optional<QDateTime> startOfMonth(const QDateTime& instant) const;
    // The start of the given day, or absent for components that make no valid date.
    std::optional<QDateTime> dateFromComponents(int year, int month, int day) const;
    bool isSameDay(const QDateTime& a, const QDateTime& b) const;
    // The locale's first weekday (1 = Monday … 7 = Sunday) as ICU's locale data gives it.
    int firstDayOfWeek() const;
    // Whether both instants fall in one week of the year, weeks starting on the locale's first weekday.
    bool isSameWeekOfYear(const QDateTime& a, const QDateTime& b) const;

    // The same zone and locale give the same days, months and texts.
    friend bool operator==(const Calendar&, const Calendar&) = default;

private:
    QTimeZone m_timeZone;
    QLocale m_locale;
};
