#pragma once

#include "Utilities/IcuDateFormatter.h"

#include <QDateTime>
#include <QString>
#include <optional>

class Calendar;

// One of the shared date formatters; it follows the user's current time zone and locale at each call.
class AppDateFormatter {
public:
    explicit AppDateFormatter(IcuDateFormatter formatter);

    QString string(const QDateTime& instant) const;
    QString string(const QDateTime& instant, const Calendar& calendar) const;

private:
    IcuDateFormatter m_formatter;
};

// The application's date formatters and the date texts built from them. Each formatter is made once
// per process on first use and never changed.
namespace AppFormatters {

const AppDateFormatter& libraryRangeStart();       // date medium
const AppDateFormatter& messageTime();             // time short
const AppDateFormatter& preciseMessageTime();      // time medium
const AppDateFormatter& transcriptDayHeader();     // date full
const AppDateFormatter& preciseMessageTimestamp(); // date medium, time medium
const AppDateFormatter& exportTimestamp();         // "yyyy-MM-dd_HH-mm"
const AppDateFormatter& sidebarWeekday();          // "EEE"
const AppDateFormatter& sidebarDate();             // date short

// "No dates", "Until …", "From …", one date when both fall on one day of the user's calendar, or "start - end".
QString threadDateRange(const std::optional<QDateTime>& start, const std::optional<QDateTime>& end);
// The time for today, "Yesterday", the weekday within the current week, else the short date.
// The day and week tests use the given calendar; the texts come from the shared formatters.
QString sidebarTimestamp(const QDateTime& date, const QDateTime& now, const Calendar& calendar);

} // namespace AppFormatters
