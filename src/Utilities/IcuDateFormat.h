#pragma once

#include "Utilities/IcuDateFormatter.h"

#include <QDateTime>
#include <QLocale>
#include <QString>
#include <QTimeZone>

// One-off date texts through ICU, whose patterns, skeletons and styles Qt does not offer.
// Callers that format many dates keep an IcuDateFormatter instead.
namespace IcuDateFormat {

using Style = IcuDateFormatter::Style;

// A fixed ICU pattern such as "LLL yyyy" or "yyyy-MM-dd_HH-mm".
QString formatPattern(const QDateTime& instant, const QString& pattern, const QTimeZone& zone, const QLocale& locale);
// A pattern skeleton such as "yMMMd", localised for the locale.
QString formatSkeleton(const QDateTime& instant, const QString& skeleton, const QTimeZone& zone, const QLocale& locale);
// A date style and a time style, each possibly none.
QString formatStyles(const QDateTime& instant, Style dateStyle, Style timeStyle, const QTimeZone& zone,
                     const QLocale& locale);

} // namespace IcuDateFormat
