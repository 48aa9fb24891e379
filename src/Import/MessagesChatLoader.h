#pragma once

#include "Import/MessagesChatCandidate.h"
#include "Import/MessagesStoreSchema.h"
#include "Models/ImportedConversationArchive.h"

#include "Contacts/MessagesContactResolver.h"

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QString>
#include <optional>

class PreparedMessagesImportState;
class SQLiteDatabase;

// Turns one chat of the prepared copy into a conversation archive: its participants, attachments and messages.
class MessagesChatLoader {
public:
    MessagesChatLoader(SQLiteDatabase& database, const MessagesStoreSchema& schema, QString messagesFolder,
                       const MessagesContactResolver& contactResolver, ResolvedHandleCache& resolvedHandles);
    explicit MessagesChatLoader(PreparedMessagesImportState& state);

    // Finds the candidate in the state's list when none is given (threadNotFound when it is not there).
    static ParsedArchivePayload importChat(qint64 id, PreparedMessagesImportState& state,
                                           const std::optional<MessagesChatCandidate>& candidate);

    // The chat as a payload whose snapshot is its conversation-archive document; throws the database's errors.
    ParsedArchivePayload loadPayload(qint64 chatID, const MessagesChatCandidate& candidate) const;
    // Throws the database's errors.
    ImportedConversationArchive loadArchive(qint64 chatID, const MessagesChatCandidate& candidate) const;
    // The handles of the chat keyed by participant id, without the owner.
    QMap<QString, ImportedParticipant> loadParticipants(qint64 chatID) const;
    // The chat's `guid`, else its `chat_identifier`; nothing when the database has neither.
    std::optional<QString> loadChatGUID(qint64 chatID) const;

    static std::optional<QString> decodeAttributedBody(const std::optional<QByteArray>& bytes);
    static QString messageMetadataJSON(qint64 rowID, const QString& guid, const std::optional<QString>& senderHandle);
    static QString archiveID(const MessagesChatCandidate& candidate);
    // The two texts every imported archive carries.
    static QList<QString> archiveWarnings();

private:
    class ParticipantIDs;
    QMap<QString, ImportedParticipant> loadParticipants(qint64 chatID, ParticipantIDs& participantIDs) const;

    SQLiteDatabase& m_database;
    const MessagesStoreSchema& m_schema;
    QString m_messagesFolder;
    const MessagesContactResolver& m_contactResolver;
    ResolvedHandleCache& m_resolvedHandles;
};
