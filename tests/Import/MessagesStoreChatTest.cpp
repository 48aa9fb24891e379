/*
 * Checks how the Messages store importer turns chats in SQLite fixture folders, each built from
 * named SQL scripts, into ImportedConversationArchive values. The fixture's load builds a fresh
 * folder per call, imports one chat by ID with contact lookup off, checks the payload's source
 * kind and raw data, and hands back the archive. Other tests call the importer's static helpers
 * directly from tables of inputs and expected results: path resolution, attachment kind inference,
 * archive IDs and metadata JSON. The small lookup helpers search archive lists in order and return
 * null when nothing matches, so tests assert non-null before dereferencing.
 */
#include "MessagesStoreTestCase.h"

#include "Database/SQLiteDatabaseError.h"
#include "Import/MessagesStoreImporter.h"
#include "Platform/ContactsAuthorization.h"
#include "Utilities/StableHash.h"

#include <QDir>
#include <QFile>
#include <QSettings>
#include <QTimeZone>

namespace {

// Timestamps are seconds counted from 2001-01-01 00:00 UTC; for example, 700000300 becomes that
// instant plus 700000300 seconds, still in UTC, so it compares equal to what the importer reports.
QDateTime messagesInstant(qint64 secondsSince2001)
{
    return QDateTime(QDate(2001, 1, 1), QTime(0, 0), QTimeZone::utc()).addSecs(secondsSince2001);
}

// Returns a pointer into archive.messages, valid only while that archive lives unchanged; the
// first match wins if IDs repeat.
const ImportedMessage* findMessage(const ImportedConversationArchive& archive, const QString& id)
{
    for (const ImportedMessage& message : archive.messages) {
        if (message.id == id)
            return &message;
    }
    return nullptr;
}

// Same linear search over archive.attachments, returning null when no attachment has the ID.
const ImportedAttachment* findAttachment(const ImportedConversationArchive& archive, const QString& id)
{
    for (const ImportedAttachment& attachment : archive.attachments) {
        if (attachment.id == id)
            return &attachment;
    }
    return nullptr;
}

// Keeps archive order, so comparing these lists checks the importer's message ordering as well as
// membership.
QList<QString> messageIDs(const ImportedConversationArchive& archive)
{
    QList<QString> ids;
    for (const ImportedMessage& message : archive.messages)
        ids.append(message.id);
    return ids;
}

// The fixture remembers the last folder it built so tests can derive expected attachment paths
// from it.
class MessagesStoreChatTest : public MessagesStoreTestCase {
protected:
    // Defaults to the current-schema script; other tests pass older or special scripts to exercise
    // other layouts.
    ImportedConversationArchive load(qint64 chatID, const QStringList& scripts = {QStringLiteral("current.sql")})
    {
        // Pre-incrementing the counter gives each call its own folder (Messages-1, Messages-2,
        // ...), so two loads in one test never share a database.
        m_folder = makeMessagesFolder(homeFolder() + QStringLiteral("/Messages-%1").arg(++m_loads), scripts);
        // The last argument is false here, so no contact names are used; only the contacts test
        // passes true, after granting consent.
        const ParsedArchivePayload payload = MessagesStoreImporter().importChat(chatID, m_folder, false);
        // Every import through load must report the beta Messages source and carry a non-empty raw
        // payload.
        EXPECT_EQ(payload.sourceKind, ImportSourceKind::messagesMacBeta);
        EXPECT_FALSE(payload.rawData.isEmpty());
        return payload.archive;
    }

    // Overwritten by each load or makeMessagesFolder call; it always names the most recently built
    // folder.
    QString m_folder;
    // Shared by load and the GUID test so folder names stay unique within one test.
    int m_loads = 0;
};

TEST_F(MessagesStoreChatTest, BuildsEveryMessageOfAChat)
{
    // Taken before the import so the undated row, which the importer stamps while importing, can
    // be checked as no earlier than this.
    const QDateTime before = QDateTime::currentDateTimeUtc();
    const ImportedConversationArchive archive = load(2);

    // The archive ID is "messages-mac-", the chat ID, a hyphen, then the first eight hex digits of
    // the participant handle's hash.
    EXPECT_EQ(archive.id,
              QStringLiteral("messages-mac-2-") + StableHash::fnv1a64Hex(QStringLiteral("+15551234567")).left(8));
    EXPECT_EQ(archive.title, QStringLiteral("+15551234567"));
    // The plus sign of the handle does not appear in the generated JSON filename.
    EXPECT_EQ(archive.sourceFilename, QStringLiteral("messages-mac-15551234567.json"));
    EXPECT_EQ(archive.warnings, MessagesStoreImporter::archiveWarnings());
    // The other party is listed first and the local user "you" last, with fixed ID and name.
    EXPECT_EQ(archive.participants,
              (QList<ImportedParticipant>{{QStringLiteral("participant-15551234567"), QStringLiteral("+15551234567")},
                                          {QStringLiteral("you"), QStringLiteral("You")}}));
    // Blank rows (12) and a blank archived body (17) are skipped; the undated row (15) sorts last.
    EXPECT_EQ(messageIDs(archive),
              (QList<QString>{QStringLiteral("GUID-WITH-COLONS"), QStringLiteral("G2-0011"), QStringLiteral("G2-0013"),
                              QStringLiteral("G2-0014"), QStringLiteral("G2-0016"), QStringLiteral("G2/0018"),
                              QStringLiteral("G2-0015")}));

    // The message ID swaps the GUID's colons for hyphens, while the metadata below keeps the raw
    // GUID with colons.
    const ImportedMessage* archived = findMessage(archive, QStringLiteral("GUID-WITH-COLONS"));
    ASSERT_NE(archived, nullptr);
    EXPECT_EQ(archived->bodyText, QStringLiteral("Hello from the archive"));
    EXPECT_EQ(archived->senderID, QStringLiteral("participant-15551234567"));
    EXPECT_EQ(archived->senderDisplayName, QStringLiteral("+15551234567"));
    EXPECT_FALSE(archived->isOutgoing);
    // Stored seconds since 2001 are converted directly; 700000300 maps to
    // messagesInstant(700000300).
    EXPECT_EQ(archived->timestamp, messagesInstant(700000300));
    EXPECT_EQ(archived->service, ServiceKind::iMessage);
    // Attachment IDs take the form "messages-attachment-N" and are listed per message.
    EXPECT_EQ(archived->attachmentIDs, QList<QString>{QStringLiteral("messages-attachment-7")});
    EXPECT_EQ(archived->replyToMessageID, std::nullopt);
    EXPECT_EQ(archived->metadataJSON,
              QStringLiteral("{\"import_source\":\"messages_mac_beta\",\"messages_guid\":\"GUID:WITH:COLONS\","
                             "\"messages_rowid\":10,\"sender_handle\":\"+15551234567\"}"));

    // An outgoing row is attributed to the fixed "you" participant rather than to the chat's
    // handle.
    const ImportedMessage* outgoing = findMessage(archive, QStringLiteral("G2-0011"));
    ASSERT_NE(outgoing, nullptr);
    EXPECT_TRUE(outgoing->isOutgoing);
    EXPECT_EQ(outgoing->senderID, QStringLiteral("you"));
    EXPECT_EQ(outgoing->senderDisplayName, QStringLiteral("You"));
    EXPECT_EQ(outgoing->service, ServiceKind::sms);
    EXPECT_EQ(outgoing->replyToMessageID, std::nullopt) << "a tapback's associated guid names no message";
    // Even outgoing rows carry the chat's handle in their metadata.
    EXPECT_TRUE(outgoing->metadataJSON->contains(QStringLiteral("\"sender_handle\":\"+15551234567\"")));

    // Remaining rows checked by table: G2-0014 stays with an empty body and an unknown service,
    // and the row with the odd direction value is still treated as received.
    const struct {
        const char* id;
        const char* body;
        ServiceKind service;
        bool outgoing;
    } rows[] = {
        {"G2-0013", "Keyed body", ServiceKind::iMessage, false},
        {"G2-0014", "", ServiceKind::unknown, false},
        {"G2-0015", "Undated", ServiceKind::iMessage, false},
        {"G2-0016", "Odd direction", ServiceKind::sms, false},
        {"G2/0018", "Slash \"quoted\" guid", ServiceKind::iMessage, false},
    };
    // ASSERT_NE stops the test when a row is absent; the streamed ID names the failing row.
    for (const auto& row : rows) {
        const ImportedMessage* message = findMessage(archive, QString::fromUtf8(row.id));
        ASSERT_NE(message, nullptr) << row.id;
        EXPECT_EQ(message->bodyText, QString::fromUtf8(row.body)) << row.id;
        EXPECT_EQ(message->service, row.service) << row.id;
        EXPECT_EQ(message->isOutgoing, row.outgoing) << row.id;
    }
    // G2-0015 has no stored date, so its timestamp must come from import time, at or after the
    // instant captured before loading.
    EXPECT_GE(findMessage(archive, QStringLiteral("G2-0015"))->timestamp, before);
    // An empty-bodied message keeps both of its attachments, in this order.
    EXPECT_EQ(findMessage(archive, QStringLiteral("G2-0014"))->attachmentIDs,
              (QList<QString>{QStringLiteral("messages-attachment-2"), QStringLiteral("messages-attachment-3")}));
    // The slash in the GUID stays in the message ID but is written as \/ inside the metadata JSON.
    EXPECT_EQ(findMessage(archive, QStringLiteral("G2/0018"))->metadataJSON,
              QStringLiteral("{\"import_source\":\"messages_mac_beta\",\"messages_guid\":\"G2\\/0018\","
                             "\"messages_rowid\":18,\"sender_handle\":\"+15551234567\"}"));
}

TEST_F(MessagesStoreChatTest, ResolvesAttachmentPathsAndKinds)
{
    const ImportedConversationArchive archive = load(2);
    // Expected paths are built from the cleaned folder path, the form in which the importer
    // reports local paths.
    const QString folder = QDir::cleanPath(m_folder);

    QList<QString> names;
    for (const ImportedAttachment& attachment : archive.attachments)
        names.append(attachment.filename);
    // Attachments come out ordered by filename, not by attachment ID: "Attachment 6" precedes
    // "photo.HEIC", which belongs to attachment 2.
    EXPECT_EQ(names,
              (QList<QString>{QStringLiteral("Attachment 6"), QStringLiteral("clip.mov"), QStringLiteral("notes.pdf"),
                              QStringLiteral("page"), QStringLiteral("photo.HEIC"), QStringLiteral("song.m4a")}));

    // Only attachments 2 and 5 resolve to files inside the folder; the link kind carries a URL
    // instead of a path.
    const struct {
        const char* id;
        AttachmentKind kind;
        std::optional<QString> localPath;
        std::optional<QString> url;
    } expected[] = {
        {"messages-attachment-2", AttachmentKind::image, folder + QStringLiteral("/Attachments/ab/photo.HEIC"),
         std::nullopt},
        {"messages-attachment-3", AttachmentKind::file, std::nullopt, std::nullopt},
        {"messages-attachment-4", AttachmentKind::video, std::nullopt, std::nullopt},
        {"messages-attachment-5", AttachmentKind::audio, folder + QStringLiteral("/Attachments/song.m4a"),
         std::nullopt},
        {"messages-attachment-6", AttachmentKind::file, std::nullopt, std::nullopt},
        {"messages-attachment-7", AttachmentKind::link, std::nullopt, QStringLiteral("https://example.com/page")},
    };
    for (const auto& row : expected) {
        const ImportedAttachment* attachment = findAttachment(archive, QString::fromUtf8(row.id));
        ASSERT_NE(attachment, nullptr) << row.id;
        EXPECT_EQ(attachment->type, row.kind) << row.id;
        EXPECT_EQ(attachment->localPath, row.localPath) << row.id;
        EXPECT_EQ(attachment->url, row.url) << row.id;
        // None of these fixture attachments produce a thumbnail.
        EXPECT_EQ(attachment->thumbnail, std::nullopt) << row.id;
    }
}

// Calls the resolver directly with stored paths against a folder; each result is either a cleaned
// path inside the folder or nothing.
TEST_F(MessagesStoreChatTest, AttachmentPathsFromTheDatabaseStayInsideTheMessagesFolder)
{
    const QString folder = homeFolder() + QStringLiteral("/Messages");
    // Builds the expected in-folder path, for example "Attachments/ab/c.jpg" becomes folder +
    // "/Attachments/ab/c.jpg".
    const auto inside = [&](const char* rest) {
        return std::optional<QString>(folder + QLatin1Char('/') + QString::fromUtf8(rest));
    };
    // An empty optional is the expected result for every path that leaves the folder or is not a
    // local file.
    const std::optional<QString> none;
    // Accepted forms are relative paths (cleaned of "." and doubled slashes), paths under
    // ~/Library/Messages or any absolute .../Library/Messages, and file URLs with percent escapes
    // decoded. Rejected are paths that climb out with "..", other home paths, sibling folders, the
    // folder itself, embedded or encoded NUL bytes, encoded slashes, file URLs with a host, other
    // URL schemes and blank text.
    const struct {
        QString stored;
        std::optional<QString> localPath;
    } cases[] = {
        {QStringLiteral("Attachments/ab/c.jpg"), inside("Attachments/ab/c.jpg")},
        {QStringLiteral("Attachments/./ab//c.jpg"), inside("Attachments/ab/c.jpg")},
        {QStringLiteral("~/Library/Messages/Attachments/ab/c.jpg"), inside("Attachments/ab/c.jpg")},
        {QStringLiteral("/Users/alex/Library/Messages/Attachments/ab/c.jpg"), inside("Attachments/ab/c.jpg")},
        {QStringLiteral("file:///Users/alex/Library/Messages/Attachments/ab/c%20d.jpg"),
         inside("Attachments/ab/c d.jpg")},
        {folder + QStringLiteral("/Attachments/c.jpg"), inside("Attachments/c.jpg")},
        {QStringLiteral("file://") + folder + QStringLiteral("/Attachments/c.jpg"), inside("Attachments/c.jpg")},
        {QStringLiteral("/../../etc/shadow"), none},
        {QStringLiteral("~/../../root/.ssh/id_ed25519"), none},
        {QStringLiteral("~/Documents/notes.pdf"), none},
        {QStringLiteral("Attachments/../../../etc/passwd"), none},
        {QStringLiteral("~/Library/Messages/../../../etc/passwd"), none},
        {QStringLiteral("/Users/alex/Library/Messages/../Mail/secret.eml"), none},
        {QStringLiteral("/Users/alex/Library/Mail/secret.eml"), none},
        {folder + QStringLiteral("-other/c.jpg"), none},
        {folder, none},
        {QStringLiteral("Attachments/ok") + QChar(u'\0') + QStringLiteral("/../../../../etc/passwd"), none},
        {QStringLiteral("file://") + folder + QStringLiteral("/a%00.jpg"), none},
        {QStringLiteral("file:///etc/passwd"), none},
        {QStringLiteral("file://host/share/x"), none},
        {QStringLiteral("file://") + folder + QStringLiteral("/..%2F..%2Fetc/passwd"), none},
        {QStringLiteral("http://example.com/x.jpg"), none},
        {QStringLiteral("https://example.com/page"), none},
        {QStringLiteral("data:image/png;base64,AAAA"), none},
        {QStringLiteral("   "), none},
    };
    // The stored string is streamed on failure so the failing case can be identified.
    for (const auto& row : cases) {
        EXPECT_EQ(MessagesStoreImporter::resolveAttachmentPath(row.stored, folder), row.localPath)
            << row.stored.toStdString();
    }
}

// Builds real files and symbolic links to check that the resolver follows links and rejects any
// whose real target lies outside the Messages folder.
TEST_F(MessagesStoreChatTest, AttachmentPathsAreRealPathsAndNoLinkLeadsOutOfTheMessagesFolder)
{
    const QString real = homeFolder() + QStringLiteral("/real/Messages");
    const QString outside = homeFolder() + QStringLiteral("/outside");
    ASSERT_TRUE(QDir().mkpath(real + QStringLiteral("/Attachments/ab")));
    ASSERT_TRUE(QDir().mkpath(outside + QStringLiteral("/keys")));
    // Succeeds only when the file opens and exactly one byte is written, so ASSERT_TRUE catches
    // setup failures.
    const auto write = [](const QString& path) {
        QFile file(path);
        return file.open(QIODevice::WriteOnly) && file.write("x") == 1;
    };
    ASSERT_TRUE(write(real + QStringLiteral("/Attachments/ab/photo.jpg")));
    ASSERT_TRUE(write(outside + QStringLiteral("/shadow")));
    ASSERT_TRUE(write(outside + QStringLiteral("/keys/id_ed25519")));
    const QString attachments = real + QStringLiteral("/Attachments");
    // A link inside Attachments pointing to a file outside the folder; its stored path must
    // resolve to nothing.
    ASSERT_TRUE(QFile::link(outside + QStringLiteral("/shadow"), attachments + QStringLiteral("/ab/shadow.jpg")));
    // A directory link leading outside, so even a name beneath it that does not exist is rejected.
    ASSERT_TRUE(QFile::link(outside + QStringLiteral("/keys"), attachments + QStringLiteral("/keys")));
    // A link to a file inside the folder; it resolves to the real photo path, not to the link's
    // own path.
    ASSERT_TRUE(QFile::link(attachments + QStringLiteral("/ab/photo.jpg"), attachments + QStringLiteral("/alias.jpg")));
    // A relative target, resolved against the link's own directory, so "relative/photo.jpg"
    // reaches ab/photo.jpg.
    ASSERT_TRUE(QFile::link(QStringLiteral("ab"), attachments + QStringLiteral("/relative")));
    // The target does not exist, so the link cannot be followed and resolves to nothing.
    ASSERT_TRUE(QFile::link(attachments + QStringLiteral("/nowhere"), attachments + QStringLiteral("/dangling.jpg")));
    // The link points at itself, so resolution cannot end and must give nothing.
    ASSERT_TRUE(QFile::link(attachments + QStringLiteral("/loop.jpg"), attachments + QStringLiteral("/loop.jpg")));
    // The chosen folder itself is reached through a link.
    const QString chosen = homeFolder() + QStringLiteral("/chosen");
    // The folder handed to the resolver is itself a link; results must still be paths under the
    // real folder.
    ASSERT_TRUE(QFile::link(real, chosen));

    const std::optional<QString> none;
    // Every accepted case expects this real path, whichever of the two folder spellings was
    // passed.
    const std::optional<QString> photo = attachments + QStringLiteral("/ab/photo.jpg");
    const struct {
        const char* stored;
        std::optional<QString> localPath;
    } cases[] = {
        {"Attachments/ab/photo.jpg", photo},
        {"~/Library/Messages/Attachments/ab/photo.jpg", photo},
        {"Attachments/alias.jpg", photo},
        {"Attachments/relative/photo.jpg", photo},
        {"Attachments/ab/not-downloaded.jpg", attachments + QStringLiteral("/ab/not-downloaded.jpg")},
        {"Attachments/ab/shadow.jpg", none},
        {"Attachments/keys/id_ed25519", none},
        {"Attachments/keys/not-there", none},
        {"Attachments/dangling.jpg", none},
        {"Attachments/loop.jpg", none},
    };
    for (const auto& row : cases) {
        // Each stored path is tried against both the linked and the real folder and must give the
        // same result.
        for (const QString& folder : {chosen, real}) {
            EXPECT_EQ(MessagesStoreImporter::resolveAttachmentPath(QString::fromUtf8(row.stored), folder),
                      row.localPath)
                << row.stored << " in " << folder.toStdString();
        }
    }
    // A stored path may also name the folder's real location.
    EXPECT_EQ(MessagesStoreImporter::resolveAttachmentPath(photo, chosen), photo);
}

TEST_F(MessagesStoreChatTest, HostileAttachmentNamesGiveNoLocalPathAndOnlyALastComponentAsName)
{
    // The hostile fixture's single chat has attachments whose stored names try to reach places
    // outside the folder.
    const ImportedConversationArchive archive = load(1, {QStringLiteral("hostile-attachments.sql")});
    const QString folder = QDir::cleanPath(m_folder);
    // Each filename keeps only the last path component; only attachments 7 and 8 point inside the
    // folder and get local paths.
    const struct {
        const char* id;
        const char* filename;
        std::optional<QString> localPath;
    } expected[] = {
        {"messages-attachment-1", "shadow", std::nullopt},
        {"messages-attachment-2", "id_ed25519", std::nullopt},
        {"messages-attachment-3", "passwd", std::nullopt},
        {"messages-attachment-4", "x.jpg", std::nullopt},
        {"messages-attachment-5", "x.jpg", std::nullopt},
        {"messages-attachment-6", "passwd", std::nullopt},
        {"messages-attachment-7", "IMG_7.jpeg", folder + QStringLiteral("/Attachments/0a/IMG_7.jpeg")},
        {"messages-attachment-8", "IMG_8.jpeg", folder + QStringLiteral("/Attachments/0b/IMG_8.jpeg")},
        {"messages-attachment-9", "secret.eml", std::nullopt},
    };
    // An exact count, so the importer neither drops nor duplicates any of the nine rows.
    ASSERT_EQ(archive.attachments.size(), std::size(expected));
    for (const auto& row : expected) {
        const ImportedAttachment* attachment = findAttachment(archive, QString::fromUtf8(row.id));
        ASSERT_NE(attachment, nullptr) << row.id;
        EXPECT_EQ(attachment->filename, QString::fromUtf8(row.filename)) << row.id;
        EXPECT_EQ(attachment->localPath, row.localPath) << row.id;
    }
    // Having no local path does not block kind inference: attachment 4 is still an image, judged
    // from its name.
    EXPECT_EQ(findAttachment(archive, QStringLiteral("messages-attachment-4"))->type, AttachmentKind::image);
}

TEST_F(MessagesStoreChatTest, HandlesThatCollideStayApart)
{
    // The overload without a folder argument chooses its own location; m_folder keeps it for the
    // candidate load.
    m_folder = makeMessagesFolder({QStringLiteral("colliding-handles.sql")});
    // Contacts off, so candidate participant names are raw handles.
    const QList<MessagesChatCandidate> candidates = MessagesStoreImporter().loadChatCandidates(m_folder, false);
    ASSERT_EQ(candidates.size(), 1);
    QList<QString> names = candidates[0].participantNames;
    // Sorted because only membership, not order, is being checked.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (QList<QString>{QStringLiteral("a.b@x.org"), QStringLiteral("e@example.com"),
                                     QStringLiteral("jo,smith@example.com"), QStringLiteral("é@example.com")}))
        << "a handle holding a comma stays whole";

    const ImportedConversationArchive archive = load(1, {QStringLiteral("colliding-handles.sql")});
    // Builds the disambiguated sender ID: the plain ID, a hyphen, and the first eight hex digits
    // of the colliding handle's hash.
    const auto suffixed = [](const QString& id, const QString& handle) {
        return id + QLatin1Char('-') + StableHash::fnv1a64Hex(handle).left(8);
    };
    const struct {
        const char* messageID;
        QString senderID;
    } senders[] = {
        {"C-1", QStringLiteral("participant-e-example-com")},
        {"C-2", suffixed(QStringLiteral("participant-e-example-com"), QStringLiteral("é@example.com"))},
        {"C-3", QStringLiteral("participant-a-b-x-org")},
        {"C-4", suffixed(QStringLiteral("participant-a-b-x-org"), QStringLiteral("a-b@x.org"))},
        {"C-5", QStringLiteral("participant-jo-smith-example-com")},
    };
    QSet<QString> participantIDs;
    for (const ImportedParticipant& participant : archive.participants)
        participantIDs.insert(participant.id);
    // Five distinct handles plus the local user make six participant IDs; any merging of colliding
    // handles would lower the count.
    EXPECT_EQ(participantIDs.size(), 6) << "five people and you";
    for (const auto& row : senders) {
        const ImportedMessage* message = findMessage(archive, QString::fromUtf8(row.messageID));
        ASSERT_NE(message, nullptr) << row.messageID;
        EXPECT_EQ(message->senderID, row.senderID) << row.messageID;
        // Every suffixed sender ID must also appear among the archive's participants, so messages
        // never name an unlisted participant.
        EXPECT_TRUE(participantIDs.contains(row.senderID)) << row.messageID;
    }
    // A reply resolves to the target's message ID, and C-6's reply resolves to none.
    EXPECT_EQ(findMessage(archive, QStringLiteral("C-4"))->replyToMessageID, QStringLiteral("C-3"));
    EXPECT_EQ(findMessage(archive, QStringLiteral("C-6"))->replyToMessageID, std::nullopt);
}

TEST_F(MessagesStoreChatTest, PayloadNamesTheChatByItsGUIDOrItsIdentifier)
{
    // The payload names a chat by its GUID where the schema has one, otherwise by its identifier,
    // as the minimal and no-guid scripts show.
    const struct {
        const char* script;
        qint64 chatID;
        std::optional<QString> guid;
    } cases[] = {
        {"current.sql", 2, QStringLiteral("iMessage;-;+15551234567")},
        {"current.sql", 4, QStringLiteral("iMessage;-;nobody")},
        {"minimal.sql", 7, QStringLiteral("erin@example.com")},
        {"no-chat-guid.sql", 1, QStringLiteral("frank@example.com")},
    };
    for (const auto& row : cases) {
        // Shares the fixture counter with load so each case gets its own folder.
        const QString folder = makeMessagesFolder(homeFolder() + QStringLiteral("/guid-%1").arg(++m_loads),
                                                  {QString::fromUtf8(row.script)});
        const ParsedArchivePayload payload = MessagesStoreImporter().importChat(row.chatID, folder, false);
        EXPECT_EQ(payload.sourceChatGUID, row.guid) << row.script << " " << row.chatID;
    }
}

// Calls the kind inference directly with optional path, filename, MIME type and type identifier.
TEST_F(MessagesStoreChatTest, InfersAttachmentKinds)
{
    const auto none = std::optional<QString>();
    // The rows show the order of precedence. A recognised lowercase MIME prefix wins even over a
    // .pdf path; text/html gives link. A generic MIME falls through to the type identifier, and
    // the type identifier falls through to the extension, whose case is ignored (.PNG, .HEIC). A
    // mixed-case MIME such as "Image/PNG" is not recognised, so "b.bin" becomes a file. A name
    // with no extension, such as "Attachment 3", is a file.
    const struct {
        std::optional<QString> path;
        QString filename;
        std::optional<QString> mime;
        std::optional<QString> uti;
        AttachmentKind kind;
    } cases[] = {
        {QStringLiteral("/a/b.pdf"), QStringLiteral("b.pdf"), QStringLiteral("image/png"), none, AttachmentKind::image},
        {none, QStringLiteral("x"), QStringLiteral("video/mp4"), none, AttachmentKind::video},
        {none, QStringLiteral("x"), QStringLiteral("audio/aac"), none, AttachmentKind::audio},
        {none, QStringLiteral("x"), QStringLiteral("text/html"), none, AttachmentKind::link},
        {none, QStringLiteral("x"), QStringLiteral("application/octet-stream"),
         QStringLiteral("com.apple.quicktime-movie"), AttachmentKind::video},
        {QStringLiteral("/a/b.bin"), QStringLiteral("b.bin"), QStringLiteral("Image/PNG"), none, AttachmentKind::file},
        {QStringLiteral("/a/b.PNG"), QStringLiteral("b.PNG"), QStringLiteral("Image/PNG"), none, AttachmentKind::image},
        {none, QStringLiteral("x"), none, QStringLiteral("public.url"), AttachmentKind::link},
        {none, QStringLiteral("x"), none, QStringLiteral("public.audio"), AttachmentKind::audio},
        {QStringLiteral("/a/IMG.HEIC"), QStringLiteral("IMG.HEIC"), none, none, AttachmentKind::image},
        {QStringLiteral("/a/doc.pdf"), QStringLiteral("doc.pdf"), none, none, AttachmentKind::file},
        {none, QStringLiteral("voice.m4a"), none, none, AttachmentKind::audio},
        {none, QStringLiteral("place.webloc"), none, none, AttachmentKind::link},
        {none, QStringLiteral("Attachment 3"), none, none, AttachmentKind::file},
    };
    for (const auto& row : cases) {
        EXPECT_EQ(MessagesStoreImporter::inferAttachmentKind(row.path, row.filename, row.mime, row.uti), row.kind)
            << row.filename.toStdString() << " " << row.mime.value_or(QString()).toStdString();
    }
}

TEST_F(MessagesStoreChatTest, AttachmentLinkedToTwoMessagesIsListedOnceForTheChat)
{
    // Chat 1 of the current script links one attachment row to two messages.
    const ImportedConversationArchive archive = load(1);
    // The archive lists the shared attachment only once, while each linking message still refers
    // to it.
    EXPECT_EQ(archive.attachments.size(), 1);
    EXPECT_EQ(findMessage(archive, QStringLiteral("G1-0004"))->attachmentIDs,
              QList<QString>{QStringLiteral("messages-attachment-1")});
    // A message with no text but an attachment is kept, with an empty body.
    const ImportedMessage* attachmentOnly = findMessage(archive, QStringLiteral("G1-0005"));
    ASSERT_NE(attachmentOnly, nullptr);
    EXPECT_EQ(attachmentOnly->bodyText, QString());
    EXPECT_EQ(attachmentOnly->attachmentIDs, QList<QString>{QStringLiteral("messages-attachment-1")});
    EXPECT_EQ(archive.attachments[0].localPath,
              QDir::cleanPath(m_folder) + QStringLiteral("/Attachments/01/IMG_0001.JPG"));
    // The sender_handle key is left out of metadata when the row has no handle.
    EXPECT_FALSE(
        findMessage(archive, QStringLiteral("G1-0002"))->metadataJSON->contains(QStringLiteral("sender_handle")));
    // Four participants are listed for this chat, the local user among them.
    EXPECT_EQ(archive.participants.size(), 4);
}

TEST_F(MessagesStoreChatTest, AttributesReceivedRowsWithoutAListedSender)
{
    const ImportedConversationArchive noHandles = load(3);
    ASSERT_EQ(noHandles.messages.size(), 2);
    for (const ImportedMessage& message : noHandles.messages) {
        EXPECT_EQ(message.senderID, QStringLiteral("participant-bob-example-com"));
        EXPECT_EQ(message.senderDisplayName, QStringLiteral("bob@example.com"));
    }
    // That sender becomes the archive's only participant besides the local user.
    EXPECT_EQ(noHandles.participants, (QList<ImportedParticipant>{{QStringLiteral("participant-bob-example-com"),
                                                                   QStringLiteral("bob@example.com")},
                                                                  {QStringLiteral("you"), QStringLiteral("You")}}));

    // In chat 6 a received row names a handle missing from the chat's listed handles; it still
    // gets its own participant, for three in all.
    const ImportedConversationArchive unlisted = load(6);
    const ImportedMessage* carol = findMessage(unlisted, QStringLiteral("G6-0024"));
    ASSERT_NE(carol, nullptr);
    EXPECT_EQ(carol->senderID, QStringLiteral("participant-carol-example-com"));
    EXPECT_EQ(carol->senderDisplayName, QStringLiteral("carol@example.com"));
    EXPECT_EQ(unlisted.participants.size(), 3);
    // G6-0025's body reads back as the text "Plain bytes".
    EXPECT_EQ(findMessage(unlisted, QStringLiteral("G6-0025"))->bodyText, QStringLiteral("Plain bytes"));
}

TEST_F(MessagesStoreChatTest, LoadsOldAndMinimalSchemas)
{
    // The old schema yields messages ordered OLD-1, message-2, OLD-3.
    const ImportedConversationArchive old = load(1, {QStringLiteral("old.sql")});
    EXPECT_EQ(messageIDs(old),
              (QList<QString>{QStringLiteral("OLD-1"), QStringLiteral("message-2"), QStringLiteral("OLD-3")}));
    // A row without a GUID gets "message-" plus its row ID, and that ID also stands in as the GUID
    // in metadata.
    const ImportedMessage* noGuid = findMessage(old, QStringLiteral("message-2"));
    EXPECT_EQ(noGuid->metadataJSON,
              QStringLiteral("{\"import_source\":\"messages_mac_beta\",\"messages_guid\":\"message-2\","
                             "\"messages_rowid\":2,\"sender_handle\":\"+447700900123\"}"));
    EXPECT_EQ(noGuid->timestamp, messagesInstant(400000060));
    const ImportedMessage* attachmentOnly = findMessage(old, QStringLiteral("OLD-3"));
    EXPECT_EQ(attachmentOnly->attachmentIDs, QList<QString>{QStringLiteral("messages-attachment-1")})
        << "linked twice, listed once";
    EXPECT_EQ(attachmentOnly->service, ServiceKind::iMessage) << "a missing service takes the chat's";
    EXPECT_EQ(old.attachments.size(), 1);
    EXPECT_EQ(old.attachments[0].type, AttachmentKind::link);
    EXPECT_EQ(old.attachments[0].filename, QStringLiteral("map.webloc"));
    EXPECT_EQ(old.id, QStringLiteral("messages-mac-1-") +
                          StableHash::fnv1a64Hex(QStringLiteral("+447700900123|dave@example.com")).left(8));

    // In the minimal schema, message IDs are bare row IDs, every service is unknown and there are
    // no attachments.
    const ImportedConversationArchive minimal = load(7, {QStringLiteral("minimal.sql")});
    EXPECT_EQ(messageIDs(minimal), (QList<QString>{QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("3")}));
    for (const ImportedMessage& message : minimal.messages) {
        EXPECT_EQ(message.service, ServiceKind::unknown);
        // Outgoing rows go to "you"; the rest go to the chat's only handle.
        EXPECT_EQ(message.senderID,
                  message.isOutgoing ? QStringLiteral("you") : QStringLiteral("participant-erin-example-com"));
    }
    EXPECT_TRUE(minimal.attachments.isEmpty());
}

TEST_F(MessagesStoreChatTest, ArchiveIDHashesNamesOrTitle)
{
    // Builds a candidate with chat ID 42 and the given title and names; the other fields are fixed
    // and unused by these checks.
    const auto candidate = [](QList<QString> names, QString title) {
        return MessagesChatCandidate{42, std::move(title), std::move(names), std::nullopt, std::nullopt, std::nullopt,
                                     1};
    };
    const auto prefix = [](const QString& text) {
        return QStringLiteral("messages-mac-42-") + StableHash::fnv1a64Hex(text).left(8);
    };
    // With no names, the title is hashed.
    EXPECT_EQ(MessagesStoreImporter::archiveID(candidate({}, QStringLiteral("Title"))),
              prefix(QStringLiteral("Title")));
    // A single blank name also falls back to the title, but two empty names are hashed as "|", not
    // as the title.
    EXPECT_EQ(MessagesStoreImporter::archiveID(candidate({QStringLiteral(" ")}, QStringLiteral("Title"))),
              prefix(QStringLiteral("Title")));
    EXPECT_EQ(MessagesStoreImporter::archiveID(
                  candidate({QStringLiteral("a"), QStringLiteral("b")}, QStringLiteral("Other"))),
              prefix(QStringLiteral("a|b")));
    EXPECT_EQ(MessagesStoreImporter::archiveID(candidate({QString(), QString()}, QStringLiteral("Title"))),
              prefix(QStringLiteral("|")));
}

TEST_F(MessagesStoreChatTest, MetadataJSONEscapesLikeTheSerialiser)
{
    // Keys appear in a fixed order; sender_handle is left out when the handle is absent.
    EXPECT_EQ(
        MessagesStoreImporter::messageMetadataJSON(42, QStringLiteral("G"), std::nullopt),
        QStringLiteral("{\"import_source\":\"messages_mac_beta\",\"messages_guid\":\"G\",\"messages_rowid\":42}"));
    EXPECT_EQ(
        MessagesStoreImporter::messageMetadataJSON(1, QStringLiteral("a\"b\\c/d\ne\u0001é"), QStringLiteral("  ")),
        QStringLiteral(u"{\"import_source\":\"messages_mac_beta\",\"messages_guid\":\"a\\\"b\\\\c\\/"
                       u"d\\ne\\u0001é\",\"messages_rowid\":1}"));
    // The handle is trimmed before writing and a negative row ID is written as is.
    EXPECT_EQ(MessagesStoreImporter::messageMetadataJSON(-3, QStringLiteral("x"), QStringLiteral(" h@x.org ")),
              QStringLiteral("{\"import_source\":\"messages_mac_beta\",\"messages_guid\":\"x\",\"messages_rowid\":-3,"
                             "\"sender_handle\":\"h@x.org\"}"));
}

} // namespace

namespace {

TEST_F(MessagesStoreChatTest, LabelsHandlesWithContactNamesWhenAllowed)
{
    // The contact card is placed under XDG_DATA_HOME/contacts, the directory this test expects the
    // contacts lookup to read.
    const QString contacts = QString::fromLocal8Bit(qgetenv("XDG_DATA_HOME")) + QStringLiteral("/contacts");
    QDir().mkpath(contacts);
    QFile card(contacts + QStringLiteral("/pat.vcf"));
    ASSERT_TRUE(card.open(QIODevice::WriteOnly));
    // The card's phone number, formatted as "(555) 123-4567", must still match the chat handle
    // +15551234567.
    card.write("BEGIN:VCARD\r\nVERSION:3.0\r\nUID:pat-doe\r\nFN:Pat Doe\r\nTEL:(555) 123-4567\r\nEND:VCARD\r\n");
    card.close();
    // Consent is recorded in QSettings; if the authorisation check does not then report
    // authorized, the test is skipped instead of failing.
    QSettings().setValue(ContactsAuthorization::consentSettingsKey(), true);
    if (ContactsAuthorization::authorizationStatus() != ContactsAuthorization::Status::authorized)
        GTEST_SKIP() << "the consent could not be kept in this process's settings";

    m_folder = makeMessagesFolder({QStringLiteral("current.sql")});
    const QList<MessagesChatCandidate> candidates = MessagesStoreImporter().loadChatCandidates(m_folder, true);
    const ParsedArchivePayload payload = MessagesStoreImporter().importChat(2, m_folder, true);
    // Consent is removed before any assertion so an early ASSERT return cannot leave it set for
    // later tests.
    QSettings().remove(ContactsAuthorization::consentSettingsKey());

    ASSERT_FALSE(candidates.isEmpty());
    // With consent, titles read "contact name (handle)" for both the candidate and the imported
    // archive.
    EXPECT_EQ(candidates[0].title, QStringLiteral("Pat Doe (+15551234567)"));
    EXPECT_EQ(payload.archive.title, QStringLiteral("Pat Doe (+15551234567)"));
    const ImportedMessage* received = findMessage(payload.archive, QStringLiteral("GUID-WITH-COLONS"));
    ASSERT_NE(received, nullptr);
    // A matched sender's ID is "contact-" plus the card's UID, and its display name is the bare
    // contact name.
    EXPECT_EQ(received->senderID, QStringLiteral("contact-pat-doe"));
    EXPECT_EQ(received->senderDisplayName, QStringLiteral("Pat Doe"));
    // The participant entry shows the name with the handle in parentheses, unlike the message's
    // sender name.
    EXPECT_TRUE(payload.archive.participants.contains(
        ImportedParticipant{QStringLiteral("contact-pat-doe"), QStringLiteral("Pat Doe (+15551234567)")}));
}

} // namespace
