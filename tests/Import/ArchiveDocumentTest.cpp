/*
 * Feeds hand-built archive JSON through ArchiveParser::parse and checks, for each document,
 * whether it fails to decode, fails validation or reads, down to the exact message text. Small
 * builders (object, message, list, archive) assemble the documents from default members plus
 * overrides. documentCases pairs each document with its expected outcome kind and text. Every
 * document that parses is then imported into an ArchiveStoreCore in a temporary folder, and the
 * links stored in the database are compared with the counts declaredLinks takes from the parsed
 * archive. Further tests read one full document field by field, check the decoder's nesting and
 * size limits, and compare ArchiveMessageDTO::isoMilliseconds with Qt's own ISO output.
 */
#include "ImportTestSupport.h"
#include "support/TestSupport.h"

#include "Database/ArchiveStoreCore.h"
#include "Database/SQLiteStatement.h"
#include "Import/ConversationArchiveReader.h"
#include "Models/ConversationArchiveDTO.h"
#include "Models/JSONValueDecodingError.h"

#include <gtest/gtest.h>

#include <QSet>
#include <QTemporaryDir>
#include <QTimeZone>

#include <utility>
#include <vector>

using namespace ImportTest;

namespace {

using Fields = std::vector<std::pair<const char*, const char*>>;

// A JSON object from default members, with overrides replacing them (nullptr removes one) or added.
QByteArray object(Fields defaults, const Fields& overrides)
{
    // Each override either replaces the value of a default with the same key, compared as C
    // strings, or is appended; a nullptr value survives this step and only drops the member when
    // the text is written below.
    for (const auto& [key, value] : overrides) {
        auto it = std::find_if(defaults.begin(), defaults.end(),
                               [key = key](const auto& entry) { return qstrcmp(entry.first, key) == 0; });
        if (it != defaults.end())
            it->second = value;
        else
            defaults.emplace_back(key, value);
    }
    // Members keep the defaults' order, with appended keys last; for example, defaults {a: 1, b:
    // 2} with overrides {b: nullptr, c: 3} give {"a": 1, "c": 3}.
    QByteArray text = "{";
    for (const auto& [key, value] : defaults) {
        if (value == nullptr)
            continue;
        // A size above 1 means a member already follows the opening brace, so a separator is
        // needed; values are pasted in verbatim and must already be JSON text.
        if (text.size() > 1)
            text += ", ";
        text += QByteArray("\"") + key + "\": " + value;
    }
    return text + "}";
}

// One message that passes validation on its own: sender p1 exists in the default participants, the
// body is not blank and the timestamp carries a zone.
QByteArray message(const Fields& overrides = {})
{
    return object({{"id", R"("m1")"},
                   {"sender_id", R"("p1")"},
                   {"is_outgoing", "false"},
                   {"body_text", R"("Hi")"},
                   {"timestamp", R"("2024-03-05T14:07:09Z")"},
                   {"service", R"("iMessage")"},
                   {"attachment_ids", "[]"}},
                  overrides);
}

// Joins already-encoded elements into a JSON array, so list({x, y}) gives [x, y] and an empty list
// gives [].
QByteArray list(std::initializer_list<QByteArray> elements)
{
    QByteArray text = "[";
    for (const QByteArray& element : elements) {
        if (text.size() > 1)
            text += ", ";
        text += element;
    }
    return text + "]";
}

// Global, so the pointer taken with constData below stays valid while the Fields that point into
// it are in use.
const QByteArray defaultParticipants = R"([{"id": "p1", "display_name": "Ana"}, {"id": "you", "display_name": "You"}])";

QByteArray archive(const Fields& overrides)
{
    // messages defaults to nullptr, so archive() alone omits the key; callers supply it through
    // withMessages or an explicit override.
    return object({{"thread_id", R"("t1")"},
                   {"thread_title", R"("Trip")"},
                   {"participants", defaultParticipants.constData()},
                   {"messages", nullptr},
                   {"attachments", "[]"}},
                  overrides);
}

// Most cases vary the messages; the QByteArray must outlive the Fields that point into it.
struct Case {
    const char* name;
    // Raw bytes handed to the parser, deliberately malformed in many cases.
    QByteArray json;
    // Expected outcome kind, one of invalidJSON, validation or ok, compared as Latin-1 text.
    const char* kind;
    // Expected outcome text; several validation issues appear joined by newlines, and ok cases
    // expect an empty string.
    QString text;
};

std::vector<Case> documentCases()
{
    // Built once and reused as the messages array by many of the cases below.
    static const QByteArray oneMessage = list({message()});
    // The messages override is appended after the caller's overrides, so a case can vary other
    // members while keeping a message list.
    const auto withMessages = [](const QByteArray& messages, Fields overrides = {}) {
        overrides.emplace_back("messages", messages.constData());
        return archive(overrides);
    };
    std::vector<Case> cases;
    // The expected text is converted from UTF-8 because several messages contain a typographic
    // apostrophe or combining marks.
    const auto add = [&cases](const char* name, QByteArray json, const char* kind, const char* text) {
        cases.push_back(Case{name, std::move(json), kind, QString::fromUtf8(text)});
    };
    // Decoding failures.
    add("not_json", "hello", "invalidJSON",
        "The archive JSON could not be decoded: The data isn’t valid JSON: unexpected character at byte 0.");
    // An empty document fails at byte 0 just as a non-JSON one does; it is not read as an empty
    // object.
    add("empty", "", "invalidJSON",
        "The archive JSON could not be decoded: The data isn’t valid JSON: unexpected end of data at byte 0.");
    add("top_level_array", "[]", "invalidJSON",
        "The archive JSON could not be decoded: Expected an object for the top level but found an array.");
    // A missing attachments key and a null one give different messages, so absence and null are
    // checked separately.
    add("attachments_missing", withMessages(oneMessage, {{"attachments", nullptr}}), "invalidJSON",
        "The archive JSON could not be decoded: Missing value for `attachments`.");
    add("attachments_null", withMessages(oneMessage, {{"attachments", "null"}}), "invalidJSON",
        "The archive JSON could not be decoded: Expected an array for `attachments` but found null.");
    add("participants_missing", withMessages(oneMessage, {{"participants", nullptr}}), "invalidJSON",
        "The archive JSON could not be decoded: Missing value for `participants`.");
    // Uses archive() directly, so messages is the override under test.
    add("messages_null", archive({{"messages", "null"}}), "invalidJSON",
        "The archive JSON could not be decoded: Expected an array for `messages` but found null.");
    // Paths in decoding messages name the member down to the array index, as in
    // messages[0].attachment_ids.
    add("attachment_ids_missing", withMessages(list({message({{"attachment_ids", nullptr}})})), "invalidJSON",
        "The archive JSON could not be decoded: Missing value for `messages[0].attachment_ids`.");
    add("attachment_ids_null", withMessages(list({message({{"attachment_ids", "null"}})})), "invalidJSON",
        "The archive JSON could not be decoded: Expected an array for `messages[0].attachment_ids` but found null.");
    // A valid first message puts the failing one at index 1, so the path shows that indexes count
    // from the start of the array.
    add("is_outgoing_number", withMessages(list({message(), message({{"id", R"("m2")"}, {"is_outgoing", "1"}})})),
        "invalidJSON",
        "The archive JSON could not be decoded: Expected a Boolean for `messages[1].is_outgoing` but found a number.");
    // metadata may be absent, but when present it must be an object.
    add("metadata_array", withMessages(list({message({{"metadata", "[1]"}})})), "invalidJSON",
        "The archive JSON could not be decoded: Expected an object for `messages[0].metadata` but found an array.");
    add("reactions_object", withMessages(list({message({{"reactions", "{}"}})})), "invalidJSON",
        "The archive JSON could not be decoded: Expected an array for `messages[0].reactions` but found an object.");
    add("number_for_string", withMessages(list({message({{"id", "5"}})})), "invalidJSON",
        "The archive JSON could not be decoded: Expected a string for `messages[0].id` but found a number.");
    // Optional string members still reject a number when present.
    add("optional_text_number", withMessages(list({message({{"reply_to_message_id", "7"}})})), "invalidJSON",
        "The archive JSON could not be decoded: Expected a string for `messages[0].reply_to_message_id` but found "
        "a number.");
    add("reaction_without_emoji", withMessages(list({message({{"reactions", R"([{"sender_id": "p1"}])"}})})),
        "invalidJSON", "The archive JSON could not be decoded: Missing value for `messages[0].reactions[0].emoji`.");
    // An explicit null display_name is a type error at decode time, not a blank name left for
    // validation.
    add("participant_name_null",
        withMessages(oneMessage, {{"participants", R"([{"id": "p1", "display_name": null}])"}}), "invalidJSON",
        "The archive JSON could not be decoded: Expected a string for `participants[0].display_name` but found "
        "null.");
    // Byte offsets are zero-based: this input is 39 bytes long, so byte 39 is the end of data
    // inside the open string.
    add("truncated", R"({"thread_id": "t1", "thread_title": "Tr)", "invalidJSON",
        "The archive JSON could not be decoded: The data isn’t valid JSON: unterminated string at byte 39.");
    // Counting from zero, byte 19 is the closing brace that follows the comma.
    add("trailing_comma", R"({"thread_id": "t1",})", "invalidJSON",
        "The archive JSON could not be decoded: The data isn’t valid JSON: expected a member name at byte 19.");

    // Validation issues, one per check.
    add("blank_thread_id", withMessages(oneMessage, {{"thread_id", R"(" \n")"}}), "validation",
        "`thread_id` must be a non-empty string.");
    // Whitespace-only ids and titles count as empty, as the space and newline in blank_thread_id
    // show.
    add("blank_title", withMessages(oneMessage, {{"thread_title", R"("")"}}), "validation",
        "`thread_title` must be a non-empty string.");
    // Validation goes on after a failed check, so an empty participant list also leaves sender p1
    // unknown, and both issues are reported in order.
    add("no_participants", withMessages(oneMessage, {{"participants", "[]"}}), "validation",
        "`participants` must contain at least one participant.\n"
        "Message `m1` references unknown `sender_id` `p1`.");
    add("no_messages", archive({{"messages", "[]"}}), "validation", "`messages` must contain at least one message.");
    // Only the blank-id entry is reported; the good p1 entry after it raises no further issue.
    add("participant_without_id",
        withMessages(oneMessage,
                     {{"participants", R"([{"id": " ", "display_name": "X"}, {"id": "p1", "display_name": "Ana"}])"}}),
        "validation", "Participant entries must include a non-empty `id`.");
    // The tab-only name fails, and the later entry with the same id p1 is not reported as a
    // duplicate, so a participant that fails validation does not claim its id.
    add("participant_without_name_then_good",
        withMessages(oneMessage, {{"participants",
                                   R"([{"id": "p1", "display_name": "\t"}, {"id": "p1", "display_name": "Ana"}])"}}),
        "validation", "Participant `p1` must include a non-empty `display_name`.");
    // Ids are trimmed before the duplicate check, and the issue names the trimmed id.
    add("participant_repeated_after_trim",
        withMessages(oneMessage, {{"participants",
                                   R"([{"id": "p1", "display_name": "Ana"}, {"id": " p1", "display_name": "Bo"}])"}}),
        "validation", "Duplicate participant id `p1` found in `participants`.");
    // NFC-equivalent spellings count as the same id; the issue quotes the later entry's id as
    // written.
    add("participant_repeated_composed",
        withMessages(
            oneMessage,
            {{"participants",
              R"([{"id": "p1", "display_name": "Ana"}, {"id": "\u00e9", "display_name": "E"}, {"id": "e\u0301", "display_name": "E"}])"}}),
        "validation", "Duplicate participant id `e\u0301` found in `participants`.");
    add("attachment_without_id",
        withMessages(oneMessage, {{"attachments", R"([{"id": "", "type": "image", "filename": "a.jpg"}])"}}),
        "validation", "Attachment entries must include a non-empty `id`.");
    add("attachment_without_filename",
        withMessages(oneMessage, {{"attachments", R"([{"id": "a1", "type": "image", "filename": " "}])"}}),
        "validation", "Attachment `a1` must include a non-empty `filename`.");
    // Attachment ids are trimmed as well, so "a1 " collides with a1.
    add("attachment_repeated",
        withMessages(
            oneMessage,
            {{"attachments",
              R"([{"id": "a1", "type": "image", "filename": "a.jpg"}, {"id": "a1 ", "type": "file", "filename": "b.pdf"}])"}}),
        "validation", "Duplicate attachment id `a1` found in `attachments`.");
    // Only the second, blank-id message is reported; the first stays valid.
    add("message_without_id", withMessages(list({message(), message({{"id", R"("  ")"}})})), "validation",
        "Message entries must include a non-empty `id`.");
    // Unlike a participant, a message that fails a check still claims its id, so the second m1 is
    // a duplicate.
    add("message_repeated_after_failure", withMessages(list({message({{"sender_id", R"("ghost")"}}), message()})),
        "validation",
        "Message `m1` references unknown `sender_id` `ghost`.\nDuplicate message id `m1` found in `messages`.");
    add("message_without_sender", withMessages(list({message({{"sender_id", R"(" ")"}})})), "validation",
        "Message `m1` must include a non-empty `sender_id`.");
    // Sender references are trimmed before lookup and are reported trimmed.
    add("message_unknown_sender", withMessages(list({message({{"sender_id", R"(" p9 ")"}})})), "validation",
        "Message `m1` references unknown `sender_id` `p9`.");
    // A whitespace-only body with no attachment counts as no body.
    add("message_without_text_or_attachment", withMessages(list({message({{"body_text", R"(" \n ")"}})})), "validation",
        "Message `m1` must include `body_text` or at least one attachment.");
    // A timestamp needs both a time and a zone; TimestampsInInternetDateTimeForms lists the forms
    // that are accepted.
    add("timestamp_date_only", withMessages(list({message({{"timestamp", R"("2024-03-05")"}})})), "validation",
        "Message `m1` has invalid `timestamp` `2024-03-05`. Use ISO 8601.");
    add("timestamp_space_no_zone", withMessages(list({message({{"timestamp", R"("2024-03-05 14:07:09")"}})})),
        "validation", "Message `m1` has invalid `timestamp` `2024-03-05 14:07:09`. Use ISO 8601.");
    // Timestamps are not trimmed, so a leading space fails and is quoted as written.
    add("timestamp_not_trimmed", withMessages(list({message({{"timestamp", R"(" 2024-03-05T14:07:09Z")"}})})),
        "validation", "Message `m1` has invalid `timestamp` ` 2024-03-05T14:07:09Z`. Use ISO 8601.");
    // The attachment entry's id is trimmed to a1, but the message's reference " a1" is not, so it
    // misses; each missing id is its own issue.
    add("dangling_attachment_with_space",
        withMessages(list({message({{"attachment_ids", R"([" a1", "a2"])"}})}),
                     {{"attachments", R"([{"id": " a1", "type": "image", "filename": "a.jpg"}])"}}),
        "validation",
        "Message `m1` references missing attachment id ` a1`.\nMessage `m1` references missing attachment id `a2`.");
    // Reply targets are trimmed before lookup, unlike attachment references.
    add("dangling_reply", withMessages(list({message({{"reply_to_message_id", R"(" m0 ")"}})})), "validation",
        "Message `m1` references missing `reply_to_message_id` `m0`.");
    // A message that failed validation cannot be a reply target, so m2's reply to m1 is reported
    // as missing.
    add("reply_to_failed_message",
        withMessages(list(
            {message({{"body_text", R"("")"}}), message({{"id", R"("m2")"}, {"reply_to_message_id", R"("m1")"}})})),
        "validation",
        "Message `m1` must include `body_text` or at least one attachment.\n"
        "Message `m2` references missing `reply_to_message_id` `m1`.");
    // Issues come out in a fixed order: thread id, title, attachments, then messages in array
    // order.
    add("five_issues",
        withMessages(
            list({message({{"sender_id", R"("p9")"}}), message({{"id", R"("m2")"}, {"timestamp", R"("soon")"}})}),
            {{"thread_id", R"("")"},
             {"thread_title", R"("")"},
             {"attachments", R"([{"id": "a1", "type": "x", "filename": ""}])"}}),
        "validation",
        "`thread_id` must be a non-empty string.\n"
        "`thread_title` must be a non-empty string.\n"
        "Attachment `a1` must include a non-empty `filename`.\n"
        "Message `m1` references unknown `sender_id` `p9`.\n"
        "Message `m2` has invalid `timestamp` `soon`. Use ISO 8601.");

    // Documents that read.
    add("minimal", withMessages(oneMessage), "ok", "");
    // Null reactions read as none, and unknown keys at any level, including a top-level version,
    // are ignored.
    add("reactions_null_and_extra_keys",
        withMessages(list({message({{"reactions", "null"}, {"extra", R"({"deep": [1, {"x": null}]})"}})}),
                     {{"version", "3"}}),
        "ok", "");
    // A blank emoji does not fail validation.
    add("blank_emoji_reaction", withMessages(list({message({{"reactions", R"([{"emoji": " "}, {"emoji": "👍"}])"}})})),
        "ok", "");
    // A single-space body is accepted because the message has an attachment, and the type " Image
    // " is read despite its spaces and capital letter.
    add("single_space_body_with_attachment",
        withMessages(list({message({{"body_text", R"(" ")"}, {"attachment_ids", R"(["a1"])"}})}),
                     {{"attachments", R"([{"id": "a1", "type": " Image ", "filename": "a.jpg"}])"}}),
        "ok", "");
    // References matched canonically are handed on as declared, once each, so the store can link them.
    add("attachment_repeated_in_message",
        withMessages(list({message({{"attachment_ids", R"(["a1", "a1"])"}})}),
                     {{"attachments", R"([{"id": "a1", "type": "image", "filename": "a.jpg"}])"}}),
        "ok", "");
    // Both the precomposed and the decomposed reference match the single attachment, whose id is
    // declared in decomposed form.
    add("attachment_referenced_composed",
        withMessages(list({message({{"attachment_ids", R"(["\u00e1", "a\u0301"])"}})}),
                     {{"attachments", R"([{"id": "a\u0301", "type": "image", "filename": "a.jpg"}])"}}),
        "ok", "");
    // The sender, the reply target and the reaction sender each match a participant or message
    // only under NFC, so the store must link them across differing spellings.
    add("sender_reply_and_reaction_sender_decomposed",
        withMessages(list({message({{"id", R"("\u00f1")"}, {"sender_id", R"("\u00e9")"}}),
                           message({{"id", R"("m2")"},
                                    {"sender_id", R"("e\u0301")"},
                                    {"reply_to_message_id", R"("n\u0303")"},
                                    {"reactions", R"([{"emoji": "👍", "sender_id": "\u00e9"}])"}})}),
                     {{"participants", R"([{"id": "e\u0301", "display_name": "E"}])"}}),
        "ok", "");
    return cases;
}

// What the store would link for an archive: its attachment links, replies and reactions with a known sender.
struct Links {
    // Messages whose sender id names a participant under NFC.
    qint64 knownSenders = 0;
    // Attachment references summed over all messages, as the parsed messages carry them.
    qint64 attachmentLinks = 0;
    // Messages with any reply target set.
    qint64 replies = 0;
    // Reactions whose sender is present and names a participant under NFC.
    qint64 reactionSenders = 0;
    friend bool operator==(const Links&, const Links&) = default;
};

// Googletest finds this by argument-dependent lookup, so a failed comparison of Links prints the
// four counts.
void PrintTo(const Links& links, std::ostream* stream)
{
    *stream << links.knownSenders << " known senders, " << links.attachmentLinks << " attachment links, "
            << links.replies << " replies, " << links.reactionSenders << " reaction senders";
}

Links declaredLinks(const ImportedConversationArchive& archive)
{
    // Ids are compared under NFC so that precomposed and decomposed spellings match, as the
    // composed cases require.
    const auto key = [](const QString& id) { return id.normalized(QString::NormalizationForm_C); };
    QSet<QString> participants;
    for (const ImportedParticipant& participant : archive.participants)
        participants.insert(key(participant.id));
    Links links;
    for (const ImportedMessage& message : archive.messages) {
        links.knownSenders += participants.contains(key(message.senderID)) ? 1 : 0;
        // Counts the ids the parsed message still holds, so the stored link count must equal
        // whatever the parser kept, duplicates included.
        links.attachmentLinks += message.attachmentIDs.size();
        links.replies += message.replyToMessageID ? 1 : 0;
        for (const ImportedReaction& reaction : message.reactions)
            links.reactionSenders += reaction.senderID && participants.contains(key(*reaction.senderID)) ? 1 : 0;
    }
    return links;
}

// Every archive that validation accepts must also be stored, with every reference it resolved still linked.
void expectStoredWhole(const ParsedArchivePayload& payload)
{
    // The database lives inside a temporary folder that is removed when this function returns.
    QTemporaryDir folder;
    ArchiveStoreCore store(folder.filePath(QStringLiteral("Morrowlark")));
    // A refusal is recorded as a failure and ends the check, since the counts below would then
    // mean nothing.
    try {
        store.importArchive(payload);
    } catch (const MorrowlarkError& error) {
        ADD_FAILURE() << "the store refused an accepted archive: " << error.errorDescription().toStdString();
        return;
    }
    // Each query yields one count row; -1 stands for a query that yields no row and can never
    // equal a real count.
    const auto count = [&store](const char* sql) {
        SQLiteStatement statement(store.database(), QString::fromLatin1(sql));
        return statement.step() ? statement.int64(0) : -1;
    };
    // Same order as the Links members: senders that join to a participant, attachment links,
    // replies, and reactions that have a sender.
    const Links stored{count("SELECT COUNT(*) FROM messages m JOIN participants p ON p.id = m.sender_id;"),
                       count("SELECT COUNT(*) FROM message_attachments;"),
                       count("SELECT COUNT(*) FROM messages WHERE reply_to_message_id IS NOT NULL;"),
                       count("SELECT COUNT(*) FROM message_reactions WHERE sender_id IS NOT NULL;")};
    EXPECT_EQ(stored, declaredLinks(payload.archive));
    // Also requires exactly one stored row per parsed message, so none are dropped or merged.
    EXPECT_EQ(count("SELECT COUNT(*) FROM messages;"), payload.archive.messages.size());
}

TEST(ArchiveDocumentTest, EachDocumentGivesItsResult)
{
    for (const Case& testCase : documentCases()) {
        // Names the case in every failure raised during this iteration.
        SCOPED_TRACE(testCase.name);
        // Each case's JSON is also handed to TestSupport::writeFuzzSeed under the case name.
        TestSupport::writeFuzzSeed(QStringLiteral("fuzz_archive_json"), QString::fromLatin1(testCase.name),
                                   testCase.json);
        // Stays empty when parse throws, so only documents that read go on to the store check.
        std::optional<ParsedArchivePayload> payload;
        const Outcome outcome =
            outcomeOf([&] { payload = ArchiveParser::parse(testCase.json, QStringLiteral("a.json")); });
        // Both the kind and the whole text must match, so any change to a message's wording breaks
        // its case.
        EXPECT_EQ(outcome.kind, QString::fromLatin1(testCase.kind));
        EXPECT_EQ(outcome.text, testCase.text);
        if (payload)
            expectStoredWhole(*payload);
    }
}

TEST(ArchiveDocumentTest, FullDocumentReadsEveryField)
{
    // Ids, titles, names and enum texts carry stray spaces and mixed case; m2's timestamp has an
    // offset, m0 and m1 share one instant, and one reaction has an empty emoji.
    const QByteArray json = R"({
      "thread_id": " t1 ", "thread_title": " Trip to Lisbon ", "schema": 2,
      "participants": [{"id": "p2", "display_name": "bob"}, {"id": " p1", "display_name": " Alice "}],
      "attachments": [
        {"id": "a2", "type": "VIDEO", "filename": "b.mov"},
        {"id": "a1", "type": " Image ", "filename": "A.jpg", "local_path": " /tmp/A.jpg ", "mime_type": "",
         "thumbnail": null, "url": " https://example.com/a "}
      ],
      "messages": [
        {"id": "m2", "sender_id": "p2", "sender_display_name": "  ", "is_outgoing": true, "body_text": " Later ",
         "timestamp": "2024-03-05T16:07:09+02:00", "service": " sms ", "attachment_ids": ["a2", "a1"],
         "reply_to_message_id": " m1 ",
         "reactions": [{"emoji": " ❤️ ", "sender_id": " p1 ", "sender_display_name": "", "type": "love"},
                       {"emoji": ""}],
         "metadata": {"z": 1.0, "a": [1, "two", null, {"flag": true}], "n": {"deep": {"deeper": -0.5}}}},
        {"id": "m1", "sender_id": "p1 ", "is_outgoing": false, "body_text": "Hello",
         "timestamp": "2024-03-05T14:07:09.123Z", "service": "Carrier Pigeon", "attachment_ids": [],
         "metadata": {}},
        {"id": "m0", "sender_id": "p1", "is_outgoing": false, "body_text": "Same time",
         "timestamp": "2024-03-05T14:07:09.123Z", "service": "iMessage", "attachment_ids": []}
      ]
    })";
    const ParsedArchivePayload payload = ArchiveParser::parse(json, QStringLiteral("Trip.json"));
    const ImportedConversationArchive& archive = payload.archive;
    // The raw bytes are kept exactly as given.
    EXPECT_EQ(payload.rawData, json);
    EXPECT_EQ(payload.sourceKind, ImportSourceKind::jsonArchive);
    EXPECT_EQ(archive.id, QStringLiteral("t1"));
    EXPECT_EQ(archive.title, QStringLiteral("Trip to Lisbon"));
    EXPECT_EQ(archive.sourceFilename, QStringLiteral("Trip.json"));
    // Participants come back trimmed and ordered p1 then p2, although the document lists p2 first.
    EXPECT_EQ(archive.participants, (QList<ImportedParticipant>{{QStringLiteral("p1"), QStringLiteral("Alice")},
                                                                {QStringLiteral("p2"), QStringLiteral("bob")}}));
    // Attachments come back a1 before a2; the type text matches despite spaces and case, an empty
    // mime_type and a null thumbnail become nullopt, and the path and url are trimmed.
    EXPECT_EQ(archive.attachments,
              (QList<ImportedAttachment>{{QStringLiteral("a1"), AttachmentKind::image, QStringLiteral("A.jpg"),
                                          QStringLiteral("/tmp/A.jpg"), std::nullopt, std::nullopt,
                                          QStringLiteral("https://example.com/a")},
                                         {QStringLiteral("a2"), AttachmentKind::video, QStringLiteral("b.mov"),
                                          std::nullopt, std::nullopt, std::nullopt, std::nullopt}}));
    // ASSERT ends the test here, so the indexing below cannot run past the end.
    ASSERT_EQ(archive.messages.size(), 3);
    // m2 is the earliest once its offset is applied; m0 and m1 share a time and sort by id.
    const ImportedMessage& m2 = archive.messages[0];
    const ImportedMessage& m0 = archive.messages[1];
    // m2 at 16:07:09+02:00 is 14:07:09.000Z, 123 ms before the other two; m0 and m1 then tie at
    // 14:07:09.123Z, and "m0" sorts before "m1".
    const ImportedMessage& m1 = archive.messages[2];
    EXPECT_EQ(m0.id, QStringLiteral("m0"));
    EXPECT_EQ(m1.id, QStringLiteral("m1"));
    EXPECT_EQ(m1.senderID, QStringLiteral("p1"));
    // A missing sender_display_name is filled with the participant's trimmed name.
    EXPECT_EQ(m1.senderDisplayName, QStringLiteral("Alice"));
    EXPECT_EQ(m1.timestamp, TestSupport::instant(QStringLiteral("2024-03-05T14:07:09.123Z")));
    // Unrecognised service text maps to unknown instead of failing.
    EXPECT_EQ(m1.service, ServiceKind::unknown);
    // An empty metadata object is kept as {}, while absent metadata stays nullopt.
    EXPECT_EQ(m1.metadataJSON, QStringLiteral("{}"));
    EXPECT_EQ(m0.metadataJSON, std::nullopt);
    EXPECT_EQ(m2.id, QStringLiteral("m2"));
    // The blank display name "  " is replaced by the participant's name.
    EXPECT_EQ(m2.senderDisplayName, QStringLiteral("bob"));
    EXPECT_TRUE(m2.isOutgoing);
    // Body text keeps its surrounding spaces, unlike ids and titles.
    EXPECT_EQ(m2.bodyText, QStringLiteral(" Later "));
    EXPECT_EQ(m2.timestamp, TestSupport::instant(QStringLiteral("2024-03-05T14:07:09Z")));
    EXPECT_EQ(m2.service, ServiceKind::sms);
    EXPECT_EQ(m2.attachmentIDs, (QList<QString>{QStringLiteral("a2"), QStringLiteral("a1")}));
    EXPECT_EQ(m2.replyToMessageID, QStringLiteral("m1"));
    // Only the reaction with an emoji survives: its sender is trimmed to p1, the empty
    // sender_display_name becomes nullopt and the emoji is trimmed.
    EXPECT_EQ(m2.reactions, (QList<ImportedReaction>{{QStringLiteral("p1"), std::nullopt, QString::fromUtf8("❤️"),
                                                      QStringLiteral("love")}}));
    // Metadata is re-serialised compactly with keys sorted at every level, and 1.0 is written as
    // 1.
    EXPECT_EQ(m2.metadataJSON,
              QStringLiteral(R"({"a":[1,"two",null,{"flag":true}],"n":{"deep":{"deeper":-0.5}},"z":1})"));
    // The dropped empty-emoji reaction is reported as a warning, not an error.
    EXPECT_EQ(
        archive.warnings,
        (QList<QString>{QStringLiteral("Message `m2` contained a reaction with an empty emoji and it was ignored.")}));
}

TEST(ArchiveDocumentTest, DeepNestingAndOversizeAreDecodingErrors)
{
    // 100,000 brackets nested inside one member, far beyond the limit quoted in the error.
    const QByteArray deep = "{\"metadata\": " + QByteArray(100000, '[') + QByteArray(100000, ']') + "}";
    const Outcome outcome = outcomeOf([&] { ArchiveParser::parse(deep, std::nullopt); });
    EXPECT_EQ(outcome.kind, QStringLiteral("invalidJSON"));
    EXPECT_TRUE(outcome.text.contains(QStringLiteral("nesting deeper than 515 levels"))) << outcome.text.toStdString();

    try {
        // The input is 5 bytes, one over the limit of 4 given as the second argument, so the
        // reader must throw.
        ConversationArchiveReader::decode("{}   ", 4);
        FAIL() << "an oversized document was read";
    } catch (const JSONValueDecodingError& error) {
        EXPECT_EQ(error.errorDescription(), QStringLiteral("The document is larger than the limit of 4 bytes."));
    }
}

} // namespace

TEST(ArchiveDocumentTest, TimestampsAreWrittenAsQtWritesThem)
{
    // Milliseconds in one day: 86,400 s times 1,000.
    const qint64 day = 86'400'000;
    // Around the epoch, before it, leap days, century rules and the ends of the four-digit years.
    const QList<qint64> instants{0,
                                 1,
                                 -1,
                                 -day,
                                 951'782'400'000 - 1,
                                 951'782'400'000,
                                 1'709'647'629'123,
                                 4'107'542'399'999,
                                 -30'610'224'000'000,
                                 -30'610'224'000'001,
                                 253'402'300'799'999,
                                 253'402'300'800'000,
                                 -62'135'596'800'000,
                                 -70'000'000'000'000};
    // Each instant is written both from a UTC value and from a +05:30 zone (3600 × 5 + 1800 =
    // 19,800 s); both must match Qt's UTC ISO text with milliseconds.
    for (const qint64 msecs : instants) {
        for (const QDateTime& instant : {QDateTime::fromMSecsSinceEpoch(msecs, QTimeZone::utc()),
                                         QDateTime::fromMSecsSinceEpoch(msecs, QTimeZone(3600 * 5 + 1800))})
            EXPECT_EQ(ArchiveMessageDTO::isoMilliseconds(instant), instant.toUTC().toString(Qt::ISODateWithMs))
                << msecs;
    }
    // An invalid QDateTime must give the same text Qt gives for it.
    EXPECT_EQ(ArchiveMessageDTO::isoMilliseconds(QDateTime()), QDateTime().toString(Qt::ISODateWithMs));
}
