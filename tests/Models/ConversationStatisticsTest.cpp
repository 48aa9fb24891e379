#include "Models/ConversationStatistics.h"
#include "Utilities/Calendar.h"

#include "ModelFixtures.h"

#include <gtest/gtest.h>

using TestMessages::Message;
using TestSupport::instant;

TEST(ConversationStatistics, NoMessages)
{
    EXPECT_EQ(ConversationStatistics::make({}), ConversationStatistics{});
}

TEST(ConversationStatistics, CountsAndMonthlyBuckets)
{
    const QList<MessageRecord> messages{
        Message("m1")
            .at("2024-01-10T10:00:00-05:00")
            .outgoing()
            .attachments({attachment("a1", "x.jpg"), attachment("a2", "y.jpg")}),
        fromAlex("m2").at("2024-03-02T10:00:00-05:00"),
        Message("m3").at("2024-01-31T23:30:00-05:00").outgoing(), // February 1 in UTC, January locally
    };
    const ConversationStatistics statistics = ConversationStatistics::make(messages);
    EXPECT_EQ(statistics.totalMessages, 3);
    EXPECT_EQ(statistics.outgoingMessages, 2);
    EXPECT_EQ(statistics.incomingMessages, 1);
    EXPECT_EQ(statistics.attachmentMessages, 1);
    const QList<TimelineBucket> expected{
        {QStringLiteral("2024-01"), QStringLiteral("Jan 2024"), 2,
         instant(QStringLiteral("2024-01-01T00:00:00-05:00"))},
        {QStringLiteral("2024-03"), QStringLiteral("Mar 2024"), 1,
         instant(QStringLiteral("2024-03-01T00:00:00-05:00"))},
    };
    EXPECT_EQ(statistics.monthlyBuckets, expected);
}

TEST(ConversationStatistics, AllOutgoing)
{
    const ConversationStatistics statistics = ConversationStatistics::make(
        {Message("m1").at("2024-01-10T10:00:00Z").outgoing(), Message("m2").at("2024-01-11T10:00:00Z").outgoing()});
    EXPECT_EQ(statistics.incomingMessages, 0);
    EXPECT_EQ(statistics.outgoingMessages + statistics.incomingMessages, statistics.totalMessages);
}

TEST(ConversationStatistics, LabelFollowsTheLocale)
{
    const Calendar german(QTimeZone("Europe/Berlin"), QLocale(QStringLiteral("de_DE")));
    const ConversationStatistics statistics =
        ConversationStatistics::make({fromAlex("m1").at("2024-03-15T10:00:00Z")}, german);
    ASSERT_EQ(statistics.monthlyBuckets.size(), 1);
    EXPECT_EQ(statistics.monthlyBuckets[0].label, QString::fromUtf8("Mär 2024"));
    EXPECT_EQ(statistics.monthlyBuckets[0].startDate, instant(QStringLiteral("2024-03-01T00:00:00+01:00")));
}

TEST(ConversationStatistics, MessageWithoutValidTimeKeepsItsKey)
{
    const ConversationStatistics statistics = ConversationStatistics::make({fromAlex("m1").at("not a time")});
    ASSERT_EQ(statistics.monthlyBuckets.size(), 1);
    EXPECT_EQ(statistics.monthlyBuckets[0].id, QStringLiteral("0000-00"));
    EXPECT_EQ(statistics.monthlyBuckets[0].label, QStringLiteral("0000-00"));
    EXPECT_EQ(statistics.monthlyBuckets[0].count, 1);
}
