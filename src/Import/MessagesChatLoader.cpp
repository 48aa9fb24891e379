#include "Import/MessagesChatLoader.h"

#include "Import/MessagesAttachmentResolver.h"
#include "Import/MessagesChatCandidateLister.h"
#include "Import/MessagesStoreImportError.h"
#include "Import/MessagesStoreText.h"
#include "Import/PreparedMessagesImportState.h"

#include "Database/MessageDuplicateKeyHelpers.h"
#include "Database/SQLiteDatabase.h"
#include "Database/SQLiteStatement.h"
#include "MLArchiveDecode/AttributedBodyDecoder.h"
#include "Models/MessageIDCollisions.h"
#include "Utilities/ImportPerformanceTimer.h"
#include "Utilities/MorrowlarkLog.h"
#include "Utilities/StableHash.h"
#include "Utilities/StringHelpers.h"

#include <QSet>
#include <algorithm>

namespace {

const QString ownerID = QStringLiteral("you");
const QString ownerName = QStringLiteral("You");

QString messagesQuery(const MessagesStoreSchema& schema)
{
    const QString message = QStringLiteral("message");
    const auto columnOr = [&](const QString& column, const QString& fallback) {
        return schema.hasColumn(message, column) ? QStringLiteral("message.") + column : fallback;
    };
    const bool joinsHandle =
        schema.hasColumn(message, QStringLiteral("handle_id")) && schema.hasTable(QStringLiteral("handle"));
    QString sql = QStringLiteral("SELECT message.ROWID, ") +
                  columnOr(QStringLiteral("guid"), QStringLiteral("CAST(message.ROWID AS TEXT)")) +
                  QStringLiteral(", ") + columnOr(QStringLiteral("text"), QStringLiteral("NULL")) +
                  QStringLiteral(", ") + columnOr(QStringLiteral("attributedBody"), QStringLiteral("NULL")) +
                  QStringLiteral(", message.date, message.is_from_me, ") +
                  columnOr(QStringLiteral("service"), QStringLiteral("NULL")) + QStringLiteral(", ") +
                  (joinsHandle ? schema.handleDisplayExpression() : QStringLiteral("NULL")) + QStringLiteral(", ") +
                  columnOr(QStringLiteral("associated_message_guid"), QStringLiteral("NULL")) +
                  QStringLiteral(" FROM chat_message_join cmj JOIN message ON message.ROWID = cmj.message_id");
    if (joinsHandle)
        sql += QStringLiteral(" LEFT JOIN handle ON handle.ROWID = message.handle_id");
    sql += QStringLiteral(" WHERE cmj.chat_id = ?1 ORDER BY message.date ASC, message.ROWID ASC;");
    return sql;
}

std::optional<QByteArray> blobColumn(const SQLiteStatement& statement, int column)
{
    const int size = sqlite3_column_bytes(statement.handle(), column);
    const void* bytes = sqlite3_column_blob(statement.handle(), column);
    if (!bytes || size <= 0)
        return std::nullopt;
    return QByteArray(static_cast<const char*>(bytes), size);
}

// The escaping of the platform's JSON serialiser: quote, backslash and slash escaped, control characters
// escaped, everything else written as is.
void appendJSONString(QString& out, const QString& text)
{
    out += QLatin1Char('"');
    for (const QChar character : text) {
        switch (character.unicode()) {
        case '"':
            out += QStringLiteral("\\\"");
            break;
        case '\\':
            out += QStringLiteral("\\\\");
            break;
        case '/':
            out += QStringLiteral("\\/");
            break;
        case '\n':
            out += QStringLiteral("\\n");
            break;
        case '\r':
            out += QStringLiteral("\\r");
            break;
        case '\t':
            out += QStringLiteral("\\t");
            break;
        case '\b':
            out += QStringLiteral("\\b");
            break;
        case '\f':
            out += QStringLiteral("\\f");
            break;
        default:
            if (character.unicode() < 0x20)
                out += QStringLiteral("\\u%1").arg(character.unicode(), 4, 16, QLatin1Char('0'));
            else
                out += character;
        }
    }
    out += QLatin1Char('"');
}

// A reply whose id names no message of the chat (a tapback's "p:0/…" never does, nor a message that was skipped)
// is left out, so the snapshot reads back; one that names a message canonically takes that message's id.
void keepRepliesWithinTheChat(QList<ImportedMessage>& messages)
{
    QHash<QString, QString> idsByKey;
    for (const ImportedMessage& message : messages)
        idsByKey.insert(message.id.normalized(QString::NormalizationForm_C), message.id);
    for (ImportedMessage& message : messages) {
        if (!message.replyToMessageID)
            continue;
        const auto found = idsByKey.constFind(message.replyToMessageID->normalized(QString::NormalizationForm_C));
        message.replyToMessageID = found == idsByKey.cend() ? std::nullopt : std::optional<QString>(*found);
    }
}

bool messageComesBefore(const ImportedMessage& a, const ImportedMessage& b)
{
    if (a.timestamp != b.timestamp)
        return a.timestamp < b.timestamp;
    return a.id < b.id;
}

} // namespace

// Gives each handle of one chat its participant id. All handles of one contact share the contact's id; a handle
// whose id a different handle or contact already holds gains a short hash of its own text, so two people whose
// handles slug alike ("é@x" and "e@x", "a.b@x" and "a-b@x") never merge into one.
class MessagesChatLoader::ParticipantIDs {
public:
    QString idFor(const ResolvedMessagesHandle& handle)
    {
        const QString handleKey = handle.identifier.trimmed().toLower();
        if (const auto known = m_idsByHandle.constFind(handleKey); known != m_idsByHandle.cend())
            return *known;
        const std::optional<QString> contact = MessagesStoreText::trimmedNonBlank(handle.contactIdentifier);
        const QString owner = contact ? QStringLiteral("contact:") + *contact : QStringLiteral("handle:") + handleKey;
        QString id = handle.participantID();
        const auto holder = m_ownersByID.constFind(id);
        if (holder != m_ownersByID.cend() && *holder != owner)
            id += QLatin1Char('-') + StableHash::fnv1a64Hex(handleKey).left(8);
        m_ownersByID.insert(id, owner);
        m_idsByHandle.insert(handleKey, id);
        return id;
    }

private:
    QHash<QString, QString> m_idsByHandle;
    QHash<QString, QString> m_ownersByID;
};

MessagesChatLoader::MessagesChatLoader(SQLiteDatabase& database, const MessagesStoreSchema& schema,
                                       QString messagesFolder, const MessagesContactResolver& contactResolver,
                                       ResolvedHandleCache& resolvedHandles)
    : m_database(database), m_schema(schema), m_messagesFolder(std::move(messagesFolder)),
      m_contactResolver(contactResolver), m_resolvedHandles(resolvedHandles)
{
}

MessagesChatLoader::MessagesChatLoader(PreparedMessagesImportState& state)
    : MessagesChatLoader(state.database(), state.schema(), state.messagesFolderURL(), state.contactResolver(),
                         state.resolvedHandles)
{
}

QList<QString> MessagesChatLoader::archiveWarnings()
{
    return {QStringLiteral("Imported from the local Messages database on this Mac. Coverage depends on what message "
                           "history is currently available locally."),
            QStringLiteral("This importer uses the current Messages database schema on macOS and may need updates "
                           "across OS changes.")};
}

QString MessagesChatLoader::archiveID(const MessagesChatCandidate& candidate)
{
    QString hashInput = candidate.participantNames.join(QLatin1Char('|'));
    if (hashInput.trimmed().isEmpty())
        hashInput = candidate.title;
    return QStringLiteral("messages-mac-") + QString::number(candidate.id) + QLatin1Char('-') +
           StableHash::fnv1a64Hex(hashInput).left(8);
}

QString MessagesChatLoader::messageMetadataJSON(qint64 rowID, const QString& guid,
                                                const std::optional<QString>& senderHandle)
{
    // Written by hand so that the bytes match the platform serialiser exactly: compact, keys in ascending order.
    QString json = QStringLiteral("{\"import_source\":\"messages_mac_beta\",\"messages_guid\":");
    appendJSONString(json, guid);
    json += QStringLiteral(",\"messages_rowid\":") + QString::number(rowID);
    if (const auto handle = MessagesStoreText::trimmedNonBlank(senderHandle)) {
        json += QStringLiteral(",\"sender_handle\":");
        appendJSONString(json, *handle);
    }
    json += QLatin1Char('}');
    return json;
}

std::optional<QString> MessagesChatLoader::decodeAttributedBody(const std::optional<QByteArray>& bytes)
{
    if (!bytes || bytes->isEmpty())
        return std::nullopt;
    return AttributedBodyDecoder::decodeAttributedBody(*bytes);
}

ParsedArchivePayload MessagesChatLoader::importChat(qint64 id, PreparedMessagesImportState& state,
                                                    const std::optional<MessagesChatCandidate>& candidate)
{
    std::optional<MessagesChatCandidate> chosen = candidate;
    if (!chosen) {
        const QList<MessagesChatCandidate> candidates = MessagesChatCandidateLister::cachedCandidates(state);
        const auto found = std::find_if(candidates.cbegin(), candidates.cend(),
                                        [id](const MessagesChatCandidate& value) { return value.id == id; });
        if (found == candidates.cend())
            throw MessagesStoreImportError::threadNotFound();
        chosen = *found;
    }
    return MessagesChatLoader(state).loadPayload(id, *chosen);
}

ParsedArchivePayload MessagesChatLoader::loadPayload(qint64 chatID, const MessagesChatCandidate& candidate) const
{
    ParsedArchivePayload payload =
        ParsedArchivePayload::snapshot(loadArchive(chatID, candidate), ImportSourceKind::messagesMacBeta);
    payload.sourceChatGUID = loadChatGUID(chatID);
    return payload;
}

std::optional<QString> MessagesChatLoader::loadChatGUID(qint64 chatID) const
{
    const QString chat = QStringLiteral("chat");
    const auto columnOr = [&](const QString& column) {
        return m_schema.hasColumn(chat, column) ? QStringLiteral("chat.") + column : QStringLiteral("NULL");
    };
    SQLiteStatement statement(m_database, QStringLiteral("SELECT ") + columnOr(QStringLiteral("guid")) +
                                              QStringLiteral(", ") + columnOr(QStringLiteral("chat_identifier")) +
                                              QStringLiteral(" FROM chat WHERE chat.ROWID = ?1;"));
    statement.bindInt64(1, chatID);
    if (!statement.step())
        return std::nullopt;
    if (std::optional<QString> guid = MessagesStoreText::trimmedNonBlank(statement.optionalText(0)))
        return guid;
    return MessagesStoreText::trimmedNonBlank(statement.optionalText(1));
}

ImportedConversationArchive MessagesChatLoader::loadArchive(qint64 chatID, const MessagesChatCandidate& candidate) const
{
    ImportPerformanceTimer timer(QStringLiteral("Messages chat ") + QString::number(chatID), MorrowlarkLog::importer());

    ParticipantIDs participantIDs;
    const QMap<QString, ImportedParticipant> loadedParticipants = loadParticipants(chatID, participantIDs);
    timer.mark(QStringLiteral("participant loading"), loadedParticipants.size());

    const QMap<qint64, QList<ImportedAttachment>> attachmentsByMessage =
        MessagesAttachmentResolver(m_messagesFolder).loadAttachments(chatID, m_database, m_schema);
    timer.mark(QStringLiteral("attachment loading"), attachmentsByMessage.size());

    SQLiteStatement statement(m_database, messagesQuery(m_schema));
    statement.bindInt64(1, chatID);

    QMap<QString, ImportedParticipant> participants;
    participants.insert(ownerID, ImportedParticipant{ownerID, ownerName});
    for (const ImportedParticipant& participant : loadedParticipants)
        participants.insert(participant.id, participant);

    // Slugs and labels are worked out once per handle of the chat, not once per message.
    struct Sender {
        ImportedParticipant participant;
        QString displayName;
    };
    QHash<QString, Sender> senders;
    const QDateTime importTime = QDateTime::currentDateTimeUtc();
    QList<ImportedMessage> messages;
    while (statement.step()) {
        const qint64 rowID = statement.int64(0);
        // A blank GUID would give an empty message id, which no archive accepts.
        const QString guid = statement.isNull(1) || statement.text(1).trimmed().isEmpty()
                                 ? QStringLiteral("message-") + QString::number(rowID)
                                 : statement.text(1);
        std::optional<QString> body = MessagesStoreText::trimmedNonBlank(statement.optionalText(2));
        if (!body)
            body = decodeAttributedBody(blobColumn(statement, 3));
        const QString bodyText = body.value_or(QString()).trimmed();
        const std::optional<QDateTime> date = MessagesChatCandidateLister::decodeMessagesDate(statement.int64(4));
        const bool isOutgoing = statement.int64(5) == 1;
        const std::optional<QString> serviceText =
            statement.isNull(6) ? candidate.serviceName : std::optional<QString>(statement.text(6));
        const std::optional<QString> handle = MessagesStoreText::trimmedNonBlank(statement.optionalText(7));
        const std::optional<QString> associatedGUID = MessagesStoreText::trimmedNonBlank(statement.optionalText(8));

        QString senderID;
        QString senderDisplayName;
        if (isOutgoing) {
            senderID = ownerID;
            senderDisplayName = ownerName;
        } else if (handle) {
            auto sender = senders.constFind(*handle);
            if (sender == senders.cend()) {
                const ResolvedMessagesHandle resolved =
                    MessagesContactResolver::resolvedHandle(*handle, m_contactResolver, m_resolvedHandles);
                const std::optional<QString> contactName = MessagesStoreText::trimmedNonBlank(resolved.contactName);
                sender = senders.insert(*handle, {ImportedParticipant{participantIDs.idFor(resolved), resolved.label()},
                                                  contactName ? *contactName : resolved.identifier});
            }
            senderID = sender->participant.id;
            if (!participants.contains(senderID))
                participants.insert(senderID, sender->participant);
            senderDisplayName = sender->displayName;
        } else {
            // Participants are keyed by id in order, so the choice among several is always the same one.
            const auto other = std::find_if(participants.cbegin(), participants.cend(),
                                            [](const ImportedParticipant& value) { return value.id != ownerID; });
            if (other != participants.cend()) {
                senderID = other->id;
                senderDisplayName = other->displayName;
            } else {
                senderID = QStringLiteral("participant-") + slugified(candidate.title);
                senderDisplayName = candidate.title;
                participants.insert(senderID, ImportedParticipant{senderID, senderDisplayName});
            }
        }

        const auto attachments = attachmentsByMessage.constFind(rowID);
        const bool hasAttachments = attachments != attachmentsByMessage.cend() && !attachments->isEmpty();
        if (bodyText.isEmpty() && !hasAttachments)
            continue;

        ImportedMessage message;
        message.id = QString(guid).replace(QLatin1Char(':'), QLatin1Char('-'));
        message.senderID = senderID;
        message.senderDisplayName = senderDisplayName;
        message.isOutgoing = isOutgoing;
        message.bodyText = bodyText;
        message.timestamp = date ? *date : importTime;
        message.service = serviceKindFromRawArchiveValue(serviceText.value_or(QStringLiteral("Unknown")));
        if (hasAttachments)
            message.attachmentIDs = MessagesAttachmentResolver::orderedUniqueIDs(*attachments);
        if (associatedGUID)
            message.replyToMessageID = QString(*associatedGUID).replace(QLatin1Char(':'), QLatin1Char('-'));
        message.metadataJSON = messageMetadataJSON(rowID, guid, handle);
        messages.append(std::move(message));
    }
    timer.mark(QStringLiteral("message parsing"), messages.size());

    QList<ImportedAttachment> allAttachments;
    for (const QList<ImportedAttachment>& list : attachmentsByMessage)
        allAttachments.append(list);
    allAttachments = MessagesAttachmentResolver::orderedUnique(allAttachments);
    MessagesStoreText::stableSortLocalizedCaseInsensitive(
        allAttachments, [](const ImportedAttachment& value) { return value.filename; });
    timer.mark(QStringLiteral("archive assembly"), allAttachments.size());

    QList<ImportedParticipant> participantList = participants.values();
    MessagesStoreText::stableSortLocalizedCaseInsensitive(
        participantList, [](const ImportedParticipant& value) { return value.displayName; });
    std::stable_sort(messages.begin(), messages.end(), messageComesBefore);
    // GUIDs that differ only by ":" and "-" would otherwise share one message id.
    suffixCollidingMessageIDs(messages, [](const ImportedMessage& message) {
        return MessageDuplicateKeyHelpers::duplicateKeyInfo(message.metadataJSON).rowID;
    });
    keepRepliesWithinTheChat(messages);

    ImportedConversationArchive archive;
    archive.id = archiveID(candidate);
    archive.title = candidate.title;
    archive.participants = std::move(participantList);
    archive.messages = std::move(messages);
    archive.attachments = std::move(allAttachments);
    archive.warnings = archiveWarnings();
    archive.sourceFilename = QStringLiteral("messages-mac-") + slugified(candidate.title) + QStringLiteral(".json");
    return archive;
}

QMap<QString, ImportedParticipant> MessagesChatLoader::loadParticipants(qint64 chatID) const
{
    ParticipantIDs participantIDs;
    return loadParticipants(chatID, participantIDs);
}

QMap<QString, ImportedParticipant> MessagesChatLoader::loadParticipants(qint64 chatID,
                                                                        ParticipantIDs& participantIDs) const
{
    QMap<QString, ImportedParticipant> participants;
    if (!m_schema.hasTable(QStringLiteral("chat_handle_join")) || !m_schema.hasTable(QStringLiteral("handle")))
        return participants;
    SQLiteStatement statement(
        m_database, QStringLiteral("SELECT DISTINCT ") + m_schema.handleDisplayExpression() +
                        QStringLiteral(" FROM chat_handle_join JOIN handle ON handle.ROWID = "
                                       "chat_handle_join.handle_id WHERE chat_handle_join.chat_id = ?1 ORDER BY 1;"));
    statement.bindInt64(1, chatID);
    while (statement.step()) {
        if (statement.isNull(0))
            continue;
        const QString handle = statement.text(0).trimmed();
        if (handle.isEmpty())
            continue;
        const ResolvedMessagesHandle resolved =
            MessagesContactResolver::resolvedHandle(handle, m_contactResolver, m_resolvedHandles);
        const QString id = participantIDs.idFor(resolved);
        participants.insert(id, ImportedParticipant{id, resolved.label()});
    }
    return participants;
}
