/*
 * Formats the instant's calendar day as a zero-padded year, month and day joined by hyphens.
 */
#include "Export/ThreadExportDateStamp.h"

#include "Utilities/Calendar.h"

QString ThreadExportDateStamp::local(const QDateTime& instant, const Calendar& calendar)
{
    const QDate day = calendar.date(instant);
    return QString::asprintf("%04d-%02d-%02d", day.year(), day.month(), day.day());
}
