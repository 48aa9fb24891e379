#include "Import/MessagesStoreImporter.h"

#include "Import/MessagesAttachmentResolver.h"
#include "Import/MessagesChatCandidateLister.h"
#include "Import/MessagesChatLoader.h"
#include "Import/MessagesChatPrefetcher.h"
#include "Import/MessagesStoreImportError.h"
#include "Import/MessagesStorePrivateCopy.h"
#include "Import/PreparedMessagesImportState.h"

#include "Database/ArchiveStoreCore.h"
#include "Database/ArchiveStoreInterface.h"
#include "Database/SQLiteDatabase.h"
#include "Database/SQLiteDatabaseError.h"
#include "Utilities/ImportPerformanceTimer.h"
#include "Utilities/MorrowlarkLog.h"

#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QPromise>

namespace {

// Removes a half-made private folder before an error leaves the preparation.
struct FolderGuard {
    QString folder;
    bool armed = true;
    ~FolderGuard()
    {
        if (armed)
            MessagesStorePrivateCopy::removeFolder(folder);
    }
};

} // namespace

std::shared_ptr<PreparedMessagesImportState> MessagesStoreImporter::prepareImportState(const QString& from,
                                                                                       bool useContacts)
{
    // Security-scoped access has no form on this platform: starting it always succeeds and does nothing.
    const bool accessedSecurityScopedResource = true;

    const QFileInfo selected(from);
    QString folder;
    if (selected.isDir()) {
        folder = QDir::cleanPath(selected.absoluteFilePath());
    } else if (selected.fileName() == QStringLiteral("chat.db")) {
        folder = QDir::cleanPath(selected.absolutePath());
    } else {
        throw MessagesStoreImportError::folderNotFound();
    }

    const QString source = QDir(folder).filePath(QStringLiteral("chat.db"));
    if (!QFileInfo::exists(source))
        throw MessagesStoreImportError::databaseNotFound();

    MessagesStorePrivateCopy::removeLeftovers();
    FolderGuard guard{MessagesStorePrivateCopy::createFolder()};
    MessagesStorePrivateCopy::copyDatabase(folder, guard.folder);

    std::unique_ptr<SQLiteDatabase> database = MessagesStorePrivateCopy::open(guard.folder);
    MessagesStoreSchema schema;
    try {
        schema = MessagesStoreSchema::load(*database);
    } catch (const SQLiteDatabaseError& error) {
        database.reset();
        if (error.kind() == SQLiteDatabaseError::Kind::prepareFailed)
            throw MessagesStoreImportError::databaseUnreadable();
        throw;
    }

    auto contactResolver = std::make_shared<const MessagesContactResolver>(useContacts);
    guard.armed = false;
    return std::make_shared<PreparedMessagesImportState>(std::move(database), std::move(schema), folder,
                                                         std::move(contactResolver), from,
                                                         accessedSecurityScopedResource, guard.folder);
}

QList<MessagesChatCandidate> MessagesStoreImporter::loadChatCandidates(const QString& from, bool useContacts) const
{
    const std::shared_ptr<PreparedMessagesImportState> state = prepareImportState(from, useContacts);
    try {
        QList<MessagesChatCandidate> candidates = loadChatCandidates(*state);
        state->cleanup();
        return candidates;
    } catch (...) {
        state->cleanup();
        throw;
    }
}

ParsedArchivePayload MessagesStoreImporter::importChat(qint64 id, const QString& from, bool useContacts) const
{
    const std::shared_ptr<PreparedMessagesImportState> state = prepareImportState(from, useContacts);
    try {
        ParsedArchivePayload payload = importChat(id, *state, std::nullopt);
        state->cleanup();
        return payload;
    } catch (...) {
        state->cleanup();
        throw;
    }
}

MessagesBulkImportResult MessagesStoreImporter::importChats(const QList<qint64>& ids, const QString& from,
                                                            bool useContacts, const ProgressCallback& progress,
                                                            const PayloadCallback& onPayload) const
{
    // One payload to a batch, handed over and stored by the callback before the next chat loads.
    const auto storeOneByOne = [&onPayload](QList<ParsedArchivePayload> payloads) {
        QList<BatchImportOutcome> outcomes;
        for (ParsedArchivePayload& payload : payloads) {
            BatchImportOutcome outcome{payload.archive.id, payload.archive.id, nullptr};
            try {
                onPayload(std::move(payload));
            } catch (const std::exception&) {
                outcome.error = std::current_exception();
            }
            outcomes.append(outcome);
        }
        QPromise<QList<BatchImportOutcome>> promise;
        promise.start();
        promise.addResult(outcomes);
        promise.finish();
        return promise.future();
    };
    MessagesBulkImportPipeline::Limits oneByOne;
    oneByOne.payloads = 1;
    return importChatsInBatches(ids, from, useContacts, progress, {storeOneByOne, {}, oneByOne, 0});
}

MessagesBulkImportResult MessagesStoreImporter::importChats(const QList<qint64>& ids, const QString& from,
                                                            bool useContacts, const ProgressCallback& progress,
                                                            ArchiveStoreInterface& store) const
{
    const auto storeBatch = [&store](QList<ParsedArchivePayload> payloads) {
        return store.importArchives(std::move(payloads));
    };
    const auto finish = [&store] {
        try {
            store.run([](ArchiveStoreCore& core) { core.finishBulkImport(); }).waitForFinished();
        } catch (const std::exception&) {
            // Every conversation is stored by now; what is left unsettled is settled at the store's next import.
        }
    };
    return importChatsInBatches(
        ids, from, useContacts, progress,
        {storeBatch, finish, MessagesBulkImportPipeline::Limits(), MessagesChatPrefetcher::threadsToUse()});
}

MessagesBulkImportResult MessagesStoreImporter::importChatsInBatches(const QList<qint64>& ids, const QString& from,
                                                                     bool useContacts, const ProgressCallback& progress,
                                                                     const BatchDelivery& delivery)
{
    ImportPerformanceTimer timer(QStringLiteral("Messages bulk import"), MorrowlarkLog::importer());
    const int total = static_cast<int>(ids.size());
    if (progress)
        progress({MessagesBulkImportProgress::Phase::preparing, 0, total, std::nullopt});

    const std::shared_ptr<PreparedMessagesImportState> state = prepareImportState(from, useContacts);
    timer.mark(QStringLiteral("source database copy + schema"));

    QHash<qint64, MessagesChatCandidate> candidatesByID;
    try {
        const QList<MessagesChatCandidate> candidates = loadChatCandidates(*state);
        for (const MessagesChatCandidate& candidate : candidates)
            candidatesByID.insert(candidate.id, candidate);
        timer.mark(QStringLiteral("source conversation loading"), candidates.size());
    } catch (...) {
        state->cleanup();
        throw;
    }

    QList<MessagesChatPrefetcher::Request> requests;
    requests.reserve(total);
    for (const qint64 id : ids) {
        const auto found = candidatesByID.constFind(id);
        requests.append({id, found == candidatesByID.cend() ? std::nullopt : std::optional(*found)});
    }
    std::optional<MessagesChatPrefetcher> prefetcher;
    try {
        if (delivery.loaderThreads > 0)
            prefetcher.emplace(*state, requests, delivery.loaderThreads);
    } catch (...) {
        state->cleanup();
        throw;
    }
    MessagesBulkImportPipeline pipeline(total, delivery.sink, delivery.limits, timer, delivery.finish);
    for (int i = 0; i < total && !pipeline.stopped(); ++i) {
        const MessagesChatPrefetcher::Request& request = requests.at(i);
        const std::optional<QString> title =
            request.candidate ? std::optional<QString>(request.candidate->title) : std::nullopt;
        if (progress)
            progress({MessagesBulkImportProgress::Phase::importing, i, total, title});
        try {
            if (prefetcher)
                pipeline.handOver(i, request.chatID, title, prefetcher->take(i));
            else if (!request.candidate)
                throw MessagesStoreImportError::threadNotFound();
            else
                pipeline.handOver(i, request.chatID, title, importChat(request.chatID, *state, request.candidate));
        } catch (const std::exception& error) {
            pipeline.fail(i, request.chatID, title, error);
        }
    }
    prefetcher.reset();
    MessagesBulkImportResult result = pipeline.finish();

    if (progress)
        progress({MessagesBulkImportProgress::Phase::finishing, static_cast<int>(result.importedThreadIDs.size()),
                  total, std::nullopt});
    timer.mark(QStringLiteral("progress finalization"), result.importedThreadIDs.size());
    state->cleanup();
    return result;
}

QList<MessagesChatCandidate> MessagesStoreImporter::loadChatCandidates(PreparedMessagesImportState& state)
{
    return MessagesChatCandidateLister::cachedCandidates(state);
}

QList<MessagesChatCandidate> MessagesStoreImporter::loadChatCandidates(SQLiteDatabase& database,
                                                                       const MessagesStoreSchema& schema,
                                                                       const MessagesContactResolver& contactResolver,
                                                                       HandleCache& resolvedHandles)
{
    return MessagesChatCandidateLister(database, schema, contactResolver, resolvedHandles).load();
}

QString MessagesStoreImporter::chatCandidateImportableMessagePredicate(const MessagesStoreSchema& schema)
{
    return MessagesChatCandidateLister::importableMessagePredicate(schema);
}

std::optional<QDateTime> MessagesStoreImporter::decodeMessagesDate(qint64 value)
{
    return MessagesChatCandidateLister::decodeMessagesDate(value);
}

ParsedArchivePayload MessagesStoreImporter::importChat(qint64 id, PreparedMessagesImportState& state,
                                                       const std::optional<MessagesChatCandidate>& candidate)
{
    return MessagesChatLoader::importChat(id, state, candidate);
}

ImportedConversationArchive
MessagesStoreImporter::loadArchive(qint64 chatID, const MessagesChatCandidate& candidate, SQLiteDatabase& database,
                                   const MessagesStoreSchema& schema, const QString& messagesFolderURL,
                                   const MessagesContactResolver& contactResolver, HandleCache& resolvedHandles)
{
    return MessagesChatLoader(database, schema, messagesFolderURL, contactResolver, resolvedHandles)
        .loadArchive(chatID, candidate);
}

std::optional<QString> MessagesStoreImporter::decodeAttributedBody(const std::optional<QByteArray>& bytes)
{
    return MessagesChatLoader::decodeAttributedBody(bytes);
}

QString MessagesStoreImporter::messageMetadataJSON(qint64 rowID, const QString& guid,
                                                   const std::optional<QString>& senderHandle)
{
    return MessagesChatLoader::messageMetadataJSON(rowID, guid, senderHandle);
}

QString MessagesStoreImporter::archiveID(const MessagesChatCandidate& candidate)
{
    return MessagesChatLoader::archiveID(candidate);
}

QList<QString> MessagesStoreImporter::archiveWarnings()
{
    return MessagesChatLoader::archiveWarnings();
}

QMap<QString, ImportedParticipant>
MessagesStoreImporter::loadChatParticipants(qint64 chatID, SQLiteDatabase& database, const MessagesStoreSchema& schema,
                                            const MessagesContactResolver& contactResolver,
                                            HandleCache& resolvedHandles)
{
    return MessagesChatLoader(database, schema, QString(), contactResolver, resolvedHandles).loadParticipants(chatID);
}

QList<QString>
MessagesStoreImporter::conversationTitleFallbackNames(const QList<ResolvedMessagesHandle>& resolvedParticipants,
                                                      const std::optional<ResolvedMessagesHandle>& resolvedIdentifier)
{
    return MessagesChatCandidateLister::titleFallbackNames(resolvedParticipants, resolvedIdentifier);
}

ResolvedMessagesHandle MessagesStoreImporter::resolvedHandle(const QString& handle,
                                                             const MessagesContactResolver& contactResolver,
                                                             HandleCache& cache)
{
    return MessagesContactResolver::resolvedHandle(handle, contactResolver, cache);
}

QMap<qint64, QList<ImportedAttachment>> MessagesStoreImporter::loadAttachments(qint64 chatID, SQLiteDatabase& database,
                                                                               const MessagesStoreSchema& schema,
                                                                               const QString& messagesFolderURL)
{
    return MessagesAttachmentResolver(messagesFolderURL).loadAttachments(chatID, database, schema);
}

std::optional<QString> MessagesStoreImporter::resolveAttachmentPath(const std::optional<QString>& storedName,
                                                                    const QString& messagesFolderURL)
{
    return MessagesAttachmentResolver(messagesFolderURL).resolvePath(storedName);
}

AttachmentKind MessagesStoreImporter::inferAttachmentKind(const std::optional<QString>& path, const QString& filename,
                                                          const std::optional<QString>& mimeType,
                                                          const std::optional<QString>& uti)
{
    return MessagesAttachmentResolver::inferKind(path, filename, mimeType, uti);
}

QList<QString> MessagesStoreImporter::orderedUniqueAttachmentIDs(const QList<ImportedAttachment>& attachments)
{
    return MessagesAttachmentResolver::orderedUniqueIDs(attachments);
}

QList<ImportedAttachment> MessagesStoreImporter::orderedUniqueAttachments(const QList<ImportedAttachment>& attachments)
{
    return MessagesAttachmentResolver::orderedUnique(attachments);
}
