#include "Models/ThreadDetail.h"
#include "Utilities/Calendar.h"

#include "ModelFixtures.h"

#include <QTimeZone>
#include <algorithm>
#include <gtest/gtest.h>

using TestSupport::instant;

namespace {

ThreadDetail detailWith(QList<MessageRecord> messages)
{
    ThreadDetail detail;
    detail.id = QStringLiteral("thread");
    detail.title = QStringLiteral("Alex");
    detail.messages = std::move(messages);
    return detail;
}

} // namespace

TEST(ThreadDetail, EmptyDetail)
{
    const ThreadDetail detail = detailWith({});
    EXPECT_TRUE(detail.allAttachments().isEmpty());
    EXPECT_TRUE(detail.groupedMessages().isEmpty());
    EXPECT_TRUE(detail.uniqueLinkURLs().isEmpty());
    EXPECT_EQ(detail.endDate(), std::nullopt);
    EXPECT_EQ(detail.day(QStringLiteral("m1"), Calendar::current()), std::nullopt);
}

TEST(ThreadDetail, AllAttachmentsDeduplicatedAndSortedByNameIgnoringCase)
{
    const AttachmentRecord b = attachment("a1", "b.jpg");
    const AttachmentRecord upperA = attachment("a2", "A.jpg");
    const AttachmentRecord c = attachment("a3", "c.jpg");
    const AttachmentRecord cCopy = attachment("a4", "c.jpg"); // differs only in id
    const ThreadDetail detail = detailWith({
        fromAlex("m1").at("2024-01-01T10:00:00Z").attachments({b, upperA}),
        fromAlex("m2").at("2024-01-01T11:00:00Z").attachments({c, b}),
        fromAlex("m3").at("2024-01-01T12:00:00Z").attachments({cCopy}),
    });
    const QList<AttachmentRecord> all = detail.allAttachments();
    ASSERT_EQ(all.size(), 4);
    EXPECT_EQ(all[0], upperA);
    EXPECT_EQ(all[1], b);
    EXPECT_EQ(all[2].filename, QStringLiteral("c.jpg"));
    EXPECT_EQ(all[3].filename, QStringLiteral("c.jpg"));
    EXPECT_NE(all[2].id, all[3].id);
}

TEST(ThreadDetail, EndDateIsTheLastMessagesTimestamp)
{
    const ThreadDetail detail =
        detailWith({fromAlex("m1").at("2024-01-02T10:00:00Z"), fromAlex("m2").at("2024-01-03T10:00:00Z")});
    EXPECT_EQ(detail.endDate(), instant(QStringLiteral("2024-01-03T10:00:00Z")));
}

TEST(ThreadDetail, DayGroupsFollowTheLocalDay)
{
    // Pinned zone: America/New_York. 2024-03-10 has 23 hours, 2024-11-03 has 25.
    const ThreadDetail detail = detailWith({
        fromAlex("a").at("2024-03-09T23:59:59-05:00"), fromAlex("b").at("2024-03-10T00:00:00-05:00"),
        fromAlex("d").at("2024-03-10T12:00:00-04:00"),
        fromAlex("c").at("2024-03-10T12:00:00-04:00"), // same time: ordered by id within the day
        fromAlex("e").at("2024-06-01T02:00:00Z"),      // 22:00 on May 31 locally
        fromAlex("f").at("2024-11-03T23:30:00-05:00"), // already November 4 in UTC
    });
    const QList<ConversationDayGroup> groups = detail.groupedMessages();
    ASSERT_EQ(groups.size(), 4);
    EXPECT_EQ(groups[0].date, instant(QStringLiteral("2024-03-09T00:00:00-05:00")));
    EXPECT_EQ(idsOf(groups[0].messages), QStringList{QStringLiteral("a")});
    EXPECT_EQ(groups[1].date, instant(QStringLiteral("2024-03-10T00:00:00-05:00")));
    EXPECT_EQ(idsOf(groups[1].messages), (QStringList{QStringLiteral("b"), QStringLiteral("c"), QStringLiteral("d")}));
    EXPECT_EQ(groups[2].date, instant(QStringLiteral("2024-05-31T00:00:00-04:00")));
    EXPECT_EQ(groups[3].date, instant(QStringLiteral("2024-11-03T00:00:00-04:00")));
    EXPECT_EQ(idsOf(groups[3].messages), QStringList{QStringLiteral("f")});
}

TEST(ThreadDetail, DayStartsWhereMidnightIsSkipped)
{
    // São Paulo skipped 2018-11-04 00:00–01:00; that day starts at 01:00.
    const Calendar saoPaulo(QTimeZone("America/Sao_Paulo"), QLocale(QStringLiteral("en_US")));
    const ThreadDetail detail = detailWith({fromAlex("m1").at("2018-11-04T12:00:00-02:00")});
    const QList<ConversationDayGroup> groups = detail.groupedMessages(saoPaulo);
    ASSERT_EQ(groups.size(), 1);
    EXPECT_EQ(groups[0].date, instant(QStringLiteral("2018-11-04T01:00:00-02:00")));
    EXPECT_EQ(detail.day(QStringLiteral("m1"), saoPaulo), groups[0].date);
}

TEST(ThreadDetail, UniqueLinkURLs)
{
    const ThreadDetail detail = detailWith({
        fromAlex("m1").at("2024-01-01T10:00:00Z").body("see https://example.com/b and www.example.org"),
        fromAlex("m2").at("2024-01-01T11:00:00Z").body("again https://example.com/b"),
        fromAlex("m3").at("2024-01-01T12:00:00Z").body("(https://example.com/b) or alex@example.com"),
    });
    QStringList urls;
    for (const QUrl& url : detail.uniqueLinkURLs())
        urls.append(url.toString());
    EXPECT_EQ(urls, (QStringList{QStringLiteral("http://www.example.org"), QStringLiteral("https://example.com/b"),
                                 QStringLiteral("mailto:alex@example.com")}));
}

TEST(ThreadDetail, DayContainingMessage)
{
    const Calendar calendar = Calendar::current();
    const ThreadDetail detail = detailWith({
        fromAlex("m1").at("2024-01-01T03:00:00Z"), // December 31 locally
        fromAlex("m1").at("2024-01-05T10:00:00Z"),
    });
    EXPECT_EQ(detail.day(QStringLiteral("m1"), calendar), instant(QStringLiteral("2023-12-31T00:00:00-05:00")));
    EXPECT_EQ(detail.day(QStringLiteral("unknown"), calendar), std::nullopt);
}

TEST(ThreadDetail, PreparedDateJumpIndexServesItsCalendarAndMessagesOnly)
{
    // Three months around the start of daylight saving time, several messages a day.
    QList<MessageRecord> messages;
    const QDateTime first = instant(QStringLiteral("2024-02-20T08:00:00Z"));
    for (int index = 0; index < 300; ++index) {
        MessageRecord record = fromAlex("m").at("2024-01-01T00:00:00Z");
        record.id = QStringLiteral("m%1").arg(index, 3, 10, QLatin1Char('0'));
        record.timestamp = first.addSecs(qint64(index) * 7 * 3600);
        messages.append(record);
    }
    const Calendar newYork(QTimeZone("America/New_York"), QLocale(QStringLiteral("en_US")));
    const Calendar tokyo(QTimeZone("Asia/Tokyo"), QLocale(QStringLiteral("ja_JP")));
    ThreadDetail detail = detailWith(messages);
    EXPECT_FALSE(detail.hasDateJumpIndex(newYork));
    detail.prepareDateJumpIndex(newYork);

    // Messages in order take the index's quick path; the same messages shuffled are sorted first.
    QList<MessageRecord> shuffled = messages;
    std::reverse(shuffled.begin(), shuffled.end());
    std::rotate(shuffled.begin(), shuffled.begin() + 100, shuffled.end());
    const ThreadDateJumpIndex expected(shuffled, newYork);
    const ThreadDetail copy = detail;
    EXPECT_TRUE(copy.hasDateJumpIndex(newYork));
    EXPECT_EQ(copy.dateJumpIndex(newYork), expected);
    EXPECT_EQ(expected.monthBuckets.size(), 4);

    EXPECT_FALSE(copy.hasDateJumpIndex(tokyo));
    EXPECT_EQ(copy.dateJumpIndex(tokyo), ThreadDateJumpIndex(shuffled, tokyo));

    detail.messages = messages.mid(0, 10);
    EXPECT_FALSE(detail.hasDateJumpIndex(newYork)) << "an index of other messages never answers";
    EXPECT_EQ(detail.dateJumpIndex(newYork), ThreadDateJumpIndex(messages.mid(0, 10), newYork));
}
