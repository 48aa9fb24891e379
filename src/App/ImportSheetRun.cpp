/*
 * Carries one import from the sheet through authorization, an optional Contacts request, and
 * either a single-chat or a bulk import, then hands the stored ids back to the window's callbacks.
 * start creates a run parented to the view model, and each of its asynchronous steps resumes on
 * the main thread through continueWith. The sheet is watched through a QPointer and written only
 * while it exists; the settings the run needs are copied from it at construction, so closing the
 * panel changes nothing. The session epoch taken at authorization decides whether results are
 * published, and finish marks the run done and deletes it later.
 */
#include "App/ImportSheetRun.h"

#include "App/DemoLibrarySeedProvider.h"
#include "Contacts/ContactDisplayResolver.h"
#include "Utilities/MorrowlarkLog.h"

#include <QCoreApplication>
#include <QMutex>

// The latest progress report of the importing thread; at most one delivery to the main thread is pending.
struct ImportSheetRun::ProgressSlot {
    QMutex mutex;
    // Only the newest report is kept: if reports 3, 4 and 5 arrive before the main thread runs the
    // pending delivery, that one delivery shows 5 and the others are never seen.
    std::optional<MessagesBulkImportProgress> latest;
    bool deliveryPending = false;
};

void ImportSheetRun::start(AppViewModel& viewModel, ImportSheetModel* sheet,
                           std::shared_ptr<ImportSheetServices> services, ImportSheetCallbacks callbacks,
                           QList<qint64> ids, QString folder)
{
    // The run owns itself and ends through finish; besides that, only its QObject parent, the view
    // model, can delete it.
    auto* run = new ImportSheetRun(viewModel, sheet, std::move(services), std::move(callbacks), std::move(ids),
                                   std::move(folder));
    // With no authorizeImport callback, authorization and the first import step run synchronously
    // inside start.
    if (!run->m_callbacks.authorizeImport)
        return run->authorized(true);
    // A future that fails or yields no value counts as a refusal through value_or(false).
    run->continueWith(run->m_callbacks.authorizeImport(),
                      [run](FutureOutcome<bool> done) { run->authorized(done.value.value_or(false)); });
}

ImportSheetRun::ImportSheetRun(AppViewModel& viewModel, ImportSheetModel* sheet,
                               std::shared_ptr<ImportSheetServices> services, ImportSheetCallbacks callbacks,
                               QList<qint64> ids, QString folder)
    : QObject(&viewModel), m_viewModel(&viewModel), m_sheet(sheet), m_services(std::move(services)),
      m_callbacks(std::move(callbacks)), m_ids(std::move(ids)), m_folder(std::move(folder)),
      m_useContactsNames(sheet->useContactsNames()), m_isDemo(sheet->isDemoImport()), m_importMode(sheet->importMode()),
      m_listedCount(sheet->messagesChats().size()), m_selectedCount(sheet->selectedMessagesChatIDs().size()),
      m_contactsState(sheet->contactsAccessState()), m_progress(std::make_shared<ProgressSlot>())
{
}

// A cancelled step leaves the run where it stands; once the view model is gone the run only ends.
template <typename T, typename Handler> void ImportSheetRun::continueWith(QFuture<T> future, Handler handler)
{
    continueOnMainThread(std::move(future), this,
                         [this, handler = std::move(handler)](FutureOutcome<T> outcome) mutable {
                             if (outcome.canceled)
                                 return;
                             // Every handler dereferences the view model, so none may run after it
                             // is gone.
                             if (!m_viewModel)
                                 return finish();
                             handler(std::move(outcome));
                         });
}

bool ImportSheetRun::isSessionStillOurs() const
{
    // A different epoch means the session changed after authorization, so nothing may be shown or
    // handed back.
    return m_viewModel && m_viewModel->sessionEpoch() == m_epoch;
}

void ImportSheetRun::authorized(bool allowed)
{
    if (!allowed) {
        // A refusal clears the sheet's busy state and progress text but leaves any validation
        // message in place.
        if (m_sheet) {
            m_sheet->setPreparingMessagesImport(false);
            m_sheet->setImportProgressMessage(std::nullopt);
        }
        return finish();
    }
    // The epoch is taken only once the import is allowed, so results are later judged against the
    // session that allowed it.
    m_epoch = m_viewModel->sessionEpoch();
    // Contacts is asked only for a real import that wants names while the answer is still
    // undetermined; otherwise the sheet's current state is used, or the copy taken at construction
    // if the sheet has closed.
    if (m_isDemo || !m_useContactsNames ||
        m_services->currentContactAccessState(true) != MessagesContactAccessState::notDetermined)
        return importChats(m_sheet ? m_sheet->contactsAccessState() : m_contactsState);

    // The sheet shows the usage text while the system request is pending.
    if (m_sheet)
        m_sheet->setContactsAccess(MessagesContactAccessState::notDetermined, ImportSheetModel::contactsUsageMessage());
    continueWith(m_services->requestContactAccessIfNeeded(true),
                 [this](FutureOutcome<MessagesContactAccessState> done) {
                     if (!done.value)
                         return;
                     const MessagesContactAccessState answer = *done.value;
                     // The resolver is refreshed before the import so the names reflect the new
                     // answer; with the sheet gone, a ready future lets the import go on at once.
                     QFuture<void> refreshed =
                         m_sheet ? m_sheet->contactsResolver().refresh(!m_isDemo && m_useContactsNames, false)
                                 : QtFuture::makeReadyFuture();
                     continueWith(refreshed, [this, answer](const FutureOutcome<void>&) {
                         if (m_sheet)
                             m_sheet->setContactsAccess(answer, ImportSheetModel::contactsMessage(answer, m_isDemo));
                         importChats(answer);
                     });
                 });
}

void ImportSheetRun::importChats(MessagesContactAccessState contactsState)
{
    m_contactsState = contactsState;
    // For example, a demo import, or names switched off, imports without Contacts even when access
    // is authorized.
    const bool useContacts = !m_isDemo && m_useContactsNames && contactsState == MessagesContactAccessState::authorized;
    // Exactly one id takes the single-chat path, which opens the stored conversation afterwards;
    // any other count goes through the bulk import.
    if (m_ids.size() == 1)
        importOne(useContacts);
    else
        importMany(useContacts);
}

ImportSheetServices::PayloadPreparation ImportSheetRun::demoPreparation() const
{
    const std::shared_ptr<DemoLibrarySeedProvider> provider =
        m_isDemo && m_viewModel ? m_viewModel->demoLibrarySeedProvider() : nullptr;
    if (!provider)
        return {};
    return [provider, folder = m_folder](const ParsedArchivePayload& payload) {
        return provider->preparingDemoArchive(payload, folder);
    };
}

void ImportSheetRun::importOne(bool useContacts)
{
    continueWith(m_services->importChat(m_ids.first(), m_folder, useContacts, demoPreparation()),
                 [this](FutureOutcome<ParsedArchivePayload> done) {
                     // A failed read or preparation becomes the sheet's validation message, built
                     // from the caught exception.
                     if (!done.value) {
                         if (m_sheet) {
                             m_sheet->setPreparingMessagesImport(false);
                             m_sheet->setValidationMessage(ImportSheetModel::humanReadableImportFailure(
                                 ImportSheetFailure::from(done.exception)));
                         }
                         return finish();
                     }
                     const ParsedArchivePayload& payload = *done.value;
                     if (!isSessionStillOurs()) {
                         // Locked meanwhile: the conversation is kept, but nothing may show behind the lock.
                         logFailure(m_ids.first(), m_viewModel->store()->importArchive(payload));
                         if (m_sheet)
                             m_sheet->setPreparingMessagesImport(false);
                         return finish();
                     }
                     // importParsedArchive yields an optional id; a failed or empty result only
                     // clears the busy state.
                     continueWith(m_viewModel->importParsedArchive(payload),
                                  [this](FutureOutcome<std::optional<QString>> stored) {
                                      if (m_sheet)
                                          m_sheet->setPreparingMessagesImport(false);
                                      // Not the archive id: another chat may hold it, and the window would open that.
                                      const std::optional<QString> storedID = stored.value.value_or(std::nullopt);
                                      // Hands back only a stored id in the same session; finish
                                      // runs in every case.
                                      if (storedID && isSessionStillOurs())
                                          handBack({*storedID});
                                      finish();
                                  });
                 });
}

void ImportSheetRun::importMany(bool useContacts)
{
    // The busy token travels with the continuation and is released on each path that ends the bulk
    // import.
    AppViewModel::BusyToken busy = m_viewModel->beginBusy();
    std::shared_ptr<ProgressSlot> slot = m_progress;
    // Runs on the importing thread, so it touches only the shared slot, which outlives the run,
    // and never the run's members.
    ImportSheetServices::ProgressCallback progress = [slot, receiver = this](const MessagesBulkImportProgress& report) {
        QMutexLocker locker(&slot->mutex);
        slot->latest = report;
        if (slot->deliveryPending)
            return;
        // While a delivery is pending, further reports only replace latest, so the main thread
        // gets at most one queued call at a time.
        slot->deliveryPending = true;
        // A queued call to a receiver that is gone by then is dropped with it.
        QMetaObject::invokeMethod(receiver, &ImportSheetRun::deliverProgress, Qt::QueuedConnection);
    };
    continueWith(
        m_services->importChats(m_ids, m_folder, useContacts, progress, m_viewModel->store(), demoPreparation()),
        [this, busy](FutureOutcome<MessagesBulkImportResult> done) mutable {
            if (!done.value) {
                busy.release();
                if (m_sheet) {
                    m_sheet->setPreparingMessagesImport(false);
                    m_sheet->setImportProgressMessage(std::nullopt);
                    m_sheet->setValidationMessage(
                        ImportSheetModel::humanReadableImportFailure(ImportSheetFailure::from(done.exception)));
                }
                return finish();
            }
            finishMany(*done.value, std::move(busy));
        });
}

void ImportSheetRun::deliverProgress()
{
    std::optional<MessagesBulkImportProgress> report;
    {
        QMutexLocker locker(&m_progress->mutex);
        // Moving out of an optional leaves it engaged, so reset is needed or the next delivery
        // would see a stale, moved-from report.
        report = std::move(m_progress->latest);
        m_progress->latest.reset();
        m_progress->deliveryPending = false;
    }
    // A report still on its way when the run ended says nothing the end has not said.
    if (report && m_sheet && !m_isFinished)
        m_sheet->setImportProgressMessage(ImportSheetModel::bulkImportProgressMessage(*report));
}

void ImportSheetRun::finishMany(const MessagesBulkImportResult& result, AppViewModel::BusyToken busy)
{
    // Chats that failed one by one are only logged; the chats that were stored still count.
    for (const MessagesBulkImportFailure& failure : result.failures)
        logFailure(failure.chatID, failure.errorDescription);
    if (result.libraryFailure)
        qCWarning(MorrowlarkLog::importer).noquote() << QStringLiteral("The import stopped: ") + *result.libraryFailure;
    // After a lock the stored chats stay in the store, but nothing is refreshed, shown or handed
    // back.
    if (!isSessionStillOurs()) {
        busy.release();
        if (m_sheet)
            m_sheet->setPreparingMessagesImport(false);
        return finish();
    }
    // Filters and the selected thread are cleared so the refreshed library shows the imported
    // threads.
    m_viewModel->setLibraryFilters(LibraryFilters());
    m_viewModel->setSelectedThreadID(std::nullopt);
    continueWith(m_viewModel->refreshLibrary(true), [this, result, busy](const FutureOutcome<void>&) mutable {
        busy.release();
        if (m_sheet)
            m_sheet->setPreparingMessagesImport(false);
        // The refresh can outlast a lock, so the session is checked again before anything is
        // shown.
        if (!isSessionStillOurs())
            return finish();
        // A library that could take no more is said once, and the sheet stays open with it.
        if (result.libraryFailure || result.importedThreadIDs.isEmpty()) {
            if (m_sheet) {
                m_sheet->setImportProgressMessage(std::nullopt);
                // With no library failure but nothing imported, a fixed hint replaces the error
                // text.
                m_sheet->setValidationMessage(result.libraryFailure.value_or(QStringLiteral(
                    "Morrowlark couldn’t bring in those conversations yet. Open Messages on this Mac, let it finish "
                    "loading, then try again.")));
            }
            return finish();
        }
        // The same text goes to the status message and to a timed activity banner before the sheet
        // is handed back.
        const QString text = ImportSheetModel::bulkImportCompletionMessage(result);
        m_viewModel->setStatusMessage(text);
        m_viewModel->showActivityStatus(text, false, AppViewModel::statusBannerDuration);
        handBack(result.importedThreadIDs);
        finish();
    });
}

void ImportSheetRun::logFailure(qint64 chatID, const QString& error)
{
    qCWarning(MorrowlarkLog::importer).noquote()
        << QStringLiteral("Chat %1 was not imported: %2").arg(chatID).arg(error);
}

void ImportSheetRun::logFailure(qint64 chatID, QFuture<QString> storing)
{
    // Nothing else waits for this import, so its failure would otherwise go unseen.
    continueOnMainThread(std::move(storing), [chatID](const FutureOutcome<QString>& stored) {
        // Only an error is logged; a successful store needs no further step.
        if (stored.error)
            logFailure(chatID, *stored.error);
    });
}

MessagesImportMode ImportSheetRun::completionMode(const QList<QString>& ids) const
{
    // A live sheet answers from its current list; otherwise the counts copied at construction are
    // used.
    if (m_sheet)
        return m_sheet->completionMode(ids);
    return ImportSheetModel::completionMode(m_importMode, m_listedCount, m_selectedCount, ids);
}

void ImportSheetRun::handBack(const QList<QString>& ids)
{
    // Both callbacks are optional, and onClose closes the sheet even though this continuation is
    // still finishing.
    if (m_callbacks.onImportCompleted)
        m_callbacks.onImportCompleted(completionMode(ids), ids);
    if (m_callbacks.onClose)
        m_callbacks.onClose();
}

void ImportSheetRun::finish()
{
    // m_isFinished lets a progress delivery still queued be ignored; deleteLater lets the current
    // continuation return before the run is destroyed.
    m_isFinished = true;
    deleteLater();
}
