#include "Models/ThreadDateJumpIndex.h"
#include "Utilities/Calendar.h"

#include "ModelFixtures.h"

#include <algorithm>
#include <gtest/gtest.h>

using TestSupport::instant;

namespace {

QList<MessageRecord> conversation()
{
    return {
        fromAlex("m2").at("2024-03-05T09:00:00-05:00"),
        fromAlex("m1").at("2024-03-05T09:00:00-05:00"), // same time: m1 comes first by id
        fromAlex("m3").at("2024-03-08T23:30:00-05:00"), // March 9 in UTC
        fromAlex("m4").at("2024-05-01T08:00:00-04:00"),
    };
}

} // namespace

TEST(ThreadDateJumpIndex, EmptyIndex)
{
    const Calendar calendar = Calendar::current();
    const ThreadDateJumpIndex index({}, calendar);
    EXPECT_TRUE(index.dayBuckets.isEmpty());
    EXPECT_TRUE(index.monthBuckets.isEmpty());
    EXPECT_EQ(index.lastMessageID, std::nullopt);
    EXPECT_EQ(index.lastMessageDate, std::nullopt);
    EXPECT_EQ(index.target(instant(QStringLiteral("2024-03-05T00:00:00Z")), calendar), std::nullopt);
    EXPECT_EQ(index.target(QStringLiteral("2024-03"), calendar), std::nullopt);
}

TEST(ThreadDateJumpIndex, Buckets)
{
    const Calendar calendar = Calendar::current();
    const ThreadDateJumpIndex index(conversation(), calendar);
    const QList<ThreadDateJumpBucket> days{
        {QStringLiteral("2024-03-05"), QStringLiteral("Mar 5, 2024"),
         instant(QStringLiteral("2024-03-05T00:00:00-05:00")), QStringLiteral("m1"),
         instant(QStringLiteral("2024-03-05T09:00:00-05:00")), 2},
        {QStringLiteral("2024-03-08"), QStringLiteral("Mar 8, 2024"),
         instant(QStringLiteral("2024-03-08T00:00:00-05:00")), QStringLiteral("m3"),
         instant(QStringLiteral("2024-03-08T23:30:00-05:00")), 1},
        {QStringLiteral("2024-05-01"), QStringLiteral("May 1, 2024"),
         instant(QStringLiteral("2024-05-01T00:00:00-04:00")), QStringLiteral("m4"),
         instant(QStringLiteral("2024-05-01T08:00:00-04:00")), 1},
    };
    const QList<ThreadDateJumpBucket> months{
        {QStringLiteral("2024-03"), QStringLiteral("Mar 2024"), instant(QStringLiteral("2024-03-01T00:00:00-05:00")),
         QStringLiteral("m1"), instant(QStringLiteral("2024-03-05T09:00:00-05:00")), 3},
        {QStringLiteral("2024-05"), QStringLiteral("May 2024"), instant(QStringLiteral("2024-05-01T00:00:00-04:00")),
         QStringLiteral("m4"), instant(QStringLiteral("2024-05-01T08:00:00-04:00")), 1},
    };
    EXPECT_EQ(index.dayBuckets, days);
    EXPECT_EQ(index.monthBuckets, months);
    EXPECT_EQ(index.lastMessageID, QStringLiteral("m4"));

    QList<MessageRecord> reversed = conversation();
    std::reverse(reversed.begin(), reversed.end());
    EXPECT_EQ(ThreadDateJumpIndex(reversed, calendar), index);
}

TEST(ThreadDateJumpIndex, SameTimestampLastMessageIsTheLaterId)
{
    const ThreadDateJumpIndex index(
        {fromAlex("b").at("2024-03-05T09:00:00Z"), fromAlex("a").at("2024-03-05T09:00:00Z")}, Calendar::current());
    EXPECT_EQ(index.dayBuckets.value(0).firstMessageID, QStringLiteral("a"));
    EXPECT_EQ(index.lastMessageID, QStringLiteral("b"));
}

TEST(ThreadDateJumpIndex, DateLookUps)
{
    const Calendar calendar = Calendar::current();
    const ThreadDateJumpIndex index(conversation(), calendar);
    const struct {
        const char* requested;
        const char* messageID;
        const char* messageDay;
    } cases[] = {
        {"2024-01-01T12:00:00-05:00", "m1", "2024-03-05T00:00:00-05:00"}, // before the first day
        {"2024-03-05T23:59:00-05:00", "m1", "2024-03-05T00:00:00-05:00"}, // on a day, after its first message
        {"2024-03-06T00:00:00-05:00", "m3", "2024-03-08T00:00:00-05:00"}, // an empty day
        {"2024-03-09T01:00:00Z", "m3", "2024-03-08T00:00:00-05:00"},      // March 8 locally, not UTC's March 9
        {"2024-07-01T00:00:00-04:00", "m4", "2024-05-01T00:00:00-04:00"}, // after the last day
    };
    for (const auto& entry : cases) {
        const QDateTime requested = instant(QString::fromUtf8(entry.requested));
        const auto target = index.target(requested, calendar);
        ASSERT_TRUE(target.has_value()) << entry.requested;
        EXPECT_EQ(target->messageID, QString::fromUtf8(entry.messageID)) << entry.requested;
        EXPECT_EQ(target->messageDay, instant(QString::fromUtf8(entry.messageDay))) << entry.requested;
        EXPECT_EQ(target->requestedDate, requested) << entry.requested;
    }
}

TEST(ThreadDateJumpIndex, MonthLookUps)
{
    const Calendar calendar = Calendar::current();
    const ThreadDateJumpIndex index(conversation(), calendar);
    const auto may = index.target(QStringLiteral("2024-05"), calendar);
    ASSERT_TRUE(may.has_value());
    EXPECT_EQ(may->messageID, QStringLiteral("m4"));
    EXPECT_EQ(may->messageDate, instant(QStringLiteral("2024-05-01T08:00:00-04:00")));
    EXPECT_EQ(may->requestedDate, instant(QStringLiteral("2024-05-01T00:00:00-04:00")));
    EXPECT_EQ(index.target(QStringLiteral("2024-04"), calendar), std::nullopt);
    EXPECT_EQ(index.target(QStringLiteral("March"), calendar), std::nullopt);
}

TEST(ThreadDateJumpIndex, EarlyYearsArePadded)
{
    MessageRecord early = fromAlex("m1").at("2024-01-01T00:00:00Z");
    early.timestamp = QDateTime(QDate(987, 6, 15), QTime(12, 0), Qt::UTC);
    const ThreadDateJumpIndex index({early}, Calendar(QTimeZone::utc(), QLocale(QStringLiteral("en_US"))));
    EXPECT_EQ(index.dayBuckets.value(0).id, QStringLiteral("0987-06-15"));
    EXPECT_EQ(index.monthBuckets.value(0).id, QStringLiteral("0987-06"));
    EXPECT_EQ(index.dayBuckets.value(0).label, QStringLiteral("Jun 15, 987"));
}
