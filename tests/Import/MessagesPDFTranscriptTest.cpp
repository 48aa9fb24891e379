#include "Import/MessagesPDFTranscript.h"
#include "Import/MessagesPDFImportError.h"
#include "Import/MessagesPDFImporter.h"
#include "MessagesPDFTestLines.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

using namespace MessagesPDFTestLines;
using TestSupport::instant;

namespace {

const QString header = QStringLiteral("Friday, January 5, 2024");

class MessagesPDFTranscriptTest : public ::testing::Test {
protected:
    ImportedConversationArchive parse(const QList<PDFTranscriptLine>& lines,
                                      const std::optional<QString>& title = std::nullopt,
                                      const std::optional<QDateTime>& fallbackDate = std::nullopt,
                                      const std::optional<QString>& source = std::nullopt)
    {
        return MessagesPDFImporter::parseExtractedLines(lines, source, title, fallbackDate, dates);
    }

    // One text per message: sender id, body and New York wall-clock time.
    QStringList messages(const ImportedConversationArchive& archive)
    {
        QStringList result;
        for (const ImportedMessage& message : archive.messages) {
            result.append(message.senderID + QLatin1Char('|') + message.bodyText + QLatin1Char('|') +
                          message.timestamp.toTimeZone(QTimeZone("America/New_York"))
                              .toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")));
        }
        return result;
    }

    QString inferredWarning(int count)
    {
        return QStringLiteral("Morrowlark inferred timestamps for %1 message(s) because the print export did not "
                              "expose a readable timestamp on every bubble.")
            .arg(count);
    }

    MessagesPDFDateParser dates = newYorkDates();
};

TEST_F(MessagesPDFTranscriptTest, TheArchiveCarriesItsFingerprintIdAndFixedValues)
{
    const ImportedConversationArchive archive =
        parse({center(header, 740), left(QStringLiteral("Alice: See you at noon"), 700),
               left(QStringLiteral("9:41 AM"), 687), right(QStringLiteral("On my way"), 640)},
              QStringLiteral("Lunch"), std::nullopt, QStringLiteral("lunch.pdf"));
    EXPECT_EQ(archive.id, QStringLiteral("messages-pdf-lunch-4c31d3be2b01"));
    EXPECT_EQ(archive.title, QStringLiteral("Lunch"));
    EXPECT_EQ(archive.sourceFilename, QStringLiteral("lunch.pdf"));
    EXPECT_EQ(archive.participants,
              QList<ImportedParticipant>({{QStringLiteral("participant-alice"), QStringLiteral("Alice")},
                                          {QStringLiteral("you"), QStringLiteral("You")}}));
    EXPECT_EQ(messages(archive), QStringList({QStringLiteral("participant-alice|See you at noon|2024-01-05 09:41:00"),
                                              QStringLiteral("you|On my way|2024-01-05 09:42:00")}));
    EXPECT_EQ(archive.warnings,
              QList<QString>({QStringLiteral("Messages PDF imports reconstruct the thread from selectable PDF text. "
                                             "Attachments, reactions, and some exact transcript metadata may not "
                                             "survive print export."),
                              inferredWarning(1)}));
    EXPECT_TRUE(archive.attachments.isEmpty());
    for (const ImportedMessage& message : archive.messages) {
        EXPECT_EQ(message.service, ServiceKind::unknown);
        EXPECT_EQ(message.metadataJSON, QStringLiteral("{\"import_source\":\"messages_pdf\"}"));
        EXPECT_TRUE(message.attachmentIDs.isEmpty() && message.reactions.isEmpty() && !message.replyToMessageID);
    }
    EXPECT_EQ(archive.messages.at(1).senderDisplayName, QStringLiteral("You"));
    EXPECT_TRUE(archive.messages.at(1).isOutgoing);
}

TEST_F(MessagesPDFTranscriptTest, TitleComesFromTheDocumentThenTheFirstPageThenTheFileName)
{
    struct Case {
        const char* name;
        std::optional<QString> documentTitle;
        bool centredTitles;
        std::optional<QString> source;
        QString expectedTitle;
        QString expectedIdStart;
    };
    const Case cases[] = {
        {"document title wins", QStringLiteral("Family"), true, std::nullopt, QStringLiteral("Family"),
         QStringLiteral("messages-pdf-family-")},
        {"generic document title", QStringLiteral("  Chat "), true, std::nullopt, QStringLiteral("Weekend Plans"),
         QStringLiteral("messages-pdf-weekend-plans-")},
        {"blank document title", QStringLiteral("   "), true, std::nullopt, QStringLiteral("Weekend Plans"),
         QStringLiteral("messages-pdf-weekend-plans-")},
        {"file name", std::nullopt, false, QStringLiteral("Trip 2024.pdf"), QStringLiteral("Trip 2024"),
         QStringLiteral("messages-pdf-trip-2024-")},
        {"nothing", std::nullopt, false, std::nullopt, QStringLiteral("Imported Conversation"),
         QStringLiteral("messages-pdf-imported-conversation-")},
    };
    for (const Case& test : cases) {
        QList<PDFTranscriptLine> lines = {left(QStringLiteral("hello there!"), 500)};
        if (test.centredTitles) {
            // Only the topmost centred text that is no date, noise or generic title counts.
            lines += {center(QStringLiteral("Chat"), 780), center(QStringLiteral("Messages"), 760), center(header, 740),
                      center(QStringLiteral("Weekend Plans"), 700), center(QStringLiteral("Later Title"), 600)};
        }
        const ImportedConversationArchive archive = parse(lines, test.documentTitle, std::nullopt, test.source);
        EXPECT_EQ(archive.title, test.expectedTitle) << test.name;
        EXPECT_TRUE(archive.id.startsWith(test.expectedIdStart)) << test.name << " " << archive.id.toStdString();
        EXPECT_EQ(archive.id.size(), test.expectedIdStart.size() + 12) << test.name;
    }
}

TEST_F(MessagesPDFTranscriptTest, ATimeUnderABubbleDatesItWhetherJoinedOrStandingAlone)
{
    // Standing alone, the bubble's time is first inferred and then replaced, so the warning stays.
    for (const auto& [timeX, warnings] : {std::pair{40.0, 1}, std::pair{90.0, 2}}) {
        const ImportedConversationArchive archive =
            parse({center(header, 740), left(QStringLiteral("See you at noon"), 700),
                   at(QStringLiteral("9:41 AM"), timeX, 685, 45)});
        EXPECT_EQ(
            messages(archive),
            QStringList({QStringLiteral("participant-imported-conversation|See you at noon|2024-01-05 09:41:00")}))
            << timeX;
        EXPECT_EQ(archive.warnings.size(), warnings) << timeX;
    }
}

TEST_F(MessagesPDFTranscriptTest, MissingTimesAreInferredAndCounted)
{
    const ImportedConversationArchive archive =
        parse({center(header, 740), left(QStringLiteral("one"), 700), left(QStringLiteral("two"), 600)});
    EXPECT_EQ(messages(archive),
              QStringList({QStringLiteral("participant-imported-conversation|one|2024-01-05 12:00:00"),
                           QStringLiteral("participant-imported-conversation|two|2024-01-05 12:01:00")}));
    EXPECT_EQ(archive.warnings.value(1), inferredWarning(2));

    const QList<PDFTranscriptLine> undated = {left(QStringLiteral("one"), 700)};
    EXPECT_EQ(messages(parse(undated, std::nullopt, instant(QStringLiteral("2024-01-07T02:00:00Z")))),
              QStringList({QStringLiteral("participant-imported-conversation|one|2024-01-06 12:00:00")}));
    EXPECT_EQ(messages(parse(undated)),
              QStringList({QStringLiteral("participant-imported-conversation|one|2024-02-01 12:00:00")}));
}

TEST_F(MessagesPDFTranscriptTest, SenderLabelsNeedABubbleOfTheirSideRightBelow)
{
    const PDFTranscriptLine label = left(QStringLiteral("Alice"), 700);
    EXPECT_EQ(messages(parse({center(header, 740), label, at(QStringLiteral("running late"), 84, 684, 80)})),
              QStringList({QStringLiteral("participant-alice|running late|2024-01-05 12:00:00")}));
    EXPECT_EQ(messages(parse({center(header, 740), label, right(QStringLiteral("on my way"), 684)})),
              QStringList({QStringLiteral("participant-imported-conversation|Alice|2024-01-05 12:00:00"),
                           QStringLiteral("you|on my way|2024-01-05 12:01:00")}));
    EXPECT_EQ(messages(parse({center(header, 740), label, at(QStringLiteral("running late"), 84, 660, 80)})),
              QStringList({QStringLiteral("participant-imported-conversation|Alice|2024-01-05 12:00:00"),
                           QStringLiteral("participant-imported-conversation|running late|2024-01-05 12:01:00")}));
}

TEST_F(MessagesPDFTranscriptTest, AnInlineSenderLeavesThePendingLabelForTheNextBubble)
{
    const ImportedConversationArchive archive = parse(
        {center(header, 740), left(QStringLiteral("Bob"), 700), at(QStringLiteral("Alice: running late"), 84, 684, 120),
         at(QStringLiteral("ok!"), 84, 600, 20), right(QStringLiteral("Carol: hi"), 500)});
    EXPECT_EQ(messages(archive), QStringList({QStringLiteral("participant-alice|running late|2024-01-05 12:00:00"),
                                              QStringLiteral("participant-bob|ok!|2024-01-05 12:01:00"),
                                              QStringLiteral("you|hi|2024-01-05 12:02:00")}));
}

TEST_F(MessagesPDFTranscriptTest, UnnamedBubblesGoToTheOnlyNamedSenderOrToTheTitle)
{
    const PDFTranscriptLine named = left(QStringLiteral("Alice: yo"), 700);
    const PDFTranscriptLine unnamed = left(QStringLiteral("who is this?"), 600);
    EXPECT_EQ(messages(parse({named, unnamed}, QStringLiteral("Family"))),
              QStringList({QStringLiteral("participant-alice|yo|2024-02-01 12:00:00"),
                           QStringLiteral("participant-alice|who is this?|2024-02-01 12:01:00")}));
    EXPECT_EQ(messages(parse({right(QStringLiteral("Bob: hi"), 750), named, unnamed}, QStringLiteral("Family"))),
              QStringList({QStringLiteral("you|hi|2024-02-01 12:00:00"),
                           QStringLiteral("participant-alice|yo|2024-02-01 12:01:00"),
                           QStringLiteral("participant-family|who is this?|2024-02-01 12:02:00")}));
}

TEST_F(MessagesPDFTranscriptTest, AShortFirstLineOfABubbleIsTakenAsItsSender)
{
    EXPECT_EQ(messages(parse({left(QStringLiteral("Hello"), 700), left(QStringLiteral("How are you?"), 687)})),
              QStringList({QStringLiteral("participant-hello|How are you?|2024-02-01 12:00:00")}));
}

TEST_F(MessagesPDFTranscriptTest, AStatusTimeBelowAnOutgoingBubbleDatesItUnlessABubbleFollows)
{
    const PDFTranscriptLine bubble = at(QStringLiteral("On my way"), 400, 700, 172);
    const PDFTranscriptLine status = at(QStringLiteral("Read 9:41 AM"), 500, 684, 72);
    EXPECT_EQ(messages(parse({center(header, 740), bubble, status})),
              QStringList({QStringLiteral("you|On my way|2024-01-05 09:41:00")}));

    const ImportedConversationArchive labelled =
        parse({center(header, 740), bubble, status, at(QStringLiteral("Later"), 400, 668, 172)});
    EXPECT_EQ(messages(labelled), QStringList({QStringLiteral("you|On my way|2024-01-05 12:00:00"),
                                               QStringLiteral("you|Later|2024-01-05 12:01:00")}));
    EXPECT_EQ(labelled.warnings.value(1), inferredWarning(2));
}

TEST_F(MessagesPDFTranscriptTest, AStandaloneTimeReplacingAnInferredOneKeepsTheCount)
{
    const ImportedConversationArchive archive =
        parse({center(header, 740), left(QStringLiteral("hello there!"), 700),
               at(QStringLiteral("9:41 AM"), 90, 685, 45), left(QStringLiteral("still there?"), 600)});
    EXPECT_EQ(messages(archive),
              QStringList({QStringLiteral("participant-imported-conversation|hello there!|2024-01-05 09:41:00"),
                           QStringLiteral("participant-imported-conversation|still there?|2024-01-05 09:42:00")}));
    EXPECT_EQ(archive.warnings.value(1), inferredWarning(2));
}

TEST_F(MessagesPDFTranscriptTest, DaysFollowHeadersAndMessages)
{
    // A date-only bubble is a day header; a time line needs a current day to be read.
    EXPECT_EQ(messages(parse({left(QStringLiteral("Jan 5, 2024"), 700), left(QStringLiteral("hi"), 600)})),
              QStringList({QStringLiteral("participant-imported-conversation|hi|2024-01-05 12:00:00")}));
    EXPECT_EQ(
        messages(parse({left(QStringLiteral("See you at 5!"), 700), left(QStringLiteral("9:41 AM"), 687),
                        left(QStringLiteral("Sure thing!"), 600), left(QStringLiteral("9:50 AM"), 587)})),
        QStringList({QStringLiteral("participant-imported-conversation|Sure thing!|2024-02-01 09:50:00"),
                     QStringLiteral("participant-imported-conversation|See you at 5! 9:41 AM|2024-02-01 12:00:00")}));
    // A header for the next day does not move an untimed bubble: it follows the previous message.
    EXPECT_EQ(messages(parse(
                  {center(header, 740), left(QStringLiteral("late one!"), 700), left(QStringLiteral("11:58 PM"), 687),
                   center(QStringLiteral("Saturday, January 6, 2024"), 640), left(QStringLiteral("and?"), 600),
                   left(QStringLiteral("so?"), 540), left(QStringLiteral("8:00 AM"), 527)})),
              QStringList({QStringLiteral("participant-imported-conversation|so?|2024-01-05 08:00:00"),
                           QStringLiteral("participant-imported-conversation|late one!|2024-01-05 23:58:00"),
                           QStringLiteral("participant-imported-conversation|and?|2024-01-05 23:59:00")}));
}

TEST_F(MessagesPDFTranscriptTest, ParticipantsMergeBySlugAndSortByName)
{
    const ImportedConversationArchive archive =
        parse({left(QStringLiteral("bob: one"), 700), left(QStringLiteral("Alice: two"), 600),
               left(QStringLiteral("alice: three"), 500), right(QStringLiteral("four"), 400)});
    EXPECT_EQ(archive.participants,
              QList<ImportedParticipant>({{QStringLiteral("participant-alice"), QStringLiteral("Alice")},
                                          {QStringLiteral("participant-bob"), QStringLiteral("bob")},
                                          {QStringLiteral("you"), QStringLiteral("You")}}));
    EXPECT_EQ(archive.messages.at(2).senderDisplayName, QStringLiteral("Alice"));
}

TEST_F(MessagesPDFTranscriptTest, EqualTimesOrderByIdAsPlainText)
{
    QList<PDFTranscriptLine> lines = {center(header, 780)};
    for (int index = 0; index < 10; ++index) {
        lines.append(left(QStringLiteral("message %1!").arg(index + 1), 740 - 60 * index));
        lines.append(left(QStringLiteral("9:41 AM"), 727 - 60 * index));
    }
    QStringList ids;
    for (const ImportedMessage& message : parse(lines).messages)
        ids.append(message.id);
    EXPECT_EQ(ids.mid(0, 3), QStringList({QStringLiteral("pdf-message-1"), QStringLiteral("pdf-message-10"),
                                          QStringLiteral("pdf-message-2")}));
}

TEST_F(MessagesPDFTranscriptTest, NothingReadableIsNoMessages)
{
    const QList<QList<PDFTranscriptLine>> cases = {
        {},
        {center(QStringLiteral("Weekend Plans"), 700), center(QStringLiteral("Delivered"), 600)},
        {left(QStringLiteral("Page 1 of 2"), 700), left(QStringLiteral("12"), 600)},
        {center(header, 700)},
    };
    for (const QList<PDFTranscriptLine>& lines : cases) {
        try {
            parse(lines);
            ADD_FAILURE() << "no error for " << lines.size() << " lines";
        } catch (const MessagesPDFImportError& error) {
            EXPECT_EQ(error.errorCase(), MessagesPDFImportError::Case::noMessagesDetected);
            EXPECT_EQ(error.errorDescription(),
                      QStringLiteral("Morrowlark could not detect message content in this PDF. Try exporting the "
                                     "conversation again from Messages on Mac using Print > PDF."));
        }
    }
}

TEST(MessagesPDFTranscriptHelpersTest, TrailingTimesAndInlineSenders)
{
    using Split = std::optional<BodyAndTime>;
    EXPECT_EQ(MessagesPDFTranscript::trailingTimeSplit(QStringLiteral("see you soon 9:40PM")),
              Split(BodyAndTime{QStringLiteral("see you soon"), QStringLiteral("9:40PM")}));
    EXPECT_EQ(MessagesPDFTranscript::trailingTimeSplit(QStringLiteral("see you soon 9:40 PM")),
              Split(BodyAndTime{QStringLiteral("see you soon 9:40"), QStringLiteral("PM")}));
    EXPECT_EQ(MessagesPDFTranscript::trailingTimeSplit(QStringLiteral("9:40PM")), std::nullopt);
    EXPECT_EQ(MessagesPDFTranscript::trailingTimeSplit(QStringLiteral("no time here")), std::nullopt);

    using Inline = std::optional<SenderAndBody>;
    EXPECT_EQ(MessagesPDFTranscript::inlineSenderAndBody(QStringLiteral("Alice: see you")),
              Inline(SenderAndBody{QStringLiteral("Alice"), QStringLiteral("see you")}));
    EXPECT_EQ(MessagesPDFTranscript::inlineSenderAndBody(QStringLiteral("Mary-Jo O\u2019Neil: a: b")),
              Inline(SenderAndBody{QStringLiteral("Mary-Jo O\u2019Neil"), QStringLiteral("a: b")}));
    EXPECT_EQ(MessagesPDFTranscript::inlineSenderAndBody(QStringLiteral("Alice:see you")), std::nullopt);
    EXPECT_EQ(MessagesPDFTranscript::inlineSenderAndBody(QStringLiteral("see https://example.com")), std::nullopt);
}

TEST(MessagesPDFTranscriptHelpersTest, FingerprintSecondsKeepAFractionDigit)
{
    const struct {
        const char* instant;
        const char* seconds;
    } cases[] = {
        {"2024-01-05T09:41:00-05:00", "1704465660.0"},
        {"2024-01-05T09:41:00.250-05:00", "1704465660.25"},
        // Round numbers whose shortest form would be scientific stay in plain digits.
        {"2023-12-31T05:20:00Z", "1704000000.0"},
        {"2023-12-31T05:20:00.125Z", "1704000000.125"},
        {"2001-09-09T01:46:40Z", "1000000000.0"},
        {"1970-01-01T00:00:00Z", "0.0"},
        {"1970-01-01T00:00:00.001Z", "0.001"},
        {"1969-12-31T23:59:59Z", "-1.0"},
    };
    for (const auto& entry : cases) {
        EXPECT_EQ(MessagesPDFImporter::fingerprintSeconds(instant(QString::fromLatin1(entry.instant))),
                  QString::fromLatin1(entry.seconds))
            << entry.instant;
    }
}

} // namespace
