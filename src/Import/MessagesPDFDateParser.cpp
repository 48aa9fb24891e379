#include "Import/MessagesPDFDateParser.h"

#include <unicode/gregocal.h>
#include <unicode/parsepos.h>
#include <unicode/simpletz.h>
#include <unicode/smpdtfmt.h>
#include <unicode/timezone.h>
#include <unicode/unistr.h>

#include <QHash>
#include <algorithm>
#include <cmath>
#include <utility>

namespace {

icu::UnicodeString toIcu(const QString& text)
{
    return icu::UnicodeString(reinterpret_cast<const UChar*>(text.utf16()), static_cast<int32_t>(text.size()));
}

const icu::Locale& posixLocale()
{
    static const icu::Locale locale("en_US_POSIX");
    return locale;
}

std::unique_ptr<icu::TimeZone> icuZone(const QTimeZone& zone, const QDateTime& now)
{
    const QByteArray id = zone.id();
    std::unique_ptr<icu::TimeZone> result(icu::TimeZone::createTimeZone(toIcu(QString::fromUtf8(id))));
    icu::UnicodeString resolved;
    result->getID(resolved);
    if (resolved != icu::UnicodeString(u"Etc/Unknown"))
        return result;
    // ICU knows no zone by this name (a bare offset), so the zone's current offset stands in.
    return std::make_unique<icu::SimpleTimeZone>(zone.offsetFromUtc(now) * 1000, toIcu(QString::fromUtf8(id)));
}

std::optional<QDateTime> fromUDate(UDate date)
{
    // Beyond a few million years QDateTime and the calendar arithmetic stop meaning anything.
    constexpr double limit = 1.0e17;
    if (!std::isfinite(date) || std::fabs(date) > limit)
        return std::nullopt;
    return QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(date), QTimeZone::utc());
}

} // namespace

// ICU formatters are costly to build, so each parser keeps one per pattern; a parser serves one thread.
struct MessagesPDFDateParser::Cache {
    std::unique_ptr<icu::TimeZone> zone;
    QHash<QString, std::shared_ptr<icu::SimpleDateFormat>> formatters;

    icu::SimpleDateFormat* formatter(const QString& pattern);
};

MessagesPDFDateParser::MessagesPDFDateParser()
    : MessagesPDFDateParser(Calendar::current(), QDateTime::currentDateTimeUtc())
{
}

MessagesPDFDateParser::MessagesPDFDateParser(Calendar calendar, QDateTime now)
    : m_calendar(std::move(calendar)), m_now(now.toUTC()), m_cache(std::make_unique<Cache>())
{
    m_cache->zone = icuZone(m_calendar.timeZone(), m_now);
}

MessagesPDFDateParser::~MessagesPDFDateParser() = default;
MessagesPDFDateParser::MessagesPDFDateParser(MessagesPDFDateParser&&) noexcept = default;
MessagesPDFDateParser& MessagesPDFDateParser::operator=(MessagesPDFDateParser&&) noexcept = default;

const QList<QString>& MessagesPDFDateParser::dayHeaderFormats()
{
    static const QList<QString> formats = {
        QStringLiteral("EEEE, MMMM d, yyyy"),
        QStringLiteral("EEEE, MMM d, yyyy"),
        QStringLiteral("MMMM d, yyyy"),
        QStringLiteral("MMM d, yyyy"),
        QStringLiteral("M/d/yy"),
        QStringLiteral("M/d/yyyy"),
    };
    return formats;
}

const QList<QString>& MessagesPDFDateParser::dateTimeFormats()
{
    static const QList<QString> formats = {
        QStringLiteral("EEEE, MMMM d, yyyy 'at' h:mm a"),
        QStringLiteral("EEEE, MMMM d, yyyy, h:mm a"),
        QStringLiteral("EEEE, MMM d, yyyy, h:mm a"),
        QStringLiteral("MMMM d, yyyy 'at' h:mm a"),
        QStringLiteral("MMMM d, yyyy, h:mm a"),
        QStringLiteral("MMM d, yyyy, h:mm a"),
        QStringLiteral("M/d/yy, h:mm a"),
        QStringLiteral("M/d/yyyy, h:mm a"),
    };
    return formats;
}

const QList<QString>& MessagesPDFDateParser::timeOnlyFormats()
{
    static const QList<QString> formats = {QStringLiteral("h:mm a"), QStringLiteral("h:mm:ss a")};
    return formats;
}

icu::SimpleDateFormat* MessagesPDFDateParser::Cache::formatter(const QString& pattern)
{
    std::shared_ptr<icu::SimpleDateFormat>& slot = formatters[pattern];
    if (!slot) {
        UErrorCode status = U_ZERO_ERROR;
        auto created = std::make_shared<icu::SimpleDateFormat>(toIcu(pattern), posixLocale(), status);
        if (U_FAILURE(status))
            return nullptr;
        created->setLenient(false);
        created->setTimeZone(*zone);
        slot = std::move(created);
    }
    return slot.get();
}

std::optional<QDateTime> MessagesPDFDateParser::parseWithFormats(const QString& text,
                                                                 const QList<QString>& formats) const
{
    // Every pattern has a numeric field, so a text without a digit is settled without asking ICU.
    if (std::none_of(text.cbegin(), text.cend(), [](QChar character) { return character.isDigit(); }))
        return std::nullopt;
    const icu::UnicodeString input = toIcu(text);
    for (const QString& pattern : formats) {
        icu::SimpleDateFormat* format = m_cache->formatter(pattern);
        if (format == nullptr)
            continue;
        icu::ParsePosition position(0);
        const UDate parsed = format->parse(input, position);
        // ICU stops at the first character it cannot use and reports success; a prefix is no match here.
        if (position.getErrorIndex() != -1 || position.getIndex() != input.length())
            continue;
        if (std::optional<QDateTime> result = fromUDate(parsed))
            return result;
    }
    return std::nullopt;
}

std::optional<QDateTime> MessagesPDFDateParser::parseDateHeader(const QString& text) const
{
    const std::optional<QDateTime> parsed = parseWithFormats(text, dayHeaderFormats());
    if (!parsed)
        return std::nullopt;
    const QDateTime start = m_calendar.startOfDay(*parsed);
    if (!start.isValid())
        return std::nullopt;
    return start;
}

std::optional<QDateTime> MessagesPDFDateParser::parseTimestamp(const QString& text,
                                                               const std::optional<QDateTime>& currentDay) const
{
    static const QList<QString> statusWords = {QStringLiteral("Delivered"), QStringLiteral("Read"),
                                               QStringLiteral("Edited"), QStringLiteral("Sent as Text Message")};
    QString cleaned = text;
    for (const QString& word : statusWords)
        cleaned.remove(word, Qt::CaseSensitive);
    cleaned = cleaned.trimmed();

    if (std::optional<QDateTime> full = parseWithFormats(cleaned, dateTimeFormats()))
        return full;
    if (!currentDay)
        return std::nullopt;
    const std::optional<QDateTime> time = parseWithFormats(cleaned, timeOnlyFormats());
    if (!time)
        return std::nullopt;
    const QTime wallTime = m_calendar.toLocal(*time).time();
    return timeOnDay(*currentDay, wallTime.hour(), wallTime.minute(), wallTime.second());
}

bool MessagesPDFDateParser::isLikelyDateOrTime(const QString& text) const
{
    return parseDateHeader(text).has_value() || parseTimestamp(text, m_now).has_value();
}

std::optional<QDateTime> MessagesPDFDateParser::timeOnDay(const QDateTime& day, int hour, int minute, int second) const
{
    const QDate date = m_calendar.date(day);
    if (!date.isValid())
        return std::nullopt;
    UErrorCode status = U_ZERO_ERROR;
    icu::GregorianCalendar calendar(*m_cache->zone, posixLocale(), status);
    if (U_FAILURE(status))
        return std::nullopt;
    calendar.setSkippedWallTimeOption(UCAL_WALLTIME_NEXT_VALID);
    calendar.setRepeatedWallTimeOption(UCAL_WALLTIME_FIRST);
    calendar.clear();
    calendar.set(date.year(), date.month() - 1, date.day(), hour, minute, second);
    const UDate result = calendar.getTime(status);
    if (U_FAILURE(status))
        return std::nullopt;
    return fromUDate(result);
}
