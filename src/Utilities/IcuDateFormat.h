#pragma once

#include <QDateTime>
#include <QLocale>
#include <QString>
#include <QTimeZone>

// Date texts through ICU, whose patterns, skeletons and styles Qt does not offer.
namespace IcuDateFormat {

enum class Style { none, shortStyle, medium, longStyle, full };

// A fixed ICU pattern such as "LLL yyyy" or "yyyy-MM-dd_HH-mm".
QString formatPattern(const QDateTime& instant, const QString& pattern, const QTimeZone& zone, const QLocale& locale);
// A pattern skeleton such as "yMMMd", localised for the locale.
QString formatSkeleton(const QDateTime& instant, const QString& skeleton, const QTimeZone& zone, const QLocale& locale);
// A date style and a time style, each possibly none.
QString formatStyles(const QDateTime& instant, Style dateStyle, Style timeStyle, const QTimeZone& zone,
                     const QLocale& locale);

}  // namespace IcuDateFormat
