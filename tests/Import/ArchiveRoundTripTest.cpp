/*
 * Builds ImportedConversationArchive values in code, writes them with
 * ParsedArchivePayload::snapshot and reads the JSON back with ArchiveParser, checking the snapshot
 * text and what changes on the way back. sampleArchive supplies a small archive with a blank body,
 * reactions, object and array metadata and an offset timestamp. One test repeats the round trip
 * with 100,000 messages. ArchiveValidator::parseTimestamp is checked against accepted and rejected
 * time forms, and ArchiveParser::parseFile against file extensions, unreadable paths and
 * validation failures.
 */
#include "ImportTestSupport.h"
#include "TestMessages.h"
#include "support/TestSupport.h"

#include "Import/ArchiveValidator.h"
#include "Models/ConversationArchiveWriter.h"
#include "Models/JSONValue.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

using namespace ImportTest;
using TestMessages::Message;

namespace {

ImportedConversationArchive sampleArchive()
{
    ImportedConversationArchive archive;
    archive.id = QStringLiteral("chat-1");
    archive.title = QStringLiteral("Trip");
    archive.participants = {{QStringLiteral("p1"), QStringLiteral("Ana")},
                            {QStringLiteral("you"), QStringLiteral("You")}};
    // The only attachment; the first message references it, which lets that message's blank body
    // pass validation.
    archive.attachments = {{QStringLiteral("a1"), AttachmentKind::image, QStringLiteral("photo.jpg"),
                            QStringLiteral("/home/u/photo.jpg"), QStringLiteral("image/jpeg"), std::nullopt,
                            std::nullopt}};
    // The body " \n" is blank, so this message is valid only because of its attachment.
    ImportedMessage first = Message("m1").from("p1", "Ana").body(" \n").at("2024-03-05T14:07:09.123Z");
    first.attachmentIDs = {QStringLiteral("a1")};
    // The second reaction has neither sender nor display name, covering both optional fields.
    first.reactions = {{QStringLiteral("you"), QStringLiteral("You"), QStringLiteral("👍"), QStringLiteral("like")},
                       {std::nullopt, std::nullopt, QStringLiteral("❤️"), std::nullopt}};
    // Object metadata with keys out of order, so the sorting on write can be seen.
    first.metadataJSON =
        QStringLiteral(R"({"messages_rowid":42,"import_source":"messages","nested":{"b":1.5,"a":[true,null]}})");
    // The sender display name is an empty QString, which the snapshot writes as an empty string.
    ImportedMessage second = Message("m2")
                                 .outgoing("you", QString())
                                 .body("Hello")
                                 .at("2024-03-05T18:00:00+02:00")
                                 .service(ServiceKind::sms);
    second.replyToMessageID = QStringLiteral("m1");
    // Array metadata, which the snapshot leaves out.
    second.metadataJSON = QStringLiteral("[1, 2]");
    archive.messages = {first, second};
    archive.warnings = {QStringLiteral("an earlier warning")};
    archive.sourceFilename = QStringLiteral("chat.db");
    return archive;
}

TEST(ArchiveRoundTripTest, SnapshotKeepsTheArchiveAndWritesSortedPrettyJSON)
{
    const ImportedConversationArchive archive = sampleArchive();
    // The snapshot keeps the archive's messages, warnings and source filename as given, alongside
    // the JSON it writes.
    const ParsedArchivePayload payload = ParsedArchivePayload::snapshot(archive, ImportSourceKind::messagesMacBeta);
    EXPECT_EQ(payload.sourceKind, ImportSourceKind::messagesMacBeta);
    EXPECT_EQ(payload.archive.warnings, archive.warnings);
    EXPECT_EQ(payload.archive.sourceFilename, archive.sourceFilename);
    EXPECT_EQ(payload.archive.messages, archive.messages);

    const QByteArray& json = payload.rawData;
    // The JSON is pretty-printed with two-space indentation and sorted keys, so attachments comes
    // first and filename comes first within it.
    EXPECT_TRUE(json.startsWith("{\n  \"attachments\": [\n    {\n      \"filename\": \"photo.jpg\",\n"))
        << json.constData();
    EXPECT_TRUE(json.contains("\"timestamp\": \"2024-03-05T14:07:09.123Z\""));
    // 18:00:00+02:00 is written in UTC as 16:00:00.000Z, with milliseconds.
    EXPECT_TRUE(json.contains("\"timestamp\": \"2024-03-05T16:00:00.000Z\""));
    EXPECT_TRUE(json.contains("\"sender_display_name\": \"\""));
    // The second message has no reactions and is written with an empty array.
    EXPECT_TRUE(json.contains("\"reactions\": []"));
    // ServiceKind::sms is written as SMS.
    EXPECT_TRUE(json.contains("\"service\": \"SMS\""));
    EXPECT_FALSE(json.contains("null,\n") && json.contains("\"thumbnail\""));
    // The unset thumbnail is left out, not written as null.
    EXPECT_FALSE(json.contains("\"thumbnail\""));
    // The message whose metadata is an array gets no metadata key; the other one does.
    EXPECT_EQ(json.count("\"metadata\""), 1);
    // Top-level keys appear in sorted order.
    const qsizetype attachments = json.indexOf("\"attachments\"");
    const qsizetype messages = json.indexOf("\"messages\"");
    const qsizetype participants = json.indexOf("\"participants\"");
    const qsizetype threadID = json.indexOf("\"thread_id\"");
    EXPECT_TRUE(attachments < messages && messages < participants && participants < threadID);
}

TEST(ArchiveRoundTripTest, ReadingTheSnapshotGivesTheArchiveBackAsDescribed)
{
    ImportedConversationArchive archive = sampleArchive();
    // Texts that come back trimmed, times beyond the millisecond and a blank optional text.
    archive.participants.prepend({QStringLiteral(" p0 "), QStringLiteral(" bob ")});
    // A whitespace-only thumbnail is written out but read back as absent.
    archive.attachments[0].thumbnail = QStringLiteral("  ");
    const ParsedArchivePayload snapshot = ParsedArchivePayload::snapshot(archive, ImportSourceKind::jsonArchive);
    const ParsedArchivePayload payload = ArchiveParser::parse(snapshot.rawData, QStringLiteral("chat-1.json"));
    // Parsing keeps the snapshot's bytes unchanged.
    EXPECT_EQ(payload.rawData, snapshot.rawData);
    const ImportedConversationArchive& back = payload.archive;
    EXPECT_EQ(back.id, archive.id);
    EXPECT_EQ(back.title, archive.title);
    EXPECT_EQ(back.sourceFilename, QStringLiteral("chat-1.json"));
    EXPECT_TRUE(back.warnings.isEmpty());
    // p0 comes back between p1 and you, so the order read back is not id order.
    EXPECT_EQ(back.participants, (QList<ImportedParticipant>{{QStringLiteral("p1"), QStringLiteral("Ana")},
                                                             {QStringLiteral("p0"), QStringLiteral("bob")},
                                                             {QStringLiteral("you"), QStringLiteral("You")}}));
    QList<ImportedAttachment> expectedAttachments = archive.attachments;
    expectedAttachments[0].thumbnail.reset();
    EXPECT_EQ(back.attachments, expectedAttachments);

    QList<ImportedMessage> expectedMessages = archive.messages;
    // Metadata comes back with keys sorted at every level.
    expectedMessages[0].metadataJSON =
        QStringLiteral(R"({"import_source":"messages","messages_rowid":42,"nested":{"a":[true,null],"b":1.5}})");
    // The empty display name is filled from participant you, and the array metadata left out of
    // the snapshot is gone.
    expectedMessages[1].senderDisplayName = QStringLiteral("You");
    expectedMessages[1].metadataJSON.reset();
    EXPECT_EQ(back.messages, expectedMessages);
}

TEST(ArchiveRoundTripTest, HundredThousandMessagesRoundTrip)
{
    ImportedConversationArchive archive;
    archive.id = QStringLiteral("big");
    archive.title = QStringLiteral("Family");
    archive.participants = {{QStringLiteral("+15551234567"), QStringLiteral("Ana")},
                            {QStringLiteral("you"), QStringLiteral("You")}};
    const QDateTime start = TestSupport::instant(QStringLiteral("2015-01-01T00:00:00Z"));
    const QString body = QStringLiteral("A message of ordinary length, with a little punctuation, an emoji 😀 and "
                                        "a link to https://example.com/some/page?x=1 for good measure.");
    // Reserved up front because all 100,000 messages are appended.
    archive.messages.reserve(100000);
    for (int i = 0; i < 100000; ++i) {
        // Zero-padded ids: i = 42 gives m000042, so id order matches index order.
        Message message = Message(QStringLiteral("m%1").arg(i, 6, 10, QLatin1Char('0')))
                              .from("+15551234567", "Ana")
                              .body(body)
                              .at(start.addMSecs(qint64(i) * 61001));
        // Every third message (i = 0, 3, 6, …) is outgoing.
        if (i % 3 == 0)
            message.outgoing();
        message.metadata(
            QStringLiteral(
                R"({"import_source":"messages","messages_guid":"%1","messages_rowid":%2,"sender_handle":"+15551234567"})")
                .arg(QStringLiteral("0B1C2D3E-4F50-6172-8394-A5B6C7D8E9F0-%1").arg(i))
                .arg(i));
        archive.messages.append(message);
    }
    const ParsedArchivePayload snapshot = ParsedArchivePayload::snapshot(archive, ImportSourceKind::messagesMacBeta);
    // The repeated body and metadata push the snapshot past 50,000,000 bytes, so the reader runs
    // on a large document.
    EXPECT_GT(snapshot.rawData.size(), 50 * 1000 * 1000);
    const ParsedArchivePayload back = ArchiveParser::parse(snapshot.rawData, std::nullopt);
    // Every message must come back equal, metadata included.
    EXPECT_EQ(back.archive.messages, archive.messages);
}

TEST(ArchiveRoundTripTest, TimestampsInInternetDateTimeForms)
{
    const struct {
        const char* text;
        const char* instant;
    } cases[] = {
        {"2024-03-05T14:07:09Z", "2024-03-05T14:07:09.000Z"},
        {"2024-03-05T14:07:09.123Z", "2024-03-05T14:07:09.123Z"},
        {"2024-03-05T14:07:09.1234567Z", "2024-03-05T14:07:09.123Z"},
        {"2024-03-05T14:07:09.5+02:00", "2024-03-05T12:07:09.500Z"},
        {"2024-03-05T14:07:09-0530", "2024-03-05T19:37:09.000Z"},
        {"2024-03-05t14:07:09z", "2024-03-05T14:07:09.000Z"},
        {"2024-02-29T00:00:00Z", "2024-02-29T00:00:00.000Z"},
        {"2024-03-05", nullptr},
        {"2024-03-05 14:07:09", nullptr},
        {"2024-03-05T14:07:09", nullptr},
        {"2024-03-05T14:07Z", nullptr},
        {"2024-03-05T14:07:09.Z", nullptr},
        {"2023-02-29T00:00:00Z", nullptr},
        {"2024-03-05T24:00:00Z", nullptr},
        {"2024-03-05T14:07:09+2:00", nullptr},
        {"2024-03-05T14:07:09Z ", nullptr},
        {"２024-03-05T14:07:09Z", nullptr},
    };
    // Accepted forms come back in UTC, shortened to milliseconds (.1234567 gives .123);
    // 14:07:09-0530 gives 19:37:09Z, and lowercase t and z are accepted. A missing time, seconds
    // or zone, an empty fraction, 2023-02-29, hour 24, a one-digit offset hour, a trailing space
    // and a full-width digit are all rejected.
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.text);
        // A nullptr instant in a case means the text must be rejected.
        const std::optional<QDateTime> parsed = ArchiveValidator::parseTimestamp(QString::fromUtf8(testCase.text));
        if (testCase.instant == nullptr) {
            EXPECT_EQ(parsed, std::nullopt);
        } else {
            ASSERT_TRUE(parsed);
            EXPECT_EQ(parsed->toString(Qt::ISODateWithMs), QString::fromLatin1(testCase.instant));
        }
    }
}

TEST(ArchiveRoundTripTest, ParseFileChoosesByExtension)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QByteArray snapshot = ParsedArchivePayload::snapshot(sampleArchive(), ImportSourceKind::jsonArchive).rawData;
    // Returns the full path written; a failed open is recorded, but the path is still returned.
    const auto write = [&folder](const QString& name, const QByteArray& bytes) {
        QFile file(folder.filePath(name));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return file.fileName();
    };

    // The extension check ignores case, and sourceFilename holds the base name only.
    const ParsedArchivePayload upper = ArchiveParser::parseFile(write(QStringLiteral("Chat.JSON"), snapshot));
    EXPECT_EQ(upper.archive.sourceFilename, QStringLiteral("Chat.JSON"));
    EXPECT_EQ(upper.rawData, snapshot);
    EXPECT_EQ(upper.sourceKind, ImportSourceKind::jsonArchive);

    // A name with no extension is reported as `.`; a missing file and a directory are both
    // unreadableFile and quote only the last path component; an empty .json file reaches the
    // decoder, and a well-formed but invalid one reaches validation.
    const struct {
        QString path;
        const char* kind;
        QString text;
    } cases[] = {
        {write(QStringLiteral("snapshot"), snapshot), "unsupportedFileType",
         QStringLiteral("Unsupported import file type `.`. Import a Messages PDF or a ConversationArchive JSON file.")},
        {write(QStringLiteral("notes.Txt"), snapshot), "unsupportedFileType",
         QStringLiteral(
             "Unsupported import file type `.Txt`. Import a Messages PDF or a ConversationArchive JSON file.")},
        {write(QStringLiteral("empty.json"), QByteArray()), "invalidJSON",
         QStringLiteral("The archive JSON could not be decoded: The data isn’t valid JSON: unexpected end of data at "
                        "byte 0.")},
        {folder.filePath(QStringLiteral("missing.json")), "unreadableFile",
         QStringLiteral("Could not read `missing.json`: No such file or directory")},
        {folder.path(), "unreadableFile",
         QStringLiteral("Could not read `") + QDir(folder.path()).dirName() +
             QStringLiteral("`: It is not a regular file.")},
        {write(QStringLiteral("broken.json"), R"({"thread_id": "", "thread_title": "T", "participants": [],
            "messages": [], "attachments": []})"),
         "validation",
         QStringLiteral("`thread_id` must be a non-empty string.\n`participants` must contain at least one "
                        "participant.\n`messages` must contain at least one message.")},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.path.toStdString());
        // The parsed result is discarded; only the outcome's kind and text are compared.
        const Outcome outcome = outcomeOf([&] { ArchiveParser::parseFile(testCase.path); });
        EXPECT_EQ(outcome.kind, QString::fromLatin1(testCase.kind));
        EXPECT_EQ(outcome.text, testCase.text);
    }
}

} // namespace
