#include "Utilities/IcuDateFormat.h"

QString IcuDateFormat::formatPattern(const QDateTime& instant, const QString& pattern, const QTimeZone& zone,
                                     const QLocale& locale)
{
    return IcuDateFormatter::pattern(pattern).format(instant, zone, locale);
}

QString IcuDateFormat::formatSkeleton(const QDateTime& instant, const QString& skeleton, const QTimeZone& zone,
                                      const QLocale& locale)
{
    return IcuDateFormatter::skeleton(skeleton).format(instant, zone, locale);
}

QString IcuDateFormat::formatStyles(const QDateTime& instant, Style dateStyle, Style timeStyle, const QTimeZone& zone,
                                    const QLocale& locale)
{
    return IcuDateFormatter::styles(dateStyle, timeStyle).format(instant, zone, locale);
}
