#include "Utilities/AppFormatters.h"

#include "Utilities/Calendar.h"

#include <utility>

using Style = IcuDateFormatter::Style;

AppDateFormatter::AppDateFormatter(IcuDateFormatter formatter) : m_formatter(std::move(formatter)) {}

QString AppDateFormatter::string(const QDateTime& instant) const
{
    return string(instant, Calendar::current());
}

QString AppDateFormatter::string(const QDateTime& instant, const Calendar& calendar) const
{
    return m_formatter.format(instant, calendar.timeZone(), calendar.locale());
}

const AppDateFormatter& AppFormatters::libraryRangeStart()
{
    static const AppDateFormatter formatter(IcuDateFormatter::styles(Style::medium, Style::none));
    return formatter;
}

const AppDateFormatter& AppFormatters::messageTime()
{
    static const AppDateFormatter formatter(IcuDateFormatter::styles(Style::none, Style::shortStyle));
    return formatter;
}

const AppDateFormatter& AppFormatters::preciseMessageTime()
{
    static const AppDateFormatter formatter(IcuDateFormatter::styles(Style::none, Style::medium));
    return formatter;
}

const AppDateFormatter& AppFormatters::transcriptDayHeader()
{
    static const AppDateFormatter formatter(IcuDateFormatter::styles(Style::full, Style::none));
    return formatter;
}

const AppDateFormatter& AppFormatters::preciseMessageTimestamp()
{
    static const AppDateFormatter formatter(IcuDateFormatter::styles(Style::medium, Style::medium));
    return formatter;
}

const AppDateFormatter& AppFormatters::exportTimestamp()
{
    static const AppDateFormatter formatter(IcuDateFormatter::pattern(QStringLiteral("yyyy-MM-dd_HH-mm")));
    return formatter;
}

const AppDateFormatter& AppFormatters::sidebarWeekday()
{
    static const AppDateFormatter formatter(IcuDateFormatter::pattern(QStringLiteral("EEE")));
    return formatter;
}

const AppDateFormatter& AppFormatters::sidebarDate()
{
    static const AppDateFormatter formatter(IcuDateFormatter::styles(Style::shortStyle, Style::none));
    return formatter;
}

QString AppFormatters::threadDateRange(const std::optional<QDateTime>& start, const std::optional<QDateTime>& end)
{
    if (!start && !end)
        return QStringLiteral("No dates");
    if (!start)
        return QStringLiteral("Until ") + libraryRangeStart().string(*end);
    if (!end)
        return QStringLiteral("From ") + libraryRangeStart().string(*start);
    const Calendar calendar = Calendar::current();
    if (calendar.isSameDay(*start, *end))
        return libraryRangeStart().string(*start, calendar);
    return libraryRangeStart().string(*start, calendar) + QStringLiteral(" - ") +
           libraryRangeStart().string(*end, calendar);
}

QString AppFormatters::sidebarTimestamp(const QDateTime& date, const QDateTime& now, const Calendar& calendar)
{
    if (calendar.isSameDay(date, now))
        return messageTime().string(date);
    const QDate yesterday = calendar.date(now).addDays(-1);
    if (yesterday.isValid() && calendar.date(date) == yesterday)
        return QStringLiteral("Yesterday");
    if (calendar.isSameWeekOfYear(date, now))
        return sidebarWeekday().string(date);
    return sidebarDate().string(date);
}
