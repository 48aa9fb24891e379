#pragma once

#include "Import/MessagesChatCandidate.h"
#include "Import/MessagesStoreSchema.h"

#include "Contacts/MessagesContactResolver.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <optional>

class PreparedMessagesImportState;
class SQLiteDatabase;

// Lists the chats of a Messages database that have something to import, newest first, with one query assembled
// from the columns this particular database has.
class MessagesChatCandidateLister {
public:
    MessagesChatCandidateLister(SQLiteDatabase& database, const MessagesStoreSchema& schema,
                                const MessagesContactResolver& contactResolver, ResolvedHandleCache& resolvedHandles);

    // Throws unsupportedSchema when a core table is missing, and the database's errors.
    QList<MessagesChatCandidate> load() const;

    // The state's list, queried on first need and kept there; a failure keeps nothing, so the next call queries again.
    static QList<MessagesChatCandidate> cachedCandidates(PreparedMessagesImportState& state);

    // The SQL condition that decides which messages count.
    static QString importableMessagePredicate(const MessagesStoreSchema& schema);
    static std::optional<QDateTime> decodeMessagesDate(qint64 value);
    static QList<QString> titleFallbackNames(const QList<ResolvedMessagesHandle>& resolvedParticipants,
                                             const std::optional<ResolvedMessagesHandle>& resolvedIdentifier);

private:
    SQLiteDatabase& m_database;
    const MessagesStoreSchema& m_schema;
    const MessagesContactResolver& m_contactResolver;
    ResolvedHandleCache& m_resolvedHandles;
};
