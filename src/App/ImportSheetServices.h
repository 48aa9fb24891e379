#pragma once

#include "Import/FullDiskAccessProbe.h"
#include "Import/MessagesBulkImport.h"
#include "Import/MessagesChatCandidate.h"
#include "Import/MessagesStoreLocationResolver.h"
#include "Models/Enumerations.h"
#include "Models/ImportedConversationArchive.h"

#include <QFuture>
#include <QList>
#include <QString>
#include <functional>
#include <memory>

class ArchiveStoreInterface;

// Everything the import sheet asks of the machine: the full disk access probe, the Messages folder lookup,
// the Contacts access state, and the listing and import of chats. Futures finish on any thread; the sheet
// continues on the main thread. Tests replace it to finish each future when they want.
class ImportSheetServices {
public:
    using ProgressCallback = std::function<void(const MessagesBulkImportProgress&)>;
    // Adjusts a payload before it is stored (the demo library's preparation); may throw.
    using PayloadPreparation = std::function<ParsedArchivePayload(const ParsedArchivePayload&)>;

    virtual ~ImportSheetServices() = default;

    virtual QString homeDirectory() const = 0;
    virtual FullDiskAccessStatus fullDiskAccessStatus() = 0;

    virtual MessagesStoreAutoDetectionResult autoDetectionResult() = 0;
    virtual void rememberMessagesFolderAccess(const QString& path) = 0;
    virtual bool hasSavedMessagesFolderAccess() = 0;
    virtual void forgetMessagesFolderAccess() = 0;

    virtual MessagesContactAccessState currentContactAccessState(bool enabled) = 0;
    // Both go through the application's one Contacts request, which announces a real answer to every part.
    virtual QFuture<MessagesContactAccessState> requestContactAccessIfNeeded(bool enabled) = 0;
    // After a refusal: drops it and asks again.
    virtual QFuture<MessagesContactAccessState> requestContactAccessAgain() = 0;

    virtual QFuture<QList<MessagesChatCandidate>> loadChatCandidates(const QString& from, bool useContacts) = 0;
    virtual QFuture<ParsedArchivePayload> importChat(qint64 id, const QString& from, bool useContacts,
                                                     PayloadPreparation prepare) = 0;
    // Stores each chat in the given store; a chat that cannot be read, prepared or stored becomes a failure of
    // the result. progress is called on the importing thread.
    virtual QFuture<MessagesBulkImportResult> importChats(const QList<qint64>& ids, const QString& from,
                                                          bool useContacts, ProgressCallback progress,
                                                          std::shared_ptr<ArchiveStoreInterface> store,
                                                          PayloadPreparation prepare) = 0;
};
