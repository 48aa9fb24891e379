#pragma once

#include "Utilities/Calendar.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <memory>
#include <optional>

// Reads the day headers and message times that a Messages print shows only as text.
// Patterns are fixed and English (en_US_POSIX); days and times are those of the calendar's time zone.
class MessagesPDFDateParser {
public:
    // The process's current calendar, and now as the current moment.
    MessagesPDFDateParser();
    // A fixed calendar and current moment, so results do not depend on the machine or the clock.
    MessagesPDFDateParser(Calendar calendar, QDateTime now);
    ~MessagesPDFDateParser();
    MessagesPDFDateParser(MessagesPDFDateParser&&) noexcept;
    MessagesPDFDateParser& operator=(MessagesPDFDateParser&&) noexcept;

    static const QList<QString>& dayHeaderFormats();
    static const QList<QString>& dateTimeFormats();
    static const QList<QString>& timeOnlyFormats();

    const Calendar& calendar() const { return m_calendar; }
    const QDateTime& now() const { return m_now; }

    // The instant of the first pattern under which the whole text parses.
    std::optional<QDateTime> parseWithFormats(const QString& text, const QList<QString>& formats) const;
    // The start of the day that the text names.
    std::optional<QDateTime> parseDateHeader(const QString& text) const;
    // A full date and time, or a time of day placed on the current day.
    std::optional<QDateTime> parseTimestamp(const QString& text, const std::optional<QDateTime>& currentDay) const;
    bool isLikelyDateOrTime(const QString& text) const;

    // The given wall-clock time on the day of `day`; a time skipped by a clock change moves to the next
    // existing time, a repeated one takes its first occurrence.
    std::optional<QDateTime> timeOnDay(const QDateTime& day, int hour, int minute, int second) const;

private:
    Calendar m_calendar;
    QDateTime m_now;
    struct Cache;
    std::unique_ptr<Cache> m_cache;
};
