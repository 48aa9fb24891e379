#include "Database/ThreadDetailReader.h"

#include "Database/MessageDuplicateKeyHelpers.h"
#include "Database/SQLiteStatement.h"
#include "Database/ThreadListReader.h"

#include <QSet>
#include <algorithm>
#include <array>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace {

// The column's UTF-8 bytes as SQLite holds them for this row; empty for NULL (callers test NULL first).
std::string_view columnBytes(sqlite3_stmt* statement, int column)
{
    const auto* bytes = reinterpret_cast<const char*>(sqlite3_column_text(statement, column));
    return bytes ? std::string_view(bytes, static_cast<size_t>(sqlite3_column_bytes(statement, column)))
                 : std::string_view();
}

// The same text SQLiteStatement::text reads, from bytes already fetched.
QString textOf(std::string_view bytes, bool isNull)
{
    if (isNull)
        return {};
    return QString::fromUtf8(bytes.data(), static_cast<qsizetype>(bytes.size()));
}

bool isNullColumn(sqlite3_stmt* statement, int column)
{
    return sqlite3_column_type(statement, column) == SQLITE_NULL;
}

struct BytesHash {
    using is_transparent = void;
    size_t operator()(std::string_view bytes) const { return std::hash<std::string_view>()(bytes); }
};

// Values made from column texts that repeat from row to row (senders, services): each distinct text is converted
// once and its value shared by every row that holds it.
template <typename Value> class RepeatedTextValues {
public:
    template <typename Make> const Value& value(std::string_view bytes, Make make)
    {
        if (m_last && m_last->first == bytes)
            return m_last->second;
        auto found = m_values.find(bytes);
        if (found == m_values.end())
            found = m_values.emplace(std::string(bytes), make()).first;
        m_last = &*found;
        return m_last->second;
    }

private:
    std::unordered_map<std::string, Value, BytesHash, std::equal_to<>> m_values;
    // Element addresses survive rehashing, so the last hit can be kept as a pointer.
    const std::pair<const std::string, Value>* m_last = nullptr;
};

AttachmentRecord attachmentFromRow(const SQLiteStatement& statement)
{
    AttachmentRecord record;
    record.id = statement.text(1);
    const QString type = statement.optionalText(2).value_or(QStringLiteral("unknown")).trimmed().toLower();
    record.type = attachmentKindFromRaw(type).value_or(AttachmentKind::unknown);
    record.filename = statement.optionalText(3).value_or(QStringLiteral("Attachment"));
    record.localPath = statement.optionalText(4);
    record.mimeType = statement.optionalText(5);
    record.thumbnail = statement.optionalText(6);
    record.url = statement.optionalText(7);
    return record;
}

// The text columns of the message statement, in the order a copied row keeps them.
enum TextColumn { idText, senderIDText, senderNameText, bodyText, serviceText, replyText, metadataText, textCount };
constexpr std::array<int, textCount> statementColumnOf{0, 1, 2, 4, 6, 7, 8};

// Rows of the message statement copied out of SQLite in batches: stepping and turning rows into records then each
// keep their own data in the cache, which measured faster than doing both row by row.
class RowChunk {
public:
    static constexpr qsizetype capacity = 4096;

    RowChunk()
    {
        m_rows.reserve(size_t(capacity));
        m_bytes.reserve(size_t(capacity) * 256);
    }

    void append(sqlite3_stmt* statement)
    {
        Row& row = m_rows.emplace_back();
        for (int column = 0; column < textCount; ++column) {
            const int source = statementColumnOf[size_t(column)];
            if (isNullColumn(statement, source)) {
                row.start[size_t(column)] = -1;
                continue;
            }
            const std::string_view bytes = columnBytes(statement, source);
            row.start[size_t(column)] = qsizetype(m_bytes.size());
            row.size[size_t(column)] = qsizetype(bytes.size());
            m_bytes.append(bytes);
        }
        row.isOutgoing = sqlite3_column_int64(statement, 3) == 1;
        row.timestamp = sqlite3_column_double(statement, 5);
    }

    qsizetype size() const { return qsizetype(m_rows.size()); }
    // Keeps the buffers for the next batch.
    void clear()
    {
        m_rows.clear();
        m_bytes.clear();
    }
    bool isNull(qsizetype row, TextColumn column) const { return m_rows[size_t(row)].start[size_t(column)] < 0; }
    // Empty for NULL.
    std::string_view bytes(qsizetype row, TextColumn column) const
    {
        const Row& entry = m_rows[size_t(row)];
        if (entry.start[size_t(column)] < 0)
            return {};
        return std::string_view(m_bytes).substr(size_t(entry.start[size_t(column)]),
                                                size_t(entry.size[size_t(column)]));
    }
    bool isOutgoing(qsizetype row) const { return m_rows[size_t(row)].isOutgoing; }
    double timestamp(qsizetype row) const { return m_rows[size_t(row)].timestamp; }

private:
    struct Row {
        std::array<qsizetype, textCount> start{};
        std::array<qsizetype, textCount> size{};
        double timestamp = 0;
        bool isOutgoing = false;
    };

    std::string m_bytes;
    std::vector<Row> m_rows;
};

// What every batch of one conversation shares.
struct ChunkContext {
    QString threadID;
    std::string idPrefix;
    QHash<QString, QList<AttachmentRecord>> attachments;
    QHash<QString, QList<MessageReactionRecord>> reactions;
};

// Fills `messages` and `keyHashes` (one per row, a hash of the message's duplicate key); false when a message
// id lacks the conversation's prefix.
bool convertChunk(const RowChunk& chunk, const ChunkContext& context, MessageRecord* messages, size_t* keyHashes,
                  MessageDuplicateKeyHelpers::DuplicateKeyHasher& hasher)
{
    // The chunk's metadata stays UTF-8 in one buffer that its messages share.
    QByteArray metadata;
    qsizetype metadataSize = 0;
    for (qsizetype row = 0; row < chunk.size(); ++row)
        metadataSize += qsizetype(chunk.bytes(row, metadataText).size());
    metadata.reserve(metadataSize);
    for (qsizetype row = 0; row < chunk.size(); ++row) {
        const std::string_view bytes = chunk.bytes(row, metadataText);
        metadata.append(bytes.data(), qsizetype(bytes.size()));
    }
    RepeatedTextValues<QString> senderIDs;
    RepeatedTextValues<QString> senderNames;
    RepeatedTextValues<ServiceKind> services;
    const QString unknownSender = QStringLiteral("Unknown");
    const ServiceKind unknownService = serviceKindFromRawArchiveValue(QStringLiteral("Unknown"));
    const auto optionalText = [&chunk](qsizetype row, TextColumn column) -> std::optional<QString> {
        if (chunk.isNull(row, column))
            return std::nullopt;
        return textOf(chunk.bytes(row, column), false);
    };
    bool allIDsPrefixed = true;
    qsizetype metadataOffset = 0;
    for (qsizetype row = 0; row < chunk.size(); ++row) {
        MessageRecord& message = messages[row];
        const std::string_view id = chunk.bytes(row, idText);
        message.id = textOf(id, chunk.isNull(row, idText));
        allIDsPrefixed = allIDsPrefixed && !chunk.isNull(row, idText) && id.starts_with(context.idPrefix);
        message.threadID = context.threadID;
        if (!chunk.isNull(row, senderIDText)) {
            const std::string_view bytes = chunk.bytes(row, senderIDText);
            message.senderID = senderIDs.value(bytes, [bytes] { return textOf(bytes, false); });
        }
        if (chunk.isNull(row, senderNameText)) {
            message.senderDisplayName = unknownSender;
        } else {
            const std::string_view bytes = chunk.bytes(row, senderNameText);
            message.senderDisplayName = senderNames.value(bytes, [bytes] { return textOf(bytes, false); });
        }
        message.isOutgoing = chunk.isOutgoing(row);
        message.bodyText = textOf(chunk.bytes(row, bodyText), chunk.isNull(row, bodyText));
        message.timestamp = instantFromSecondsSince1970(chunk.timestamp(row));
        if (chunk.isNull(row, serviceText)) {
            message.service = unknownService;
        } else {
            const std::string_view bytes = chunk.bytes(row, serviceText);
            message.service =
                services.value(bytes, [bytes] { return serviceKindFromRawArchiveValue(textOf(bytes, false)); });
        }
        message.replyToMessageID = optionalText(row, replyText);
        const qsizetype metadataLength = qsizetype(chunk.bytes(row, metadataText).size());
        if (!chunk.isNull(row, metadataText))
            message.metadataJSON = MessageMetadataJSON(metadata, metadataOffset, metadataLength);
        metadataOffset += metadataLength;
        if (const auto found = context.attachments.constFind(message.id); found != context.attachments.constEnd())
            message.attachments = *found;
        if (const auto found = context.reactions.constFind(message.id); found != context.reactions.constEnd())
            message.reactions = *found;
        keyHashes[row] = hasher.hash(message.id, message.metadataJSON);
    }
    return allIDsPrefixed;
}

// Each row appends its attachment to the list of its message id, in the statement's order.
QHash<QString, QList<AttachmentRecord>> attachmentsByMessage(SQLiteStatement& statement)
{
    QHash<QString, QList<AttachmentRecord>> attachments;
    while (statement.step())
        attachments[statement.text(0)].append(attachmentFromRow(statement));
    return attachments;
}

// One message per duplicate key, in the list's order (`keyHashes` has one hash per message). Distinct hashes prove
// that no two messages share a key; only equal ones need the full rule.
QList<MessageRecord> withoutDuplicates(QList<MessageRecord> messages, std::vector<size_t> keyHashes)
{
    std::sort(keyHashes.begin(), keyHashes.end());
    if (std::adjacent_find(keyHashes.begin(), keyHashes.end()) == keyHashes.end())
        return messages;
    QList<QString> ids;
    QList<MessageSourceInfo> infos;
    ids.reserve(messages.size());
    infos.reserve(messages.size());
    for (const MessageRecord& message : messages) {
        ids.append(message.id);
        infos.append(MessageDuplicateKeyHelpers::duplicateKeyInfo(message.metadataJSON.text()));
    }
    const QList<qsizetype> kept = MessageDuplicateKeyHelpers::deduplicatedPositions(ids, infos);
    // Kept positions come in order, so keeping all of them is the list itself.
    if (kept.size() == messages.size())
        return messages;
    QList<MessageRecord> unique;
    unique.reserve(kept.size());
    for (const qsizetype position : kept)
        unique.append(std::move(messages[position]));
    return unique;
}

const QString attachmentColumns =
    QStringLiteral("SELECT ma.message_id, a.id, a.type, a.filename, a.local_path, a.mime_type, a.thumbnail, a.url ");

} // namespace

QHash<QString, QList<AttachmentRecord>> ThreadDetailReader::loadAttachmentsByMessage(const QString& threadID)
{
    SQLiteStatement statement(m_database, attachmentColumns +
                                              QStringLiteral("FROM message_attachments ma JOIN messages m ON m.id = "
                                                             "ma.message_id JOIN attachments a ON a.id = "
                                                             "ma.attachment_id WHERE m.thread_id = ?1 ORDER BY "
                                                             "m.timestamp ASC, ma.position ASC;"));
    statement.bindText(1, threadID);
    return attachmentsByMessage(statement);
}

QHash<QString, QList<AttachmentRecord>> ThreadDetailReader::loadAttachmentsByMessagePrefix(const QString& prefix)
{
    // Joining through messages would read every message row of the conversation; the key range reads only links.
    SQLiteStatement statement(m_database,
                              attachmentColumns + QStringLiteral("FROM message_attachments ma JOIN attachments a ON "
                                                                 "a.id = ma.attachment_id WHERE ma.message_id >= ?1 "
                                                                 "AND ma.message_id < ?2 ORDER BY ma.message_id ASC, "
                                                                 "ma.position ASC;"));
    // The prefix ends in ':', so every text that starts with it sorts before the same text ending in ';'.
    statement.bindText(1, prefix);
    statement.bindText(2, prefix.chopped(1) + u';');
    return attachmentsByMessage(statement);
}

QHash<QString, QList<MessageReactionRecord>> ThreadDetailReader::loadReactionsByMessage(const QString& threadID)
{
    SQLiteStatement statement(m_database,
                              QStringLiteral("SELECT message_id, sender_id, sender_display_name, emoji, type FROM "
                                             "message_reactions WHERE thread_id = ?1 ORDER BY id ASC;"));
    statement.bindText(1, threadID);
    QHash<QString, QList<MessageReactionRecord>> reactions;
    while (statement.step()) {
        reactions[statement.text(0)].append(
            {statement.optionalText(1), statement.optionalText(2), statement.text(3), statement.optionalText(4)});
    }
    return reactions;
}

QList<MessageRecord> ThreadDetailReader::deduplicatedMessages(const QString& threadID, qint64 expectedCount)
{
    // Imported message ids start with the conversation's id and "::"; an id that does not falls back to the join.
    const QString prefix = threadID + QStringLiteral("::");
    ChunkContext context;
    context.threadID = threadID;
    context.idPrefix = prefix.toStdString();
    context.attachments = loadAttachmentsByMessagePrefix(prefix);
    context.reactions = loadReactionsByMessage(threadID);

    SQLiteStatement statement(
        m_database,
        QStringLiteral(
            "SELECT id, sender_id, sender_display_name, is_outgoing, body_text, timestamp, service, "
            "reply_to_message_id, metadata_json FROM messages WHERE thread_id = ?1 ORDER BY timestamp ASC, id ASC;"));
    statement.bindText(1, threadID);

    const qsizetype capacity = qsizetype(std::max<qint64>(0, std::min<qint64>(expectedCount, 1'000'000)));
    QList<MessageRecord> messages;
    std::vector<size_t> keyHashes;
    messages.reserve(capacity);
    keyHashes.reserve(size_t(capacity));
    bool allIDsPrefixed = true;
    RowChunk chunk;
    MessageDuplicateKeyHelpers::DuplicateKeyHasher hasher;
    const auto convert = [&] {
        const qsizetype first = messages.size();
        messages.resize(first + chunk.size());
        keyHashes.resize(size_t(first + chunk.size()));
        allIDsPrefixed =
            convertChunk(chunk, context, messages.data() + first, keyHashes.data() + first, hasher) && allIDsPrefixed;
        chunk.clear();
    };
    while (statement.step()) {
        chunk.append(statement.handle());
        if (chunk.size() == RowChunk::capacity)
            convert();
    }
    convert();

    if (!allIDsPrefixed) {
        QHash<QString, QList<AttachmentRecord>> attachments = loadAttachmentsByMessage(threadID);
        for (MessageRecord& message : messages)
            message.attachments = attachments.take(message.id);
    }

    return withoutDuplicates(std::move(messages), std::move(keyHashes));
}

std::optional<ThreadDetail> ThreadDetailReader::readThreadDetail(ThreadListReader& list, const QString& id)
{
    std::optional<ThreadSummary> summary = list.loadThreadSummary(id);
    if (!summary)
        return std::nullopt;
    ThreadDetail detail;
    detail.id = summary->id;
    detail.title = summary->title;
    detail.rawArchivePath = summary->rawArchivePath;
    detail.importedAt = summary->importedAt;
    detail.importSourceKind = summary->importSourceKind;
    detail.participants = list.loadParticipants(id);
    detail.messages = deduplicatedMessages(id, summary->messageCount);
    return detail;
}

std::optional<ThreadDetail> ThreadDetailReader::loadThreadDetail(ThreadListReader& list, const QString& id)
{
    std::optional<ThreadDetail> detail = readThreadDetail(list, id);
    if (detail)
        completeDetail(*detail);
    return detail;
}

void ThreadDetailReader::completeDetail(ThreadDetail& detail)
{
    detail.statistics = ConversationStatistics::make(detail.messages);
}

std::optional<ThreadDetail> ThreadDetailReader::loadMergedThreadDetail(ThreadListReader& list, const QString& id,
                                                                       const QString& title,
                                                                       const QList<QString>& threadIDs)
{
    QList<ThreadDetail> details;
    for (const QString& threadID : threadIDs) {
        if (std::optional<ThreadDetail> detail = readThreadDetail(list, threadID))
            details.append(std::move(*detail));
    }
    if (details.isEmpty())
        return std::nullopt;
    ThreadDetail merged;
    merged.id = id;
    merged.title = title;
    merged.isMergedThread = true;
    merged.importSourceKind = details.first().importSourceKind;
    merged.importedAt = details.first().importedAt;
    QSet<QString> seenNames;
    QList<MessageRecord> messages;
    for (const ThreadDetail& detail : details) {
        merged.importedAt = std::min(merged.importedAt, detail.importedAt);
        for (const ParticipantRecord& participant : detail.participants) {
            const QString key = participant.displayName.toLower();
            if (!seenNames.contains(key)) {
                seenNames.insert(key);
                merged.participants.append(participant);
            }
        }
        messages.append(detail.messages);
    }
    std::stable_sort(messages.begin(), messages.end(), messageOrderLess);
    std::vector<size_t> keyHashes;
    keyHashes.reserve(size_t(messages.size()));
    MessageDuplicateKeyHelpers::DuplicateKeyHasher hasher;
    for (const MessageRecord& message : messages)
        keyHashes.push_back(hasher.hash(message.id, message.metadataJSON));
    merged.messages = withoutDuplicates(std::move(messages), std::move(keyHashes));
    completeDetail(merged);
    return merged;
}
