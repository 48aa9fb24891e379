#pragma once

#include "Import/MessagesBulkImport.h"
#include "Import/MessagesBulkImportPipeline.h"
#include "Import/MessagesChatCandidate.h"
#include "Import/MessagesStoreSchema.h"
#include "Models/ImportedConversationArchive.h"

#include "Contacts/MessagesContactAccess.h"
#include "Contacts/MessagesContactResolver.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QMap>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

class ArchiveStoreInterface;
class PreparedMessagesImportState;
class SQLiteDatabase;

// Turns chats of the Messages database (read from a private copy) into conversation archives: the entry points
// of the import sheet, over the candidate lister, the chat loader and the attachment resolver.
// Everything here is synchronous; callers run it off the main thread.
class MessagesStoreImporter {
public:
    using HandleCache = ResolvedHandleCache;
    using ProgressCallback = std::function<void(const MessagesBulkImportProgress&)>;
    using PayloadCallback = std::function<void(ParsedArchivePayload&&)>;

    // Entry points; `from` is the Messages folder or its "chat.db" file.
    QList<MessagesChatCandidate> loadChatCandidates(const QString& from, bool useContacts) const;
    ParsedArchivePayload importChat(qint64 id, const QString& from, bool useContacts) const;
    // Imports one chat at a time: each payload is handed over, and the callback returns, before the next loads.
    MessagesBulkImportResult importChats(const QList<qint64>& ids, const QString& from, bool useContacts,
                                         const ProgressCallback& progress, const PayloadCallback& onPayload) const;
    // Imports into the store in batches: while the store writes one batch, the next chats are loaded, several at a
    // time when cores allow. A chat counts as imported once its batch is committed; hand-over order, reports and
    // failures are as above, except that a library that can take no more ends the run with one libraryFailure.
    MessagesBulkImportResult importChats(const QList<qint64>& ids, const QString& from, bool useContacts,
                                         const ProgressCallback& progress, ArchiveStoreInterface& store) const;

    // The Contacts access state lives with the contacts labelling; these are the names the import sheet calls.
    static MessagesContactAccessState currentContactAccessState(bool enabled)
    {
        return MessagesContactAccess::currentContactAccessState(enabled);
    }
    static QFuture<MessagesContactAccessState> requestContactAccessIfNeeded(bool enabled)
    {
        return MessagesContactAccess::requestContactAccessIfNeeded(enabled);
    }

    // Preparation of the private copy.
    static std::shared_ptr<PreparedMessagesImportState> prepareImportState(const QString& from, bool useContacts);

    // Chat candidates.
    static QList<MessagesChatCandidate> loadChatCandidates(PreparedMessagesImportState& state);
    static QList<MessagesChatCandidate> loadChatCandidates(SQLiteDatabase& database, const MessagesStoreSchema& schema,
                                                           const MessagesContactResolver& contactResolver,
                                                           HandleCache& resolvedHandles);
    static QString chatCandidateImportableMessagePredicate(const MessagesStoreSchema& schema);
    static std::optional<QDateTime> decodeMessagesDate(qint64 value);

    // One chat.
    static ParsedArchivePayload importChat(qint64 id, PreparedMessagesImportState& state,
                                           const std::optional<MessagesChatCandidate>& candidate);
    static ImportedConversationArchive loadArchive(qint64 chatID, const MessagesChatCandidate& candidate,
                                                   SQLiteDatabase& database, const MessagesStoreSchema& schema,
                                                   const QString& messagesFolderURL,
                                                   const MessagesContactResolver& contactResolver,
                                                   HandleCache& resolvedHandles);
    static std::optional<QString> decodeAttributedBody(const std::optional<QByteArray>& bytes);
    static QString messageMetadataJSON(qint64 rowID, const QString& guid, const std::optional<QString>& senderHandle);
    static QString archiveID(const MessagesChatCandidate& candidate);

    // Participants.
    static QMap<QString, ImportedParticipant> loadChatParticipants(qint64 chatID, SQLiteDatabase& database,
                                                                   const MessagesStoreSchema& schema,
                                                                   const MessagesContactResolver& contactResolver,
                                                                   HandleCache& resolvedHandles);
    static QList<QString>
    conversationTitleFallbackNames(const QList<ResolvedMessagesHandle>& resolvedParticipants,
                                   const std::optional<ResolvedMessagesHandle>& resolvedIdentifier);
    static ResolvedMessagesHandle resolvedHandle(const QString& handle, const MessagesContactResolver& contactResolver,
                                                 HandleCache& cache);

    // Attachments, grouped by message row id in query order.
    static QMap<qint64, QList<ImportedAttachment>> loadAttachments(qint64 chatID, SQLiteDatabase& database,
                                                                   const MessagesStoreSchema& schema,
                                                                   const QString& messagesFolderURL);
    static std::optional<QString> resolveAttachmentPath(const std::optional<QString>& storedName,
                                                        const QString& messagesFolderURL);
    static AttachmentKind inferAttachmentKind(const std::optional<QString>& path, const QString& filename,
                                              const std::optional<QString>& mimeType,
                                              const std::optional<QString>& uti);
    static QList<QString> orderedUniqueAttachmentIDs(const QList<ImportedAttachment>& attachments);
    static QList<ImportedAttachment> orderedUniqueAttachments(const QList<ImportedAttachment>& attachments);

    // The two texts every imported archive carries.
    static QList<QString> archiveWarnings();

private:
    // Where a bulk import's payloads go, and how many threads load chats ahead (none: one at a time, in turn).
    struct BatchDelivery {
        MessagesBulkImportPipeline::BatchSink sink;
        MessagesBulkImportPipeline::Finish finish;
        MessagesBulkImportPipeline::Limits limits;
        int loaderThreads = 0;
    };
    static MessagesBulkImportResult importChatsInBatches(const QList<qint64>& ids, const QString& from,
                                                         bool useContacts, const ProgressCallback& progress,
                                                         const BatchDelivery& delivery);
};
