/*
 * Tests TranscriptModel's row layout, TranscriptModel's sender avatars and
 * TranscriptScrollScheduler. Each TranscriptModel test builds a thread with
 * ConversationTestSupport, sets a ContactDisplayResolver and then passes the thread through
 * setThread. It then checks the day-header rows, id and day lookups, block flags, accessibility
 * text and sender avatars. The scheduler tests check the timed step list that steps() builds for
 * each kind of target. They also drive perform() with a manual clock to show that steps of a
 * replaced or cleared request are skipped, and that pending steps end with the scheduler.
 */
#include "Views/TranscriptModel.h"
#include "Contacts/ContactDisplayResolver.h"
#include "Views/TranscriptScrollScheduler.h"

#include "ConversationTestSupport.h"
#include "ManualDelayScheduler.h"

#include <QAbstractItemModelTester>

#include <gtest/gtest.h>

using namespace std::chrono_literals;
using ConversationTestSupport::thread;
using ConversationTestSupport::threadMessage;

TEST(TranscriptModelTest, DaysHeadTheirMessagesAndIdsFindTheirRows)
{
    ContactDisplayResolver resolver;
    TranscriptModel model;
    // With Fatal reporting, the tester checks the model's consistency on every change, including
    // the later reset to an empty thread, and aborts the test on any violation.
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    model.setResolver(&resolver);
    // There are four messages over two days, and id "2" is used twice. March 7 gets a day row plus
    // three message rows, and March 8 gets a day row plus one, giving the six rows counted below.
    model.setThread(thread({QStringLiteral("Ann")}, {threadMessage("1").outgoing().at("2024-03-07T10:00:00-05:00"),
                                                     threadMessage("2").from("Ann").at("2024-03-07T10:01:00-05:00"),
                                                     threadMessage("3").from("Ann").at("2024-03-07T10:02:00-05:00"),
                                                     threadMessage("2").outgoing().at("2024-03-08T09:00:00-05:00")}));
    ASSERT_EQ(model.rowCount(), 6);
    const QList<TranscriptRow::Kind> kinds{TranscriptRow::Kind::day,     TranscriptRow::Kind::message,
                                           TranscriptRow::Kind::message, TranscriptRow::Kind::message,
                                           TranscriptRow::Kind::day,     TranscriptRow::Kind::message};
    for (int row = 0; row < model.rowCount(); ++row)
        EXPECT_EQ(model.row(row).kind, kinds[row]) << row;
    // The first occurrence of a repeated id wins.
    EXPECT_EQ(model.rowForMessage(QStringLiteral("2")), 2);
    // An id with no message gives no row rather than a fallback index.
    EXPECT_EQ(model.rowForMessage(QStringLiteral("9")), std::nullopt);
    // Row 4 is the second day header; day() reads its date, and rowForDay maps that date back to
    // the same row.
    EXPECT_EQ(model.rowForDay(model.day(4)), 4);
    EXPECT_EQ(model.index(0).data(TranscriptModel::DayAnchorRole).toString(), QStringLiteral("day-2024-03-07"));
    // Ann's two messages are one block; a new day starts a new one.
    EXPECT_TRUE(model.row(2).isFirstInBlock);
    EXPECT_FALSE(model.row(2).isLastInRun);
    EXPECT_TRUE(model.row(3).isLastInRun);
    EXPECT_TRUE(model.row(5).isFirstInBlock && model.row(5).isLastInRun);
    // Only the prefix of the accessible text (sender, body, sent status) is checked, so whatever
    // follows it is left free.
    EXPECT_TRUE(
        model.index(2).data(Qt::AccessibleTextRole).toString().startsWith(QStringLiteral("Ann, hello, Message sent ")));

    model.setThread(thread({}, {}));
    EXPECT_EQ(model.rowCount(), 0);
}

// A group stored with "Name (handle)" labels, whose messages name their senders by the name, a handle or the label.
TEST(TranscriptModelTest, ABubbleTakesTheAvatarOfTheParticipantItsSenderLabelNames)
{
    // Iris is a contact with a number and an address; the others are known only by their labels.
    ContactDisplayResolver resolver({{QStringLiteral("5550100010"), QStringLiteral("Iris Vale")}},
                                    {{QStringLiteral("iris@example.net"), QStringLiteral("Iris Vale")}},
                                    {{QStringLiteral("5550100010"), QStringLiteral("iris")},
                                     {QStringLiteral("iris@example.net"), QStringLiteral("iris")}},
                                    {}, true);
    // The participant labels take the form "Name (handle)". Two of them share the name Alex, and
    // "You" is listed first.
    const QList<QString> participants{QStringLiteral("You"),
                                      QStringLiteral("Iris Vale (+15550100010)"),
                                      QStringLiteral("Mary-Ann O'Neil (mary@example.org)"),
                                      QStringLiteral("Sam Lee (+1 555 010 0077)"),
                                      QStringLiteral("Alex (alex1@example.org)"),
                                      QStringLiteral("Alex (alex2@example.org)")};
    // Each case pairs a sender label as written with the avatar name and handle it should resolve
    // to.
    const struct {
        const char* sender;
        const char* name;
        const char* handle;
    } cases[] = {
        {"Mary-Ann O'Neil", "Mary-Ann O'Neil", "mary@example.org"},
        {"mary-ann o'neil", "Mary-Ann O'Neil", "mary@example.org"},
        {"MARY@example.org", "Mary-Ann O'Neil", "mary@example.org"},
        {"Mary-Ann O'Neil (mary@example.org)", "Mary-Ann O'Neil", "mary@example.org"},
        {"+1 (555) 010-0077", "Sam Lee", "5550100077"},
        {"Iris Vale", "Iris Vale", "5550100010"},
        {"iris@example.net", "Iris Vale", "5550100010"},
        // A name two people share names neither, and a stranger keeps their own avatar.
        {"Alex", "Alex", "alex"},
        {"alex2@example.org", "Alex", "alex2@example.org"},
        {"Zoe", "Zoe", "zoe"},
    };
    QList<MessageRecord> messages;
    // Each message's id is its sender string, so rowForMessage can find the row for each case
    // below.
    for (const auto& row : cases)
        messages.append(ConversationTestSupport::threadMessage(QString::fromUtf8(row.sender))
                            .from(QString::fromUtf8(row.sender))
                            .at("2024-03-07T10:00:00-05:00"));
    TranscriptModel model;
    model.setResolver(&resolver);
    model.setThread(thread(participants, messages));
    // Names and addresses match regardless of case, and phone forms reduce to digits. For example,
    // "+1 (555) 010-0077" and the label "Sam Lee (+1 555 010 0077)" both yield the handle
    // 5550100077. Iris's address gives her number as handle through the resolver's contact. The
    // shared name Alex and the stranger Zoe fall back to their lowercased label.
    for (const auto& row : cases) {
        const std::optional<int> found = model.rowForMessage(QString::fromUtf8(row.sender));
        ASSERT_TRUE(found) << row.sender;
        EXPECT_EQ(model.senderAvatar(*found),
                  (TranscriptGrouping::SenderAvatar{QString::fromUtf8(row.name), QString::fromUtf8(row.handle)}))
            << row.sender;
    }
}

TEST(TranscriptScrollSchedulerTest, Schedules)
{
    using Step = TranscriptScrollScheduler::Step;
    using Anchor = TranscriptScrollScheduler::Anchor;
    const QDateTime day = QDateTime::fromSecsSinceEpoch(1'700'000'000, Qt::UTC);
    const auto dayTarget = TranscriptScrollTarget::forDay(day);
    const auto messageTarget = TranscriptScrollTarget::forMessage(QStringLiteral("m"));
    // A day target with no current day gives two top-anchored steps, at 0 ms and 80 ms, both
    // carrying the request's flag.
    EXPECT_EQ(TranscriptScrollScheduler::steps({QUuid::createUuid(), dayTarget, true}, std::nullopt),
              (QList<Step>{{dayTarget, Anchor::top, true, 0ms}, {dayTarget, Anchor::top, true, 80ms}}));
    // When a day is known, a message jump first settles on that day at 0 ms and 50 ms with the
    // flag off. It then centres the message at 100 ms and 220 ms with the request's flag.
    EXPECT_EQ(TranscriptScrollScheduler::steps({QUuid::createUuid(), messageTarget, true}, day),
              (QList<Step>{{dayTarget, Anchor::top, false, 0ms},
                           {dayTarget, Anchor::top, false, 50ms},
                           {messageTarget, Anchor::center, true, 100ms},
                           {messageTarget, Anchor::center, true, 220ms}}));
    // With no day known, only the two centred message steps remain, still at 100 ms and 220 ms.
    EXPECT_EQ(
        TranscriptScrollScheduler::steps({QUuid::createUuid(), messageTarget, false}, std::nullopt),
        (QList<Step>{{messageTarget, Anchor::center, false, 100ms}, {messageTarget, Anchor::center, false, 220ms}}));
}

TEST(TranscriptScrollSchedulerTest, StepsOfAReplacedOrClearedRequestDoNothing)
{
    auto clock = std::make_shared<ManualDelayScheduler>();
    std::optional<MessageScrollRequest> current;
    QList<QString> performed;
    // The first callback reports the id of the request now current, and the second records which
    // message each step scrolled to.
    auto scheduler = std::make_unique<TranscriptScrollScheduler>(
        clock, [&]() -> std::optional<QUuid> { return current ? std::optional<QUuid>(current->id) : std::nullopt; },
        [&](const TranscriptScrollTarget& target, TranscriptScrollScheduler::Anchor, bool) {
            performed.append(target.messageID);
        });
    const MessageScrollRequest first = MessageScrollRequest::toMessage(QStringLiteral("a"), true);
    current = first;
    scheduler->perform(first, std::nullopt, true);
    // At 50 ms none of first's steps, due at 100 ms and 220 ms, has run yet.
    clock->advance(50ms);
    const MessageScrollRequest second = MessageScrollRequest::toMessage(QStringLiteral("b"), true);
    current = second;
    scheduler->perform(second, std::nullopt, true);
    // First's steps come due after second replaced it and are skipped, so only second's two steps
    // record "b".
    clock->advance(500ms);
    EXPECT_EQ(performed, (QList<QString>{QStringLiteral("b"), QStringLiteral("b")}));

    // Without the stale check every step runs; a cleared request stops checked steps.
    performed.clear();
    // Request "c" is performed unchecked, so both of its steps run even after current is cleared,
    // while second's checked steps see no current request and do nothing.
    scheduler->perform(MessageScrollRequest::toMessage(QStringLiteral("c"), false), std::nullopt, false);
    scheduler->perform(second, std::nullopt, true);
    current.reset();
    clock->advance(500ms);
    EXPECT_EQ(performed, (QList<QString>{QStringLiteral("c"), QStringLiteral("c")}));

    // Pending steps go with the view.
    scheduler->perform(MessageScrollRequest::toMessage(QStringLiteral("d"), false), std::nullopt, false);
    // Destroying the scheduler takes its two pending steps off the shared clock.
    scheduler.reset();
    EXPECT_EQ(clock->pendingCount(), 0);
}
