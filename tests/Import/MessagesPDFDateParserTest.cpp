#include "Import/MessagesPDFDateParser.h"
#include "MessagesPDFTestLines.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

using TestSupport::instant;

namespace {

struct DateCase {
    const char* text;
    std::optional<const char*> expected; // an ISO instant, or absent for no match
};

std::optional<QDateTime> expectedInstant(const std::optional<const char*>& iso)
{
    if (!iso)
        return std::nullopt;
    return instant(QString::fromUtf8(*iso));
}

class MessagesPDFDateParserTest : public ::testing::Test {
protected:
    MessagesPDFDateParser dates = MessagesPDFTestLines::newYorkDates();
    QDateTime currentDay = instant(QStringLiteral("2024-01-05T00:00:00-05:00"));
};

TEST_F(MessagesPDFDateParserTest, DayHeadersGiveTheStartOfTheirDay)
{
    const DateCase cases[] = {
        {"Friday, January 5, 2024", "2024-01-05T00:00:00-05:00"},
        {"Friday, Jan 5, 2024", "2024-01-05T00:00:00-05:00"},
        {"January 5, 2024", "2024-01-05T00:00:00-05:00"},
        {"Jan 5, 2024", "2024-01-05T00:00:00-05:00"},
        {"1/5/24", "2024-01-05T00:00:00-05:00"},
        {"1/5/2024", "2024-01-05T00:00:00-05:00"},
        {"July 4, 2024", "2024-07-04T00:00:00-04:00"},
        {"Friday, January 5, 2024 (continued)", std::nullopt},
        {"2/30/2024", std::nullopt},
        {"10:15 PM", std::nullopt},
        {"", std::nullopt},
    };
    for (const DateCase& test : cases) {
        SCOPED_TRACE(test.text);
        EXPECT_EQ(dates.parseDateHeader(QString::fromUtf8(test.text)), expectedInstant(test.expected));
    }
}

TEST_F(MessagesPDFDateParserTest, TimestampsUseTheirOwnDateOrTheCurrentDay)
{
    const DateCase cases[] = {
        {"Friday, January 5, 2024 at 10:15 PM", "2024-01-05T22:15:00-05:00"},
        {"1/6/2024, 10:15 PM", "2024-01-06T22:15:00-05:00"},
        {"Jan 7, 2024, 9:05 AM", "2024-01-07T09:05:00-05:00"},
        {"10:15 PM", "2024-01-05T22:15:00-05:00"},
        {"Delivered 10:15 PM", "2024-01-05T22:15:00-05:00"},
        {"10:15 PM Read", "2024-01-05T22:15:00-05:00"},
        {"Sent as Text Message 7:00 AM", "2024-01-05T07:00:00-05:00"},
        {"10:15:30 PM", "2024-01-05T22:15:30-05:00"},
        {"12:00 AM", "2024-01-05T00:00:00-05:00"},
        {"Ready 10:15 PM", std::nullopt},
        {"10:15 PM and more", std::nullopt},
        {"13:15 PM", std::nullopt},
        {"Alice", std::nullopt},
    };
    for (const DateCase& test : cases) {
        SCOPED_TRACE(test.text);
        EXPECT_EQ(dates.parseTimestamp(QString::fromUtf8(test.text), currentDay), expectedInstant(test.expected));
    }
}

TEST_F(MessagesPDFDateParserTest, TimeOfDayNeedsACurrentDay)
{
    EXPECT_EQ(dates.parseTimestamp(QStringLiteral("Delivered 10:15 PM"), std::nullopt), std::nullopt);
    EXPECT_EQ(dates.parseTimestamp(QStringLiteral("1/5/2024, 10:15 PM"), std::nullopt),
              instant(QStringLiteral("2024-01-05T22:15:00-05:00")));
}

TEST_F(MessagesPDFDateParserTest, ClockChangesMoveSkippedTimesForwardAndTakeTheFirstRepeat)
{
    const QDateTime springForward = instant(QStringLiteral("2024-03-10T00:00:00-05:00"));
    EXPECT_EQ(dates.parseTimestamp(QStringLiteral("2:30 AM"), springForward),
              instant(QStringLiteral("2024-03-10T03:00:00-04:00")));
    const QDateTime fallBack = instant(QStringLiteral("2024-11-03T00:00:00-04:00"));
    EXPECT_EQ(dates.parseTimestamp(QStringLiteral("1:30 AM"), fallBack),
              instant(QStringLiteral("2024-11-03T01:30:00-04:00")));
}

TEST_F(MessagesPDFDateParserTest, LikelyDateOrTime)
{
    EXPECT_TRUE(dates.isLikelyDateOrTime(QStringLiteral("10:15 PM")));
    EXPECT_TRUE(dates.isLikelyDateOrTime(QStringLiteral("Jan 5, 2024")));
    EXPECT_TRUE(dates.isLikelyDateOrTime(QStringLiteral("Read 9:41 AM")));
    EXPECT_FALSE(dates.isLikelyDateOrTime(QStringLiteral("Page 2 of 3")));
    EXPECT_FALSE(dates.isLikelyDateOrTime(QStringLiteral("Alice")));
}

TEST_F(MessagesPDFDateParserTest, TheInjectedZoneDecidesTheDay)
{
    const MessagesPDFDateParser tokyo(Calendar(QTimeZone("Asia/Tokyo"), QLocale(QLocale::English)),
                                      instant(QStringLiteral("2024-02-01T12:00:00Z")));
    EXPECT_EQ(tokyo.parseDateHeader(QStringLiteral("Jan 5, 2024")),
              instant(QStringLiteral("2024-01-05T00:00:00+09:00")));
}

} // namespace
