#include "Utilities/IcuDateFormatter.h"

#include "Utilities/IcuString.h"

#include <unicode/datefmt.h>
#include <unicode/dtptngen.h>
#include <unicode/gregocal.h>
#include <unicode/simpletz.h>
#include <unicode/smpdtfmt.h>
#include <unicode/timezone.h>
#include <unicode/unistr.h>

#include <QMutex>
#include <QMutexLocker>
#include <limits>

using IcuString::fromIcu;
using IcuString::toIcu;

namespace {

enum class Kind { styles, pattern, skeleton };

icu::DateFormat::EStyle toIcuStyle(IcuDateFormatter::Style style)
{
    switch (style) {
    case IcuDateFormatter::Style::none:
        return icu::DateFormat::kNone;
    case IcuDateFormatter::Style::shortStyle:
        return icu::DateFormat::kShort;
    case IcuDateFormatter::Style::medium:
        return icu::DateFormat::kMedium;
    case IcuDateFormatter::Style::longStyle:
        return icu::DateFormat::kLong;
    case IcuDateFormatter::Style::full:
        return icu::DateFormat::kFull;
    }
    return icu::DateFormat::kNone;
}

// A zone that ICU does not know would silently become GMT; a fixed offset keeps the wall time right.
std::unique_ptr<icu::TimeZone> toIcuZone(const QTimeZone& zone, const QDateTime& instant, bool* isFixedOffset)
{
    const QString id = QString::fromUtf8(zone.id());
    std::unique_ptr<icu::TimeZone> icuZone(icu::TimeZone::createTimeZone(toIcu(id)));
    *isFixedOffset = false;
    if (zone.isValid() && *icuZone == icu::TimeZone::getUnknown()) {
        icuZone = std::make_unique<icu::SimpleTimeZone>(zone.offsetFromUtc(instant) * 1000, toIcu(id));
        *isFixedOffset = true;
    }
    return icuZone;
}

} // namespace

struct IcuDateFormatter::State {
    Kind kind = Kind::styles;
    Style dateStyle = Style::none;
    Style timeStyle = Style::none;
    QString text;

    QMutex mutex;
    QString cachedLocale;
    QByteArray cachedZone;
    bool cachedZoneIsFixedOffset = false;
    std::unique_ptr<icu::DateFormat> cached;

    std::unique_ptr<icu::DateFormat> create(const icu::Locale& locale) const
    {
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<icu::DateFormat> result;
        switch (kind) {
        case Kind::styles:
            result.reset(icu::DateFormat::createDateTimeInstance(toIcuStyle(dateStyle), toIcuStyle(timeStyle), locale));
            break;
        case Kind::pattern:
            result = std::make_unique<icu::SimpleDateFormat>(toIcu(text), locale, status);
            break;
        case Kind::skeleton: {
            std::unique_ptr<icu::DateTimePatternGenerator> generator(
                icu::DateTimePatternGenerator::createInstance(locale, status));
            if (U_FAILURE(status))
                return nullptr;
            const icu::UnicodeString best = generator->getBestPattern(toIcu(text), status);
            if (U_FAILURE(status))
                return nullptr;
            result = std::make_unique<icu::SimpleDateFormat>(best, locale, status);
            break;
        }
        }
        if (U_FAILURE(status) || result == nullptr)
            return nullptr;
        // QDate is proleptic Gregorian; ICU switches to the Julian calendar before 1582 unless told not to.
        if (auto* gregorian =
                dynamic_cast<icu::GregorianCalendar*>(const_cast<icu::Calendar*>(result->getCalendar()))) {
            UErrorCode changeStatus = U_ZERO_ERROR;
            gregorian->setGregorianChange(-std::numeric_limits<double>::max(), changeStatus);
        }
        return result;
    }
};

IcuDateFormatter::IcuDateFormatter(std::unique_ptr<State> state) : m_state(std::move(state)) {}

IcuDateFormatter IcuDateFormatter::styles(Style dateStyle, Style timeStyle)
{
    auto state = std::make_unique<State>();
    state->kind = Kind::styles;
    state->dateStyle = dateStyle;
    state->timeStyle = timeStyle;
    return IcuDateFormatter(std::move(state));
}

IcuDateFormatter IcuDateFormatter::pattern(const QString& pattern)
{
    auto state = std::make_unique<State>();
    state->kind = Kind::pattern;
    state->text = pattern;
    return IcuDateFormatter(std::move(state));
}

IcuDateFormatter IcuDateFormatter::skeleton(const QString& skeleton)
{
    auto state = std::make_unique<State>();
    state->kind = Kind::skeleton;
    state->text = skeleton;
    return IcuDateFormatter(std::move(state));
}

IcuDateFormatter::IcuDateFormatter(const IcuDateFormatter& other) : m_state(std::make_unique<State>())
{
    m_state->kind = other.m_state->kind;
    m_state->dateStyle = other.m_state->dateStyle;
    m_state->timeStyle = other.m_state->timeStyle;
    m_state->text = other.m_state->text;
}

IcuDateFormatter& IcuDateFormatter::operator=(const IcuDateFormatter& other)
{
    if (this != &other)
        *this = IcuDateFormatter(other);
    return *this;
}

IcuDateFormatter::IcuDateFormatter(IcuDateFormatter&&) noexcept = default;
IcuDateFormatter& IcuDateFormatter::operator=(IcuDateFormatter&&) noexcept = default;
IcuDateFormatter::~IcuDateFormatter() = default;

QString IcuDateFormatter::format(const QDateTime& instant, const QTimeZone& zone, const QLocale& locale) const
{
    if (!instant.isValid())
        return {};
    QMutexLocker lock(&m_state->mutex);
    const QString localeName = locale.name();
    const QByteArray zoneId = zone.id();
    if (!m_state->cached || m_state->cachedLocale != localeName) {
        m_state->cached = m_state->create(icu::Locale(localeName.toUtf8().constData()));
        m_state->cachedLocale = localeName;
        m_state->cachedZone.clear();
    }
    if (!m_state->cached)
        return {};
    // A fixed-offset stand-in depends on the instant, so an unknown zone is set anew each time.
    if (m_state->cachedZone != zoneId || m_state->cachedZoneIsFixedOffset || zoneId.isEmpty()) {
        m_state->cached->adoptTimeZone(toIcuZone(zone, instant, &m_state->cachedZoneIsFixedOffset).release());
        m_state->cachedZone = zoneId;
    }
    icu::UnicodeString output;
    m_state->cached->format(static_cast<UDate>(instant.toMSecsSinceEpoch()), output);
    return fromIcu(output);
}
