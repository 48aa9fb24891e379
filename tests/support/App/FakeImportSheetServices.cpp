#include "FakeImportSheetServices.h"

FullDiskAccessStatus FakeImportSheetServices::fullDiskAccessStatus()
{
    calls.append(QStringLiteral("probe"));
    return fullDiskAccess;
}

MessagesStoreAutoDetectionResult FakeImportSheetServices::autoDetectionResult()
{
    calls.append(QStringLiteral("detect"));
    return detection;
}

void FakeImportSheetServices::rememberMessagesFolderAccess(const QString& path)
{
    remembered = path;
}

void FakeImportSheetServices::forgetMessagesFolderAccess()
{
    remembered.reset();
}

MessagesContactAccessState FakeImportSheetServices::currentContactAccessState(bool enabled)
{
    return enabled ? contactsState : MessagesContactAccessState::disabledByChoice;
}

QFuture<MessagesContactAccessState> FakeImportSheetServices::requestContactAccessIfNeeded(bool)
{
    calls.append(QStringLiteral("contacts request"));
    contactRequests.append(Pending<MessagesContactAccessState>());
    return contactRequests.last().promise->future();
}

QFuture<MessagesContactAccessState> FakeImportSheetServices::requestContactAccessAgain()
{
    calls.append(QStringLiteral("contacts request again"));
    contactRequests.append(Pending<MessagesContactAccessState>());
    return contactRequests.last().promise->future();
}

QFuture<QList<MessagesChatCandidate>> FakeImportSheetServices::loadChatCandidates(const QString& from, bool useContacts)
{
    calls.append(QStringLiteral("list ") + from);
    Listing listing;
    listing.from = from;
    listing.useContacts = useContacts;
    listings.append(listing);
    return listing.promise->future();
}

QFuture<ParsedArchivePayload> FakeImportSheetServices::importChat(qint64 id, const QString& from, bool useContacts,
                                                                  PayloadPreparation prepare)
{
    calls.append(QStringLiteral("import %1").arg(id));
    SingleImport single;
    single.id = id;
    single.from = from;
    single.useContacts = useContacts;
    single.prepare = std::move(prepare);
    singles.append(single);
    return single.promise->future();
}

QFuture<MessagesBulkImportResult> FakeImportSheetServices::importChats(const QList<qint64>& ids, const QString& from,
                                                                       bool useContacts, ProgressCallback progress,
                                                                       std::shared_ptr<ArchiveStoreInterface> store,
                                                                       PayloadPreparation prepare)
{
    QStringList texts;
    for (qint64 id : ids)
        texts.append(QString::number(id));
    calls.append(QStringLiteral("bulk ") + texts.join(QLatin1Char(',')));
    BulkImport bulk;
    bulk.ids = ids;
    bulk.from = from;
    bulk.useContacts = useContacts;
    bulk.progress = std::move(progress);
    bulk.store = std::move(store);
    bulk.prepare = std::move(prepare);
    bulks.append(bulk);
    return bulk.promise->future();
}
