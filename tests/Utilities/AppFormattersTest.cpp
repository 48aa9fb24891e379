#include "Utilities/AppFormatters.h"
#include "Utilities/Calendar.h"

#include "support/TestSupport.h"

#include <gtest/gtest.h>

using TestSupport::instant;

namespace {

// ICU 72 puts a narrow no-break space before AM and PM.
QString time12(const char* text)
{
    return QString::fromUtf8(text).replace(QLatin1Char(' '), QChar(0x202F));
}

} // namespace

TEST(AppFormatters, FormatterTextsInThePinnedZoneAndLocale)
{
    const QDateTime date = instant(QStringLiteral("2024-03-10T15:04:05-04:00"));
    EXPECT_EQ(AppFormatters::libraryRangeStart().string(date), QStringLiteral("Mar 10, 2024"));
    EXPECT_EQ(AppFormatters::messageTime().string(date), time12("3:04 PM"));
    EXPECT_EQ(AppFormatters::preciseMessageTime().string(date), time12("3:04:05 PM"));
    EXPECT_EQ(AppFormatters::transcriptDayHeader().string(date), QStringLiteral("Sunday, March 10, 2024"));
    EXPECT_EQ(AppFormatters::preciseMessageTimestamp().string(date),
              QStringLiteral("Mar 10, 2024, ") + time12("3:04:05 PM"));
    EXPECT_EQ(AppFormatters::exportTimestamp().string(date), QStringLiteral("2024-03-10_15-04"));
    EXPECT_EQ(AppFormatters::sidebarWeekday().string(date), QStringLiteral("Sun"));
    EXPECT_EQ(AppFormatters::sidebarDate().string(date), QStringLiteral("3/10/24"));

    // Late evening in New York is already the next day in UTC; the local day wins.
    const QDateTime evening = instant(QStringLiteral("2024-03-11T02:30:00Z"));
    EXPECT_EQ(AppFormatters::transcriptDayHeader().string(evening), QStringLiteral("Sunday, March 10, 2024"));
    EXPECT_EQ(AppFormatters::exportTimestamp().string(evening), QStringLiteral("2024-03-10_22-30"));

    // Before the Gregorian reform dates stay proleptic Gregorian, as QDate counts them.
    const QDateTime early(QDate(987, 6, 15), QTime(12, 0), Qt::UTC);
    EXPECT_EQ(AppFormatters::libraryRangeStart().string(early), QStringLiteral("Jun 15, 987"));
    EXPECT_EQ(AppFormatters::libraryRangeStart().string(QDateTime()), QString());
}

TEST(AppFormatters, ThreadDateRange)
{
    const auto at = [](const char* text) { return std::optional<QDateTime>(instant(QString::fromUtf8(text))); };
    EXPECT_EQ(AppFormatters::threadDateRange(std::nullopt, std::nullopt), QStringLiteral("No dates"));
    EXPECT_EQ(AppFormatters::threadDateRange(std::nullopt, at("2024-03-12T09:00:00-04:00")),
              QStringLiteral("Until Mar 12, 2024"));
    EXPECT_EQ(AppFormatters::threadDateRange(at("2024-03-10T09:00:00-04:00"), std::nullopt),
              QStringLiteral("From Mar 10, 2024"));
    // Same local day although the end is already the next day in UTC.
    EXPECT_EQ(AppFormatters::threadDateRange(at("2024-03-10T08:00:00-04:00"), at("2024-03-10T23:30:00-04:00")),
              QStringLiteral("Mar 10, 2024"));
    EXPECT_EQ(AppFormatters::threadDateRange(at("2024-03-10T08:00:00-04:00"), at("2024-03-12T08:00:00-04:00")),
              QStringLiteral("Mar 10, 2024 - Mar 12, 2024"));
    EXPECT_EQ(AppFormatters::threadDateRange(at("2024-03-12T08:00:00-04:00"), at("2024-03-10T08:00:00-04:00")),
              QStringLiteral("Mar 12, 2024 - Mar 10, 2024"));
}

TEST(AppFormatters, SidebarTimestamp)
{
    const Calendar calendar = Calendar::current();
    const QDateTime wednesday = instant(QStringLiteral("2024-03-13T10:00:00-04:00"));
    const QDateTime sunday = instant(QStringLiteral("2024-03-10T12:00:00-04:00"));
    const struct {
        const char* date;
        QDateTime now;
        QString expected;
    } cases[] = {
        {"2024-03-13T08:05:00-04:00", wednesday, time12("8:05 AM")},
        {"2024-03-12T23:59:00-04:00", wednesday, QStringLiteral("Yesterday")},
        {"2024-03-13T02:00:00Z", wednesday, QStringLiteral("Yesterday")},   // 22:00 the day before, locally
        {"2024-03-09T18:00:00-05:00", sunday, QStringLiteral("Yesterday")}, // Saturday of the previous week
        {"2024-03-15T09:00:00-04:00", wednesday, QStringLiteral("Fri")},    // later in the current week
        {"2024-03-10T09:00:00-04:00", wednesday, QStringLiteral("Sun")},    // en_US weeks start on Sunday
        {"2024-03-09T09:00:00-05:00", wednesday, QStringLiteral("3/9/24")},
        {"2024-03-05T09:00:00-05:00", wednesday, QStringLiteral("3/5/24")}, // eight days before
        {"2023-03-13T09:00:00-04:00", wednesday, QStringLiteral("3/13/23")},
    };
    for (const auto& entry : cases)
        EXPECT_EQ(AppFormatters::sidebarTimestamp(instant(QString::fromUtf8(entry.date)), entry.now, calendar),
                  entry.expected)
            << entry.date;
}

TEST(Calendar, WeeksFollowTheLocale)
{
    const QTimeZone zone("America/New_York");
    const Calendar american(zone, QLocale(QStringLiteral("en_US")));
    const Calendar german(zone, QLocale(QStringLiteral("de_DE")));
    EXPECT_EQ(american.firstDayOfWeek(), 7);
    EXPECT_EQ(german.firstDayOfWeek(), 1);

    const QDateTime sunday = instant(QStringLiteral("2024-03-10T09:00:00-04:00"));
    const QDateTime wednesday = instant(QStringLiteral("2024-03-13T09:00:00-04:00"));
    const QDateTime saturday = instant(QStringLiteral("2024-03-16T23:00:00-04:00"));
    EXPECT_TRUE(american.isSameWeekOfYear(sunday, wednesday));
    EXPECT_FALSE(german.isSameWeekOfYear(sunday, wednesday));
    EXPECT_TRUE(american.isSameWeekOfYear(wednesday, saturday)); // 03:00 UTC on Sunday
    // A week across the new year stays one week.
    EXPECT_TRUE(american.isSameWeekOfYear(instant(QStringLiteral("2024-12-30T12:00:00-05:00")),
                                          instant(QStringLiteral("2025-01-02T12:00:00-05:00"))));
}
