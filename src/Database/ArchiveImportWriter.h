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

// Writes one payload into the store: where it goes, what it replaces, its rows and its snapshot.
class ArchiveImportWriter {
public:
    explicit ArchiveImportWriter(ArchiveStoreCore& store);

    // One change made to the source-identity cache, so a batch whose commit fails can take it back.
    struct SourceIdentityEdit {
        bool inserted = false;
        QString identity;
    };

    // Returns the id the conversation is stored under: the archive id, unless another Messages chat holds it.
    QString importArchive(const ParsedArchivePayload& payload);
    // Writes one payload's rows inside the caller's transaction; the snapshot and the cache wait for the commit.
    StagedArchiveImport stageImport(const ParsedArchivePayload& payload);
    void applySourceIdentityChange(const StagedArchiveImport& staged, QList<SourceIdentityEdit>* journal);
    void undoSourceIdentityChanges(const QList<SourceIdentityEdit>& journal);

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
    std::optional<QByteArray>
    mergeWithStoredConversation(ImportedConversationArchive& archive, const QList<ImportedMessage>& payloadMessages,
                                const QList<bool>& payloadMessageStored, const QSet<QString>& payloadIdentities,
                                const ImportTarget& target, QSet<QString>& insertedIdentities);

    ArchiveStoreCore& m_store;
    SQLiteDatabase& m_database;
};
