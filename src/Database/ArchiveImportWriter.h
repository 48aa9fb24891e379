#pragma once

#include "Database/ArchiveStoreCore.h"
#include "Database/StagedArchiveImport.h"
#include "Models/ImportedConversationArchive.h"

#include <QByteArray>
#include <QList>
#include <QSet>
#include <QString>
#include <optional>

class SQLiteDatabase;
struct PreparedArchiveImport;
struct StoredMessageIdentityCandidate;

// Writes one payload into the store: where it goes, what it replaces, its rows and its snapshot.
class ArchiveImportWriter {
public:
    explicit ArchiveImportWriter(ArchiveStoreCore& store);

    // Returns the id the conversation is stored under: the archive id, unless another Messages chat holds it.
    QString importArchive(const ParsedArchivePayload& payload);
    // Writes one payload's rows inside the caller's transaction; the full-text rows, the snapshot and the cache wait
    // for the end of the transaction.
    StagedArchiveImport stageImport(const ParsedArchivePayload& payload, const PreparedArchiveImport& prepared);
    // The full-text rows of the messages of staged imports, in one pass at the end of their transaction: inserted in
    // rowid order, the index takes them in as one run.
    void writeFullTextRows(const QList<const StagedArchiveImport*>& imports);
    void applySourceIdentityChange(const StagedArchiveImport& staged);

    QSet<QString> loadSourceMessageIDs(const std::optional<QString>& threadID);
    QSet<QString> sourceMessageIDs(const QList<QString>& threadIDs);

private:
    // Where a payload goes: the id it is stored under and the stored conversations it supersedes.
    struct ImportTarget {
        QString threadID;
        QList<QString> replacedThreadIDs;
        QSet<QString> replacedIdentities;
        std::optional<QString> chatGUID;
    };
    ImportTarget importTarget(const ParsedArchivePayload& payload, const QSet<QString>& payloadIdentities);
    QList<QString> storedThreadIDsSharingSourcePrefix(const QString& archiveID);
    bool isSameChat(const QString& threadID, const std::optional<QString>& chatGUID,
                    const QSet<QString>& storedIdentities, const QSet<QString>& payloadIdentities);
    std::optional<QString> recordedChatGUID(const QString& threadID);
    void recordThreadSource(const QString& threadID, const QString& chatGUID);
    QList<QString> snapshotPathsOf(const QList<QString>& threadIDs);
    std::optional<QByteArray>
    mergeWithStoredConversation(ImportedConversationArchive& archive, QList<StoredMessageIdentityCandidate> heads,
                                const QList<ImportedMessage>& payloadMessages, const QList<bool>& payloadMessageStored,
                                const QSet<QString>& payloadIdentities, const ImportTarget& target,
                                QList<QString>& insertedIdentities);

    ArchiveStoreCore& m_store;
    SQLiteDatabase& m_database;
};
