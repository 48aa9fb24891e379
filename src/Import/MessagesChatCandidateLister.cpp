#include "Import/MessagesChatCandidateLister.h"

#include "Import/MessagesStoreImportError.h"
#include "Import/MessagesStoreText.h"
#include "Import/PreparedMessagesImportState.h"

#include "Database/SQLiteDatabase.h"
#include "Database/SQLiteStatement.h"
#include "Utilities/StringHelpers.h"

#include <QTimeZone>
#include <cmath>

namespace {

// Seconds from 1970 to 2001-01-01 00:00:00 UTC, the epoch of Messages dates.
constexpr qint64 messagesEpochOffsetSeconds = 978307200;
constexpr qint64 nanosecondThreshold = 10'000'000'000;
// Joins a chat's handles in the listing: a control character no handle holds, unlike the default ",".
constexpr QChar handleSeparator(u'\x1f');

QString chatColumnOr(const MessagesStoreSchema& schema, const QString& column)
{
    return schema.hasColumn(QStringLiteral("chat"), column) ? QStringLiteral("chat.") + column : QStringLiteral("NULL");
}

// Messages and handles are aggregated in separate subqueries, so a group chat's messages are never multiplied by
// its handles before grouping.
QString candidatesQuery(const MessagesStoreSchema& schema, bool listsHandles)
{
    const QString messageDate = schema.hasColumn(QStringLiteral("message"), QStringLiteral("date"))
                                    ? QStringLiteral("message.date")
                                    : QStringLiteral("0");
    QString sql =
        QStringLiteral("WITH importable_messages AS (SELECT cmj.chat_id AS chat_id, message.ROWID AS message_id, ") +
        messageDate +
        QStringLiteral(" AS message_date FROM chat_message_join cmj JOIN message ON message.ROWID = cmj.message_id"
                       " WHERE ") +
        MessagesChatCandidateLister::importableMessagePredicate(schema) +
        QStringLiteral("), message_groups AS (SELECT chat_id, MIN(message_date) AS first_date, "
                       "MAX(message_date) AS last_date, COUNT(DISTINCT message_id) AS message_count "
                       "FROM importable_messages GROUP BY chat_id)");
    if (listsHandles) {
        // DISTINCT aggregates take no separator, so the handles are made distinct before they are joined.
        sql += QStringLiteral(", chat_handles AS (SELECT DISTINCT chj.chat_id AS chat_id, ") +
               schema.handleDisplayExpression() +
               QStringLiteral(" AS handle_text FROM chat_handle_join chj LEFT JOIN handle ON handle.ROWID = "
                              "chj.handle_id), handle_groups AS (SELECT chat_id, GROUP_CONCAT(handle_text, char(31)) "
                              "AS handles FROM chat_handles GROUP BY chat_id)");
    }
    sql += QStringLiteral(" SELECT chat.ROWID, ") + chatColumnOr(schema, QStringLiteral("display_name")) +
           QStringLiteral(", ") + chatColumnOr(schema, QStringLiteral("chat_identifier")) + QStringLiteral(", ") +
           chatColumnOr(schema, QStringLiteral("service_name")) +
           QStringLiteral(", message_groups.first_date, message_groups.last_date, message_groups.message_count, ") +
           (listsHandles ? QStringLiteral("handle_groups.handles") : QStringLiteral("NULL")) +
           QStringLiteral(" FROM chat JOIN message_groups ON message_groups.chat_id = chat.ROWID");
    if (listsHandles)
        sql += QStringLiteral(" LEFT JOIN handle_groups ON handle_groups.chat_id = chat.ROWID");
    sql += QStringLiteral(" ORDER BY message_groups.last_date DESC;");
    return sql;
}

} // namespace

MessagesChatCandidateLister::MessagesChatCandidateLister(SQLiteDatabase& database, const MessagesStoreSchema& schema,
                                                         const MessagesContactResolver& contactResolver,
                                                         ResolvedHandleCache& resolvedHandles)
    : m_database(database), m_schema(schema), m_contactResolver(contactResolver), m_resolvedHandles(resolvedHandles)
{
}

std::optional<QDateTime> MessagesChatCandidateLister::decodeMessagesDate(qint64 value)
{
    if (value == 0)
        return std::nullopt;
    double seconds = static_cast<double>(value);
    if (value > nanosecondThreshold || value < -nanosecondThreshold)
        seconds = static_cast<double>(value) / 1'000'000'000.0;
    const double milliseconds = (seconds + static_cast<double>(messagesEpochOffsetSeconds)) * 1000.0;
    return QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(std::llround(milliseconds)), QTimeZone::utc());
}

QString MessagesChatCandidateLister::importableMessagePredicate(const MessagesStoreSchema& schema)
{
    const QString message = QStringLiteral("message");
    const QString textCondition = schema.hasColumn(message, QStringLiteral("text"))
                                      ? QStringLiteral("message.text IS NOT NULL AND LENGTH(TRIM(message.text)) > 0")
                                      : QStringLiteral("0");
    const QString bodyCondition =
        schema.hasColumn(message, QStringLiteral("attributedBody"))
            ? QStringLiteral("message.attributedBody IS NOT NULL AND LENGTH(message.attributedBody) > 0")
            : QStringLiteral("0");
    const QString attachmentCondition =
        schema.hasTable(QStringLiteral("message_attachment_join"))
            ? QStringLiteral("EXISTS (SELECT 1 FROM message_attachment_join maj WHERE maj.message_id = message.ROWID)")
            : QStringLiteral("0");
    return QLatin1Char('(') + textCondition + QStringLiteral(") OR (") + bodyCondition + QStringLiteral(") OR (") +
           attachmentCondition + QLatin1Char(')');
}

QList<MessagesChatCandidate> MessagesChatCandidateLister::cachedCandidates(PreparedMessagesImportState& state)
{
    if (state.cachedChatCandidates)
        return *state.cachedChatCandidates;
    QList<MessagesChatCandidate> candidates =
        MessagesChatCandidateLister(state.database(), state.schema(), state.contactResolver(), state.resolvedHandles)
            .load();
    state.cachedChatCandidates = candidates;
    return candidates;
}

QList<MessagesChatCandidate> MessagesChatCandidateLister::load() const
{
    if (!m_schema.hasTable(QStringLiteral("chat")) || !m_schema.hasTable(QStringLiteral("message")) ||
        !m_schema.hasTable(QStringLiteral("chat_message_join"))) {
        throw MessagesStoreImportError::unsupportedSchema(
            QStringLiteral("This Messages database is missing the tables Morrowlark expects for chat import."));
    }
    const bool listsHandles =
        m_schema.hasTable(QStringLiteral("chat_handle_join")) && m_schema.hasTable(QStringLiteral("handle"));

    SQLiteStatement statement(m_database, candidatesQuery(m_schema, listsHandles));
    QList<MessagesChatCandidate> candidates;
    while (statement.step()) {
        MessagesChatCandidate candidate;
        candidate.id = statement.int64(0);
        const std::optional<QString> displayName = MessagesStoreText::trimmedNonBlank(statement.optionalText(1));
        const std::optional<QString> chatIdentifier = MessagesStoreText::trimmedNonBlank(statement.optionalText(2));
        candidate.serviceName = MessagesStoreText::trimmedNonBlank(statement.optionalText(3));

        QList<ResolvedMessagesHandle> handles;
        const QStringList pieces = statement.text(7).split(handleSeparator, Qt::SkipEmptyParts);
        for (const QString& piece : pieces) {
            const QString handle = piece.trimmed();
            if (!handle.isEmpty())
                handles.append(MessagesContactResolver::resolvedHandle(handle, m_contactResolver, m_resolvedHandles));
        }
        for (const ResolvedMessagesHandle& handle : handles)
            candidate.participantNames.append(handle.label());
        MessagesStoreText::stableSortLocalizedCaseInsensitive(candidate.participantNames,
                                                              [](const QString& value) { return value; });

        std::optional<ResolvedMessagesHandle> resolvedIdentifier;
        if (chatIdentifier)
            resolvedIdentifier =
                MessagesContactResolver::resolvedHandle(*chatIdentifier, m_contactResolver, m_resolvedHandles);
        if (handles.isEmpty())
            candidate.participantNames = {resolvedIdentifier ? resolvedIdentifier->label() : QString()};

        if (displayName) {
            candidate.title = *displayName;
        } else {
            const QList<QString> names = titleFallbackNames(handles, resolvedIdentifier);
            candidate.title = names.isEmpty() ? QStringLiteral("Messages Chat ") + QString::number(candidate.id)
                                              : names.join(QStringLiteral(", "));
        }
        candidate.startDate = decodeMessagesDate(statement.int64(4));
        candidate.endDate = decodeMessagesDate(statement.int64(5));
        candidate.messageCount = static_cast<int>(statement.int64(6));
        candidates.append(std::move(candidate));
    }
    return candidates;
}

QList<QString>
MessagesChatCandidateLister::titleFallbackNames(const QList<ResolvedMessagesHandle>& resolvedParticipants,
                                                const std::optional<ResolvedMessagesHandle>& resolvedIdentifier)
{
    if (resolvedParticipants.size() == 1)
        return {resolvedParticipants.first().label()};
    if (resolvedParticipants.size() > 1) {
        QList<QString> names;
        for (const ResolvedMessagesHandle& participant : resolvedParticipants) {
            const std::optional<QString> contactName = MessagesStoreText::trimmedNonBlank(participant.contactName);
            names.append(contactName ? *contactName : participant.identifier);
        }
        MessagesStoreText::stableSortLocalizedCaseInsensitive(names, [](const QString& value) { return value; });
        return names;
    }
    if (resolvedIdentifier)
        return {resolvedIdentifier->label()};
    return {};
}
