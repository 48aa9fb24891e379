/*
 * Checks the conversation view's text helpers: the search match counter, conversation titles and
 * group previews, the date-jump selection prepared for a conversation, month entry labels, the
 * grouping of messages into sender blocks, day anchor ids, bubble width limits, and sender handles
 * read from metadata JSON. Most tests run a table of cases in a loop and stream the case name on
 * failure.
 */
#include "Contacts/ContactDisplayResolver.h"
#include "Models/ThreadDateJumpIndex.h"
#include "Utilities/Calendar.h"
#include "Views/ThreadDetailTexts.h"
#include "Views/TranscriptGrouping.h"

#include "ConversationTestSupport.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

using ConversationTestSupport::texts;
using ConversationTestSupport::thread;
using ConversationTestSupport::threadMessage;

TEST(ThreadDetailTextsTest, MatchCounter)
{
    // In the table, the shown position is the index plus one, clamped to the count: index 3 and
    // index 9 of 3 both show 3. A count of 250 is shown as "250+", while 249 and 1,234 have no
    // plus. Numbers are grouped as the en_US locale groups them.
    const struct {
        int count;
        int index;
        const char* text;
    } cases[] = {
        {3, 0, "1 of 3 matches"},          {250, 1, "2 of 250+ matches"}, {249, 1, "2 of 249 matches"},
        {3, 3, "3 of 3 matches"},          {3, 9, "3 of 3 matches"},      {1234, 0, "1 of 1,234 matches"},
        {250, 300, "250 of 250+ matches"},
    };
    for (const auto& entry : cases)
        EXPECT_EQ(ThreadDetailTexts::searchResultsLabel(entry.count, entry.index, QLocale(QStringLiteral("en_US"))),
                  QString::fromUtf8(entry.text))
            << entry.text;
}

TEST(ThreadDetailTextsTest, TitlesAndPreviews)
{
    ContactDisplayResolver resolver;
    // Per the table, "You" is left out of the others, and the title joins the remaining names with
    // commas. A preview appears for four others but not for three, and it holds the first three
    // names followed by an ellipsis. With no one else present, the title is the stored one.
    const struct {
        const char* name;
        QList<QString> participants;
        const char* title;
        std::optional<QString> preview;
    } cases[] = {
        {"one other", {QStringLiteral("You"), QStringLiteral("Ann Lee")}, "Ann Lee", std::nullopt},
        {"three others",
         {QStringLiteral("You"), QStringLiteral("Ann"), QStringLiteral("Bo"), QStringLiteral("Cy")},
         "Ann, Bo, Cy",
         std::nullopt},
        {"four others",
         {QStringLiteral("Ann"), QStringLiteral("Bo"), QStringLiteral("Cy"), QStringLiteral("Di")},
         "Ann, Bo, Cy, Di",
         QStringLiteral("Ann, Bo, Cy, …")},
        {"only you", {QStringLiteral("You")}, "Stored title", std::nullopt},
        {"nobody", {}, "Stored title", std::nullopt},
    };
    for (const auto& entry : cases) {
        // thread() sets the stored title "Stored title", which the last two cases expect.
        const ThreadDetail detail = thread(entry.participants, {});
        const auto others = ThreadDetailTexts::otherParticipants(detail, resolver);
        const QString title = ThreadDetailTexts::displayedThreadTitle(detail, others, resolver);
        EXPECT_EQ(title, QString::fromUtf8(entry.title)) << entry.name;
        EXPECT_EQ(ThreadDetailTexts::groupParticipantPreview(others, title), entry.preview) << entry.name;
    }
}

TEST(ThreadDetailTextsTest, DateJumpSelectionIsBroughtIntoTheConversation)
{
    // One message in March and one in April 2024, each in its own UTC offset.
    const ThreadDetail detail =
        thread({QStringLiteral("Ann")}, {threadMessage("1").from("Ann").at("2024-03-05T10:00:00-05:00"),
                                         threadMessage("2").outgoing().at("2024-04-02T09:00:00-04:00")});
    const QDateTime now = TestSupport::instant(QStringLiteral("2025-01-01T00:00:00Z"));
    const QDateTime first = detail.messages.first().timestamp;
    const QDateTime inside = TestSupport::instant(QStringLiteral("2024-03-20T12:00:00Z"));
    using Selection = ThreadDetailTexts::DateJumpSelection;
    // kept is the selection carried in; prepared is what the helper should return for this
    // conversation and this now.
    const struct {
        const char* name;
        ThreadDetail detail;
        Selection kept;
        Selection prepared;
    } cases[] = {
        {"another conversation's day", detail, {now, QStringLiteral("2023-01")}, {first, QStringLiteral("2024-03")}},
        {"inside is kept", detail, {inside, QStringLiteral("2024-04")}, {inside, QStringLiteral("2024-04")}},
        {"end included",
         detail,
         {detail.messages.last().timestamp, std::nullopt},
         {detail.messages.last().timestamp, QStringLiteral("2024-03")}},
        {"no messages", thread({}, {}), {inside, QStringLiteral("2024-04")}, {now, std::nullopt}},
    };
    for (const auto& entry : cases) {
        const ThreadDateJumpIndex entryIndex(entry.detail.messages, Calendar::current());
        EXPECT_EQ(ThreadDetailTexts::preparedDateJumpSelection(entry.detail, entryIndex, entry.kept, now),
                  entry.prepared)
            << entry.name;
    }
    // The bucket's count of 1234 follows its label in brackets, grouped as "1,234".
    EXPECT_EQ(ThreadDetailTexts::monthEntryText(
                  ThreadDateJumpBucket{QStringLiteral("2024-03"), QStringLiteral("Mar 2024"), {}, {}, {}, 1234},
                  QLocale(QStringLiteral("en_US"))),
              QStringLiteral("Mar 2024 (1,234)"));
}

TEST(TranscriptGroupingTest, SenderBlocks)
{
    ContactDisplayResolver resolver;
    // Clearing senderID leaves only the display name to tell senders apart.
    const auto withoutID = [](MessageRecord record, const QString& name) {
        record.senderID.clear();
        record.senderDisplayName = name;
        return record;
    };
    const MessageRecord you = threadMessage("1").outgoing().at("2024-03-07T10:00:00-05:00");
    const MessageRecord a = threadMessage("2").from("a@example.org").at("2024-03-07T10:01:00-05:00");
    // Consecutive messages from one sender share a block, so you, A, A, you starts blocks at 0, 1
    // and 3. Names equal after trimming merge, and the block shows the trimmed form. A blank id
    // with a blank name shows as "Unknown". The same name with and without an id splits into two
    // blocks. An empty day gives no blocks.
    const struct {
        const char* name;
        QList<MessageRecord> messages;
        QList<qsizetype> blockStarts;
        QList<QString> displayValues;
    } cases[] = {
        {"you, A, A, you", {you, a, a, you}, {0, 1, 3}, texts({"You", "a@example.org", "You"})},
        {"names differing by spaces",
         {withoutID(a, QStringLiteral("Ann")), withoutID(a, QStringLiteral("  Ann "))},
         {0},
         texts({"Ann"})},
        {"blank id and name", {withoutID(a, QStringLiteral(" ")), withoutID(a, QString())}, {0}, texts({"Unknown"})},
        {"same name, different ids",
         {withoutID(a, QStringLiteral("Ann")),
          [&] {
              // This copy keeps a's senderID but shares the name "Ann" with the id-less message
              // before it.
              MessageRecord other = a;
              other.senderDisplayName = QStringLiteral("Ann");
              return other;
          }()},
         {0, 1},
         texts({"Ann", "Ann"})},
        {"empty day", {}, {}, {}},
    };
    for (const auto& entry : cases) {
        const QList<MessageSenderBlock> blocks = TranscriptGrouping::groupedMessages(entry.messages, resolver);
        QList<qsizetype> starts;
        QList<QString> values;
        for (const MessageSenderBlock& block : blocks) {
            starts.append(block.startIndex);
            values.append(block.senderDisplayValue);
        }
        EXPECT_EQ(starts, entry.blockStarts) << entry.name;
        EXPECT_EQ(values, entry.displayValues) << entry.name;
    }
}

TEST(TranscriptGroupingTest, AnchorsWidthsAndSourceHandles)
{
    const Calendar calendar = Calendar::current();
    EXPECT_EQ(
        TranscriptGrouping::dayAnchorID(TestSupport::instant(QStringLiteral("2024-03-07T23:30:00-05:00")), calendar),
        QStringLiteral("day-2024-03-07"));
    // Year 987 is zero-padded to four digits in the anchor.
    EXPECT_EQ(TranscriptGrouping::dayAnchorID(*calendar.dateFromComponents(987, 1, 1), calendar),
              QStringLiteral("day-0987-01-01"));
    // 300 gives 240, and 1000 gives 700.
    EXPECT_EQ(TranscriptGrouping::maxBubbleWidth(300), 240);
    EXPECT_EQ(TranscriptGrouping::maxBubbleWidth(1000), 700);

    // Only a JSON object whose sender_handle is a string yields a handle, and that handle is
    // trimmed. A string that is blank after trimming, a number, an array, broken JSON or missing
    // metadata all give no handle.
    const struct {
        std::optional<QString> metadata;
        std::optional<QString> handle;
    } cases[] = {
        {std::nullopt, std::nullopt},
        {QStringLiteral(R"({"sender_handle":" +1 555 0100 "})"), QStringLiteral("+1 555 0100")},
        {QStringLiteral(R"({"sender_handle":"   "})"), std::nullopt},
        {QStringLiteral(R"({"sender_handle":5})"), std::nullopt},
        {QStringLiteral(R"(["sender_handle"])"), std::nullopt},
        {QStringLiteral("{broken"), std::nullopt},
    };
    for (const auto& entry : cases) {
        MessageRecord record;
        record.metadataJSON = entry.metadata;
        EXPECT_EQ(TranscriptGrouping::sourceHandle(record), entry.handle)
            << entry.metadata.value_or(QString()).toStdString();
    }
}
