#pragma once

#include "Database/ArchiveStoreCore.h"
#include "Database/StagedArchiveImport.h"
#include "Models/ImportedConversationArchive.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <optional>
#include <vector>

class SQLiteDatabase;
struct EncodedMessageRow;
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
    // The kept messages the store has no copy of yet, by position in the payload, and their source identities.
    struct NewMessages {
        QList<qsizetype> positions;
        QList<QString> identities;
    };
    NewMessages messagesNotYetStored(const PreparedArchiveImport& prepared, const QSet<QString>& replacedIdentities);
    static QSet<QString> uniqueMessageIDs(const ImportedConversationArchive& incoming,
                                          const QList<qsizetype>& positions);
    // The ids of the conversation's participants and attachments inside the store, prefixed by the thread's id.
    struct ScopedIDs {
        QString scopePrefix;
        QHash<QString, QString> participants;
        QHash<QString, QString> attachments;
    };
    static ScopedIDs scopedIDs(const ImportedConversationArchive& archive);
    // A message as it goes into its row, beside its encoded row.
    struct StoredMessage {
        const ImportedMessage* message;
        const EncodedMessageRow* row;
    };
    // The messages to write: the payload's new ones on their prepared rows, or, when the conversation moved or was
    // merged (`merged` set), every message of the archive on rows encoded here.
    static std::vector<StoredMessage> storedMessages(StagedArchiveImport& staged, ImportedConversationArchive& archive,
                                                     const ParsedArchivePayload& payload,
                                                     const PreparedArchiveImport& prepared,
                                                     const QList<qsizetype>& positions,
                                                     const QList<ImportedMessage>* merged, const ScopedIDs& ids,
                                                     QSet<QString>& storedMessageIDs);
    void insertThreadRow(const ImportedConversationArchive& archive, const std::vector<StoredMessage>& messages,
                         double importedAt, const QString& snapshotPath, ImportSourceKind sourceKind);
    void insertParticipants(const ImportedConversationArchive& archive, const ScopedIDs& ids);
    void insertAttachments(const ImportedConversationArchive& archive, const ScopedIDs& ids);
    void insertMessages(StagedArchiveImport& staged, const QString& threadID,
                        const std::vector<StoredMessage>& messages, const QSet<QString>& storedMessageIDs,
                        const ScopedIDs& ids);
    // A Messages chat already stored: merges the payload into the stored conversation and returns the merged
    // snapshot, or nothing when no stored message is there to merge with.
    std::optional<QByteArray> mergeWithStoredChat(ImportedConversationArchive& archive,
                                                  const ParsedArchivePayload& payload,
                                                  const PreparedArchiveImport& prepared, NewMessages& fresh,
                                                  const ImportTarget& target);
    std::optional<QByteArray>
    mergeWithStoredConversation(ImportedConversationArchive& archive, QList<StoredMessageIdentityCandidate> heads,
                                const QList<ImportedMessage>& payloadMessages, const QList<bool>& payloadMessageStored,
                                const QSet<QString>& payloadIdentities, const ImportTarget& target,
                                QList<QString>& insertedIdentities);

    ArchiveStoreCore& m_store;
    SQLiteDatabase& m_database;
};
