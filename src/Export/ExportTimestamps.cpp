#include "Export/ExportTimestamps.h"

namespace {

qint64 floorDivide(qint64 value, qint64 divisor)
{
    return value / divisor - (value % divisor < 0 ? 1 : 0);
}

// The text QDateTime::toString gives, written directly: its formatter costs more than a transfer of a million
// messages should spend on dates. Years outside 1 to 9999, which ISO texts of four digits cannot hold, and
// invalid instants are left to Qt.
QString isoText(const QDateTime& instant, bool withMilliseconds)
{
    const auto byQt = [&] { return instant.toUTC().toString(withMilliseconds ? Qt::ISODateWithMs : Qt::ISODate); };
    if (!instant.isValid())
        return byQt();
    const qint64 milliseconds = instant.toMSecsSinceEpoch();
    const qint64 days = floorDivide(milliseconds, 86400000);
    const qint64 millisecondOfDay = milliseconds - days * 86400000;
    // Days since 1970 to a Gregorian date (Howard Hinnant's civil_from_days).
    const qint64 shifted = days + 719468;
    const qint64 era = floorDivide(shifted, 146097);
    const qint64 dayOfEra = shifted - era * 146097;
    const qint64 yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const qint64 dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    const qint64 monthIndex = (5 * dayOfYear + 2) / 153;
    const qint64 day = dayOfYear - (153 * monthIndex + 2) / 5 + 1;
    const qint64 month = monthIndex < 10 ? monthIndex + 3 : monthIndex - 9;
    const qint64 year = yearOfEra + era * 400 + (month <= 2 ? 1 : 0);
    if (year < 1 || year > 9999)
        return byQt();
    QString text(withMilliseconds ? 24 : 20, Qt::Uninitialized);
    QChar* out = text.data();
    const auto put = [&out](qint64 value, int digits, char16_t separator) {
        for (int i = digits - 1; i >= 0; --i, value /= 10)
            out[i] = QChar(char16_t(u'0' + value % 10));
        out += digits;
        *out++ = QChar(separator);
    };
    put(year, 4, u'-');
    put(month, 2, u'-');
    put(day, 2, u'T');
    put(millisecondOfDay / 3600000, 2, u':');
    put(millisecondOfDay / 60000 % 60, 2, u':');
    if (withMilliseconds) {
        put(millisecondOfDay / 1000 % 60, 2, u'.');
        put(millisecondOfDay % 1000, 3, u'Z');
    } else {
        put(millisecondOfDay / 1000 % 60, 2, u'Z');
    }
    return text;
}

} // namespace

QString ExportTimestamps::isoSeconds(const QDateTime& instant)
{
    return isoText(instant, false);
}

QString ExportTimestamps::isoMilliseconds(const QDateTime& instant)
{
    return isoText(instant, true);
}
