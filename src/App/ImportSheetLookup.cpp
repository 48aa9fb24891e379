/*
 * Drives the sheet from its appearance to a filled chat list. appear refreshes the contacts
 * resolver and then lists the demo folder, starts detection, or relists a known folder.
 * connectMessagesStore checks Full Disk Access and detection before calling loadMessagesChats,
 * whose asynchronous result finishListing applies only while its generation is the latest and the
 * sheet is open. Contacts requests go through askForContacts. Activation of the application and
 * contacts changes reconnect or relist. continueWith brings each future's outcome to the main
 * thread and drops cancelled ones.
 */
#include "App/ImportSheetModel.h"

#include "App/FilePanels.h"
#include "Contacts/ContactDisplayResolver.h"
#include "Platform/PlatformLinks.h"

#include <QDir>
#include <QFileInfo>

// The sheet's look-up of Messages: finding its folder, listing its chats, and the Contacts access the names need.

namespace {

// A chosen "chat.db" stands for the folder that holds it; anything else is taken as the folder itself.
QString folderOf(const QString& url)
{
    const QFileInfo info(url);
    // Only a file named "chat.db" is reduced to its parent, so "/x/Messages/chat.db" becomes
    // "/x/Messages"; a directory with that name is kept as given.
    return info.fileName() == u"chat.db" && !info.isDir() ? info.path() : url;
}

QString loadKind(bool autoDetected)
{
    return autoDetected ? QStringLiteral("Automatic") : QStringLiteral("Manual");
}

} // namespace

// A cancelled step ends the look-up where it stands; a failed one still continues, to show its failure.
template <typename T, typename Handler> void ImportSheetModel::continueWith(QFuture<T> future, Handler handler)
{
    continueOnMainThread(std::move(future), this, [handler = std::move(handler)](FutureOutcome<T> outcome) mutable {
        if (!outcome.canceled)
            handler(std::move(outcome));
    });
}

void ImportSheetModel::appear()
{
    // Records the setting this appearance ran with; the settings connection compares later values
    // against this key before running appear again.
    m_appearanceKey = useContactsNames();
    m_hasSavedMessagesFolderAccess = m_services->hasSavedMessagesFolderAccess();
    refreshContactAccessState();
    const bool demo = isDemoImport();
    // The resolver is enabled only for authorized, non-demo lookups with names on. Its refresh
    // finishing, whether it succeeded or failed, is what starts the listing.
    const bool enabled = useContactsNames() && m_contactsAccessState == MessagesContactAccessState::authorized && !demo;
    continueWith(m_contactsResolver->refresh(enabled, false), [this](const FutureOutcome<void>&) {
        m_hasStartedAutomaticLookup = true;
        // Setting this flag lets rescanButton show and lets onApplicationDidBecomeActive react
        // from now on.
        emit changed();
        // A demo build lists its bundled folder as automatic, ahead of any saved or detected
        // folder.
        if (const auto demoFolder = demoMessagesFolder())
            return loadMessagesChats(*demoFolder, true);
        // With no known folder, detection starts from scratch; a known folder is relisted as a
        // manual choice, so a success saves its access again.
        if (!m_messagesFolderURL)
            connectMessagesStore();
        else
            loadMessagesChats(*m_messagesFolderURL, false);
    });
}

void ImportSheetModel::cancel()
{
    // Marks the sheet closed, so finishListing discards any listing that ends after this.
    m_isClosed = true;
    if (m_callbacks.onClose)
        m_callbacks.onClose();
}

void ImportSheetModel::refreshContactAccessState()
{
    m_contactsAccessState = m_services->currentContactAccessState(useContactsNames());
    m_contactsMessage = contactsMessage(m_contactsAccessState, isDemoImport());
    emit changed();
}

void ImportSheetModel::resetImportState()
{
    // Clears the folder, messages, chats, search and selection. The Full Disk Access status and
    // the contacts access state are kept; callers such as connectMessagesStore refresh the latter
    // themselves.
    m_validationMessage.reset();
    m_messagesFolderURL.reset();
    m_contactsMessage.reset();
    m_importProgressMessage.reset();
    // setChats also drops the cached display titles.
    setChats({});
    m_list.setSearchText({});
    emit rowsChanged();
    setSelection({});
    m_showsManualMessagesFallback = false;
    emit changed();
}

void ImportSheetModel::connectMessagesStore()
{
    resetImportState();
    refreshContactAccessState();
    m_fullDiskAccessStatus = m_services->fullDiskAccessStatus();
    // When access is denied, no failure text or manual fallback is set. While nothing is listed,
    // statusCard and listArea both show the Full Disk Access notice instead.
    if (m_fullDiskAccessStatus.kind == FullDiskAccessStatus::Kind::denied) {
        logAutoDetect(QStringLiteral("Skipping automatic Messages lookup — Full Disk Access is denied"));
        m_validationMessage.reset();
        m_showsManualMessagesFallback = false;
        emit changed();
        return;
    }
    logAutoDetect(QStringLiteral("Starting automatic Messages lookup"));
    const MessagesStoreAutoDetectionResult result = m_services->autoDetectionResult();
    // A missing folder still records its path, so folderLine shows where it was looked for, while
    // the fallback offers a manual choice.
    if (result.kind == MessagesStoreAutoDetectionResult::Kind::messagesFolderMissing) {
        m_messagesFolderURL = result.folder;
        logAutoDetect(QStringLiteral("Messages folder missing at ") + result.folder);
        m_validationMessage = humanReadableAutoDetectFailure({MessagesStoreImportError::Kind::folderNotFound, {}});
        m_showsManualMessagesFallback = true;
        emit changed();
        return;
    }
    logAutoDetect(QStringLiteral("Resolved automatic Messages path to ") + result.folder);
    // The detected path is listed as automatic, so a failure is weighed against Full Disk Access
    // and a success is not remembered as a saved folder.
    loadMessagesChats(result.folder, true);
}

void ImportSheetModel::loadMessagesChats(const QString& url, bool autoDetected)
{
    m_validationMessage.reset();
    m_importProgressMessage.reset();
    m_isLoadingMessagesChats = true;
    // Search and selection are cleared now, but the previous chats stay on show until the result
    // replaces them.
    m_list.setSearchText({});
    emit rowsChanged();
    setSelection({});
    // The stored folder is the folder form, while the listing itself is asked for with the url as
    // given, which may be a chosen chat.db file.
    const QString folder = folderOf(url);
    m_messagesFolderURL = folder;
    logAutoDetect(loadKind(autoDetected) + QStringLiteral(" load starting from ") + url);
    emit changed();

    // Only the latest listing may write its result; an earlier one that ends later is dropped.
    const quint64 generation = ++m_listingGeneration;
    // The access state is read once here and passed on, so the state shown afterwards matches the
    // one the listing was built with.
    const MessagesContactAccessState state = m_services->currentContactAccessState(useContactsNames());
    const bool useContacts = !isDemoImport() && useContactsNames() && state == MessagesContactAccessState::authorized;
    continueWith(
        m_services->loadChatCandidates(url, useContacts),
        [this, generation, url, folder, autoDetected, state](FutureOutcome<QList<MessagesChatCandidate>> done) {
            finishListing(generation, url, folder, autoDetected, state, std::move(done));
        });
}

void ImportSheetModel::finishListing(quint64 generation, const QString& url, const QString& folder, bool autoDetected,
                                     MessagesContactAccessState state, FutureOutcome<QList<MessagesChatCandidate>> done)
{
    // Stale listings and any that end after cancel change nothing.
    if (generation != m_listingGeneration || m_isClosed)
        return;
    const bool demo = isDemoImport();
    // A failed listing has no value, so chats falls back to empty; the exception, when present, is
    // what marks the failure.
    QList<MessagesChatCandidate> chats = std::move(done.value).value_or(QList<MessagesChatCandidate>());
    std::optional<ImportSheetFailure> failure;
    if (done.exception)
        failure = ImportSheetFailure::from(done.exception);
    m_contactsAccessState = state;
    m_contactsMessage = contactsMessage(state, demo);
    m_messagesFolderURL = folder;

    if (failure) {
        setChats({});
        logAutoDetect(loadKind(autoDetected) + QStringLiteral(" load failed from ") + url + QStringLiteral(": ") +
                      describeAutoDetectFailure(*failure));
        // A failed automatic load checks Full Disk Access again, and if it is now denied, the
        // notice replaces the failure text. A failed manual selection always gets its own failure
        // text and the fallback.
        if (autoDetected) {
            const FullDiskAccessStatus status = m_services->fullDiskAccessStatus();
            if (status.kind == FullDiskAccessStatus::Kind::denied) {
                m_fullDiskAccessStatus = status;
                m_validationMessage.reset();
                m_showsManualMessagesFallback = false;
            } else {
                m_validationMessage = humanReadableAutoDetectFailure(*failure);
                m_showsManualMessagesFallback = true;
            }
        } else {
            m_validationMessage = humanReadableManualSelectionFailure(*failure);
            m_showsManualMessagesFallback = true;
        }
        m_isLoadingMessagesChats = false;
        emit changed();
        return;
    }

    const qsizetype count = chats.size();
    setChats(std::move(chats));
    // Each successful listing resets the selection to the mode's default: nothing in single mode,
    // every listed chat otherwise.
    setSelection(defaultSelectedChatIDs(m_list.chats()));
    if (count > 0)
        m_validationMessage.reset();
    else if (autoDetected)
        m_validationMessage = QStringLiteral(
            "Messages is available on this Mac, but there aren’t any conversations ready to bring in yet. Open "
            "Messages and let it finish loading, then scan again.");
    else
        m_validationMessage = QStringLiteral("Morrowlark opened that Messages folder, but there aren’t any "
                                             "conversations ready to bring in from it yet.");
    // The manual fallback stays visible only when the listing came back empty.
    m_showsManualMessagesFallback = count == 0;
    m_isLoadingMessagesChats = false;
    // Only a successful manual, non-demo listing is remembered. The saved-access flag is read
    // again from the services instead of being assumed true.
    if (!autoDetected && !demo) {
        m_services->rememberMessagesFolderAccess(url);
        m_hasSavedMessagesFolderAccess = m_services->hasSavedMessagesFolderAccess();
    }
    logAutoDetect(loadKind(autoDetected) + QStringLiteral(" load succeeded from ") + folder + QStringLiteral(" with ") +
                  QString::number(count) + QStringLiteral(" conversations"));
    emit changed();
    // importConversations sets this flag. The first listing that finishes consumes it even when
    // that listing is empty; a non-empty one selects every chat and starts the import at once.
    if (m_pendingAutoImport) {
        m_pendingAutoImport = false;
        if (count > 0) {
            QSet<qint64> all;
            for (const MessagesChatCandidate& chat : std::as_const(m_list.chats()))
                all.insert(chat.id);
            setSelection(std::move(all));
            importSelectedMessagesChats();
        }
        emit changed();
    }
}

void ImportSheetModel::onApplicationDidBecomeActive()
{
    // Activations before appear's first refresh has finished are ignored.
    if (!m_hasStartedAutomaticLookup)
        return;
    const FullDiskAccessStatus status = m_services->fullDiskAccessStatus();
    // Only a change out of denied reconnects. Granting access elsewhere and coming back starts the
    // lookup again, while other activations just refresh the status.
    const bool wasDenied = m_fullDiskAccessStatus.kind == FullDiskAccessStatus::Kind::denied;
    m_fullDiskAccessStatus = status;
    emit changed();
    if (wasDenied && status.kind != FullDiskAccessStatus::Kind::denied)
        connectMessagesStore();
}

void ImportSheetModel::onContactsAccessDidChange()
{
    refreshContactAccessState();
    // Unlike appear, this refresh does not require authorized access; only demo imports and names
    // being off disable it.
    const bool enabled = !isDemoImport() && useContactsNames();
    continueWith(m_contactsResolver->refresh(enabled, false), [this](const FutureOutcome<void>&) {
        // Relists the known folder as a manual choice; with no folder yet, nothing is listed.
        if (m_messagesFolderURL)
            loadMessagesChats(*m_messagesFolderURL, false);
    });
}

void ImportSheetModel::importConversations()
{
    // Forces all mode, marks an automatic import, and runs a fresh detection; the import itself
    // begins in finishListing.
    m_importMode = MessagesImportMode::all;
    m_pendingAutoImport = true;
    emit changed();
    connectMessagesStore();
}

void ImportSheetModel::chooseMessagesStoreManually()
{
    // A manual choice cancels any pending automatic import, so the chosen folder is only listed.
    m_pendingAutoImport = false;
    emit changed();
    const QString start = QDir(m_services->homeDirectory()).filePath(QStringLiteral("Library/Messages"));
    // The panel runs modally; the sheet may be closed meanwhile only through the panel's own parent going away.
    QPointer<ImportSheetModel> guard(this);
    const std::optional<QString> chosen = m_panels->chooseMessagesFolder(folderPanelMessage(), start);
    // A cancel, an empty choice or a destroyed sheet returns here with no state changed.
    if (!guard || !chosen || chosen->isEmpty())
        return;
    logAutoDetect(QStringLiteral("Manual Messages selection picked ") + *chosen);
    loadMessagesChats(*chosen, false);
}

void ImportSheetModel::forgetSavedMessagesFolderAccess()
{
    m_services->forgetMessagesFolderAccess();
    m_hasSavedMessagesFolderAccess = m_services->hasSavedMessagesFolderAccess();
    // resetImportState clears the validation text, so the notice has to be set after it.
    resetImportState();
    m_validationMessage = QStringLiteral("Saved Messages folder forgotten. Choose a folder or scan Messages again.");
    emit changed();
}

void ImportSheetModel::setUseContactsNames(bool enabled)
{
    // The settings' change signal runs the appearance step again for a new value.
    m_viewModel->settings().setUseContactsNames(enabled);
    // Read again because currentContactAccessState takes the setting's new value.
    refreshContactAccessState();
    // As every names switch does, turning names on after a refusal asks again.
    if (enabled && m_contactsAccessState == MessagesContactAccessState::denied)
        askForContacts(m_services->requestContactAccessAgain());
}

void ImportSheetModel::requestContactsAccess()
{
    switch (m_contactsAccessState) {
    case MessagesContactAccessState::notDetermined:
        // A first request, made only while the state is undetermined.
        return askForContacts(m_services->requestContactAccessIfNeeded(true));
    case MessagesContactAccessState::denied:
        // Without a privacy pane to send the user to, the refusal is changed here.
        if (!PlatformLinks::canOpenContactsPrivacySettings())
            return askForContacts(m_services->requestContactAccessAgain());
        PlatformLinks::openContactsPrivacySettings();
        return;
    // This is the case behind the "Use Numbers Only" button, which turns names off.
    case MessagesContactAccessState::disabledByChoice:
        setUseContactsNames(false);
        return;
    case MessagesContactAccessState::authorized:
    case MessagesContactAccessState::unavailable:
        return;
    }
}

void ImportSheetModel::askForContacts(QFuture<MessagesContactAccessState> request)
{
    // The usage text shows while the request is pending.
    m_contactsMessage = contactsUsageMessage();
    emit changed();
    // A real answer is announced to the whole application, and the sheet lists its folder again on that.
    continueWith(request, [this](FutureOutcome<MessagesContactAccessState> done) {
        // A failed request has no value and leaves the usage text in place.
        if (!done.value)
            return;
        const MessagesContactAccessState answer = *done.value;
        setContactsAccess(answer, contactsMessage(answer, isDemoImport()));
    });
}
