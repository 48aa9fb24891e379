#pragma once

#include "Database/MessageDuplicateKeyHelpers.h"
#include "Models/ImportedConversationArchive.h"

#include <QList>
#include <QString>

class SQLiteDatabase;

// Reads stored messages back as archive entries under the ids their archive gave them (the conversation's scope
// taken off), so that a re-import can carry over what its source no longer has.
class StoredConversationReader {
public:
    explicit StoredConversationReader(SQLiteDatabase& database) : m_database(database) {}

    // Id, conversation id and metadata of every message of the conversations, in stored order.
    QList<StoredMessageIdentityCandidate> messageHeads(const QList<QString>& threadIDs);

    // The given messages in full (ids unscoped), with the participants and attachments they name. A sender that
    // was stored without a participant becomes one, so the archive reads back.
    ImportedConversationArchive read(const QList<StoredMessageIdentityCandidate>& messages);

    // The id an archive gave, from its scoped form; an id stored unscoped comes back unchanged.
    static QString unscoped(const QString& threadID, const QString& word, const QString& scopedID);

private:
    SQLiteDatabase& m_database;
};
