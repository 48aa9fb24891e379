#include "App/MessagesImportSheetServices.h"

#include "Contacts/ContactAccessRequestCoordinator.h"
#include "Database/ArchiveStoreInterface.h"
#include "Import/MessagesStoreImporter.h"
#include "Utilities/MainThreadFuture.h"

MessagesImportSheetServices::MessagesImportSheetServices(QString homeDirectory)
    : m_locationResolver(std::move(homeDirectory), m_settings)
{
}

FullDiskAccessStatus MessagesImportSheetServices::fullDiskAccessStatus()
{
    return FullDiskAccessProbe::currentStatus(m_locationResolver.homeDirectory());
}

MessagesStoreAutoDetectionResult MessagesImportSheetServices::autoDetectionResult()
{
    return m_locationResolver.autoDetectionResult();
}

void MessagesImportSheetServices::rememberMessagesFolderAccess(const QString& path)
{
    m_locationResolver.rememberMessagesFolderAccess(path);
}

bool MessagesImportSheetServices::hasSavedMessagesFolderAccess()
{
    return m_locationResolver.hasSavedMessagesFolderAccess();
}

void MessagesImportSheetServices::forgetMessagesFolderAccess()
{
    m_locationResolver.forgetMessagesFolderAccess();
}

MessagesContactAccessState MessagesImportSheetServices::currentContactAccessState(bool enabled)
{
    return MessagesStoreImporter::currentContactAccessState(enabled);
}

QFuture<MessagesContactAccessState> MessagesImportSheetServices::requestContactAccessIfNeeded(bool enabled)
{
    return ContactAccessRequestCoordinator::shared().requestIfNeeded(enabled);
}

QFuture<MessagesContactAccessState> MessagesImportSheetServices::requestContactAccessAgain()
{
    return ContactAccessRequestCoordinator::shared().requestAgain();
}

QFuture<QList<MessagesChatCandidate>> MessagesImportSheetServices::loadChatCandidates(const QString& from,
                                                                                      bool useContacts)
{
    return runOnPool([from, useContacts] { return MessagesStoreImporter().loadChatCandidates(from, useContacts); });
}

QFuture<ParsedArchivePayload> MessagesImportSheetServices::importChat(qint64 id, const QString& from, bool useContacts,
                                                                      PayloadPreparation prepare)
{
    return runOnPool([id, from, useContacts, prepare] {
        ParsedArchivePayload payload = MessagesStoreImporter().importChat(id, from, useContacts);
        return prepare ? prepare(payload) : payload;
    });
}

QFuture<MessagesBulkImportResult> MessagesImportSheetServices::importChats(const QList<qint64>& ids,
                                                                           const QString& from, bool useContacts,
                                                                           ProgressCallback progress,
                                                                           std::shared_ptr<ArchiveStoreInterface> store,
                                                                           PayloadPreparation prepare)
{
    return runOnPool([ids, from, useContacts, progress, store, prepare] {
        const MessagesStoreImporter importer;
        if (!prepare)
            return importer.importChats(ids, from, useContacts, progress, *store);
        // Prepared payloads go one at a time: each is stored before the next chat loads.
        return importer.importChats(ids, from, useContacts, progress,
                                    [&store, &prepare](ParsedArchivePayload&& payload) {
                                        // result() rethrows the store's error, which makes the chat a failure of the
                                        // run.
                                        (void)store->importArchive(prepare(payload)).result();
                                    });
    });
}
