#include "Utilities/IcuDateFormat.h"

#include <unicode/datefmt.h>
#include <unicode/dtptngen.h>
#include <unicode/smpdtfmt.h>
#include <unicode/timezone.h>
#include <unicode/unistr.h>

#include <memory>

namespace {

icu::UnicodeString toIcu(const QString& text)
{
    return icu::UnicodeString(reinterpret_cast<const UChar*>(text.utf16()), static_cast<int32_t>(text.size()));
}

QString fromIcu(const icu::UnicodeString& text)
{
    return QString(reinterpret_cast<const QChar*>(text.getBuffer()), text.length());
}

icu::Locale toIcuLocale(const QLocale& locale)
{
    return icu::Locale(locale.name().toUtf8().constData());
}

UDate toUDate(const QDateTime& instant)
{
    return static_cast<UDate>(instant.toMSecsSinceEpoch());
}

QString formatWith(icu::DateFormat* formatter, const QDateTime& instant, const QTimeZone& zone)
{
    if (formatter == nullptr)
        return {};
    std::unique_ptr<icu::TimeZone> icuZone(icu::TimeZone::createTimeZone(toIcu(QString::fromUtf8(zone.id()))));
    formatter->adoptTimeZone(icuZone.release());
    icu::UnicodeString output;
    formatter->format(toUDate(instant), output);
    return fromIcu(output);
}

icu::DateFormat::EStyle toIcuStyle(IcuDateFormat::Style style)
{
    switch (style) {
    case IcuDateFormat::Style::none:
        return icu::DateFormat::kNone;
    case IcuDateFormat::Style::shortStyle:
        return icu::DateFormat::kShort;
    case IcuDateFormat::Style::medium:
        return icu::DateFormat::kMedium;
    case IcuDateFormat::Style::longStyle:
        return icu::DateFormat::kLong;
    case IcuDateFormat::Style::full:
        return icu::DateFormat::kFull;
    }
    return icu::DateFormat::kNone;
}

}  // namespace

QString IcuDateFormat::formatPattern(const QDateTime& instant, const QString& pattern, const QTimeZone& zone,
                                     const QLocale& locale)
{
    UErrorCode status = U_ZERO_ERROR;
    icu::SimpleDateFormat formatter(toIcu(pattern), toIcuLocale(locale), status);
    if (U_FAILURE(status))
        return {};
    return formatWith(&formatter, instant, zone);
}

QString IcuDateFormat::formatSkeleton(const QDateTime& instant, const QString& skeleton, const QTimeZone& zone,
                                      const QLocale& locale)
{
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::DateTimePatternGenerator> generator(
        icu::DateTimePatternGenerator::createInstance(toIcuLocale(locale), status));
    if (U_FAILURE(status))
        return {};
    const icu::UnicodeString pattern = generator->getBestPattern(toIcu(skeleton), status);
    if (U_FAILURE(status))
        return {};
    return formatPattern(instant, fromIcu(pattern), zone, locale);
}

QString IcuDateFormat::formatStyles(const QDateTime& instant, Style dateStyle, Style timeStyle,
                                    const QTimeZone& zone, const QLocale& locale)
{
    std::unique_ptr<icu::DateFormat> formatter(
        icu::DateFormat::createDateTimeInstance(toIcuStyle(dateStyle), toIcuStyle(timeStyle), toIcuLocale(locale)));
    return formatWith(formatter.get(), instant, zone);
}
