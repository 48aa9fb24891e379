#include "App/ImportSheetModel.h"

#include "App/AppViewModel.h"
#include "App/DemoLibrarySeedProvider.h"
#include "App/FilePanels.h"
#include "App/ImportSheetRun.h"
#include "Contacts/ContactDisplayResolver.h"
#include "Platform/AppNotifications.h"
#include "Platform/PlatformLinks.h"
#include "Utilities/AppFormatters.h"
#include "Utilities/MorrowlarkError.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLocale>
#include <cstdio>

namespace {

const QString bullet = QStringLiteral(" • ");

// A chosen "chat.db" stands for the folder that holds it; anything else is taken as the folder itself.
QString folderOf(const QString& url)
{
    const QFileInfo info(url);
    return info.fileName() == u"chat.db" && !info.isDir() ? info.path() : url;
}

QString loadKind(bool autoDetected)
{
    return autoDetected ? QStringLiteral("Automatic") : QStringLiteral("Manual");
}

} // namespace

ImportSheetFailure ImportSheetFailure::from(const std::exception_ptr& error)
{
    try {
        std::rethrow_exception(error);
    } catch (const MessagesStoreImportError& known) {
        return {known.kind(), known.errorDescription()};
    } catch (const MorrowlarkError& other) {
        return {std::nullopt, other.errorDescription()};
    } catch (const std::exception& other) {
        return {std::nullopt, QString::fromLocal8Bit(other.what())};
    } catch (...) {
        return {std::nullopt, QStringLiteral("An unknown error occurred.")};
    }
}

ImportSheetModel::ImportSheetModel(AppViewModel& viewModel, std::shared_ptr<ImportSheetServices> services,
                                   FilePanels& panels, MessagesImportMode preferredMode, ImportSheetCallbacks callbacks,
                                   QObject* parent)
    : QObject(parent), m_viewModel(&viewModel), m_services(std::move(services)), m_panels(&panels),
      m_callbacks(std::move(callbacks)), m_contactsResolver(new ContactDisplayResolver(this)),
      m_importMode(preferredMode)
{
    connect(m_contactsResolver, &ContactDisplayResolver::changed, this, &ImportSheetModel::dropDisplayTitles);
    connect(&viewModel.settings(), &AppSettings::useContactsNamesChanged, this, [this](bool enabled) {
        // The appearance step is keyed on the setting: it runs again only when the value changes.
        if (!m_appearanceKey || *m_appearanceKey == enabled)
            return;
        dropDisplayTitles();
        appear();
    });
    connect(AppNotifications::instance(), &AppNotifications::applicationDidBecomeActive, this,
            &ImportSheetModel::onApplicationDidBecomeActive);
    connect(AppNotifications::instance(), &AppNotifications::contactsAccessDidChange, this,
            &ImportSheetModel::onContactsAccessDidChange);
}

ImportSheetModel::~ImportSheetModel() = default;

template <typename T, typename Handler> void ImportSheetModel::continueWith(QFuture<T> future, Handler handler)
{
    // The application object outlives every future; the guard drops results that arrive after the panel closed.
    QPointer<ImportSheetModel> guard(this);
    future.then(qApp, [guard, handler = std::move(handler)](QFuture<T> done) mutable {
        if (guard)
            handler(std::move(done));
    });
}

// MARK: state

bool ImportSheetModel::useContactsNames() const
{
    return m_viewModel->settings().useContactsNames();
}

std::shared_ptr<DemoLibrarySeedProvider> ImportSheetModel::demoProvider() const
{
    return m_viewModel ? m_viewModel->demoLibrarySeedProvider() : nullptr;
}

std::optional<QString> ImportSheetModel::demoMessagesFolder() const
{
    const std::shared_ptr<DemoLibrarySeedProvider> provider = demoProvider();
    if (!provider)
        return std::nullopt;
    try {
        return provider->bundledMessagesFolderURL();
    } catch (const DemoLibrarySeedError&) {
        return std::nullopt;
    }
}

bool ImportSheetModel::isDemoImport() const
{
    return demoMessagesFolder().has_value();
}

void ImportSheetModel::setPreparingMessagesImport(bool preparing)
{
    m_isPreparingMessagesImport = preparing;
    emit changed();
}

void ImportSheetModel::setImportProgressMessage(const std::optional<QString>& message)
{
    m_importProgressMessage = message;
    emit changed();
}

void ImportSheetModel::setValidationMessage(const std::optional<QString>& message)
{
    m_validationMessage = message;
    emit changed();
}

void ImportSheetModel::setContactsAccess(MessagesContactAccessState state, const std::optional<QString>& message)
{
    m_contactsAccessState = state;
    m_contactsMessage = message;
    emit changed();
}

void ImportSheetModel::setSelection(QSet<qint64> ids)
{
    m_selectedMessagesChatIDs = std::move(ids);
    emit selectionChanged();
    emit changed();
}

void ImportSheetModel::setChats(QList<MessagesChatCandidate> chats)
{
    m_messagesChats = std::move(chats);
    // Built once per listing, so that a keystroke is one pass of plain substring tests.
    m_rowTexts.clear();
    m_rowTexts.reserve(m_messagesChats.size());
    for (const MessagesChatCandidate& chat : std::as_const(m_messagesChats)) {
        RowTexts texts;
        texts.detailLine = AppFormatters::threadDateRange(chat.startDate, chat.endDate) + bullet +
                           chatMessageCountText(chat.messageCount);
        texts.title = chat.title.toLower();
        texts.participants = chat.participantNames.join(QLatin1Char(' ')).toLower();
        texts.detail = texts.detailLine.toLower();
        if (chat.serviceName)
            texts.service = chat.serviceName->toLower();
        m_rowTexts.append(std::move(texts));
    }
    m_displayTitles.clear();
    refilter();
}

void ImportSheetModel::refilter()
{
    m_filteredRows.clear();
    const QString query = m_messagesSearchText.trimmed().toLower();
    m_filteredRows.reserve(m_messagesChats.size());
    for (qsizetype row = 0; row < m_rowTexts.size(); ++row) {
        const RowTexts& texts = m_rowTexts[row];
        if (query.isEmpty() || texts.title.contains(query) || texts.participants.contains(query) ||
            texts.detail.contains(query) || (!texts.service.isEmpty() && texts.service.contains(query)))
            m_filteredRows.append(row);
    }
    emit rowsChanged();
}

void ImportSheetModel::dropDisplayTitles()
{
    m_displayTitles.clear();
    emit displayTitlesChanged();
}

// MARK: lifecycle and lookup

void ImportSheetModel::appear()
{
    m_appearanceKey = useContactsNames();
    m_hasSavedMessagesFolderAccess = m_services->hasSavedMessagesFolderAccess();
    refreshContactAccessState();
    const bool demo = isDemoImport();
    const bool enabled = useContactsNames() && m_contactsAccessState == MessagesContactAccessState::authorized && !demo;
    continueWith(m_contactsResolver->refresh(enabled, false), [this](QFuture<void>) {
        m_hasStartedAutomaticLookup = true;
        emit changed();
        if (const auto demoFolder = demoMessagesFolder())
            return loadMessagesChats(*demoFolder, true);
        if (!m_messagesFolderURL)
            connectMessagesStore();
        else
            loadMessagesChats(*m_messagesFolderURL, false);
    });
}

void ImportSheetModel::cancel()
{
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
    m_validationMessage.reset();
    m_messagesFolderURL.reset();
    m_contactsMessage.reset();
    m_importProgressMessage.reset();
    setChats({});
    m_messagesSearchText.clear();
    refilter();
    setSelection({});
    m_showsManualMessagesFallback = false;
    emit changed();
}

void ImportSheetModel::connectMessagesStore()
{
    resetImportState();
    refreshContactAccessState();
    m_fullDiskAccessStatus = m_services->fullDiskAccessStatus();
    if (m_fullDiskAccessStatus.kind == FullDiskAccessStatus::Kind::denied) {
        logAutoDetect(QStringLiteral("Skipping automatic Messages lookup — Full Disk Access is denied"));
        m_validationMessage.reset();
        m_showsManualMessagesFallback = false;
        emit changed();
        return;
    }
    logAutoDetect(QStringLiteral("Starting automatic Messages lookup"));
    const MessagesStoreAutoDetectionResult result = m_services->autoDetectionResult();
    if (result.kind == MessagesStoreAutoDetectionResult::Kind::messagesFolderMissing) {
        m_messagesFolderURL = result.folder;
        logAutoDetect(QStringLiteral("Messages folder missing at ") + result.folder);
        m_validationMessage = humanReadableAutoDetectFailure({MessagesStoreImportError::Kind::folderNotFound, {}});
        m_showsManualMessagesFallback = true;
        emit changed();
        return;
    }
    logAutoDetect(QStringLiteral("Resolved automatic Messages path to ") + result.folder);
    loadMessagesChats(result.folder, true);
}

void ImportSheetModel::loadMessagesChats(const QString& url, bool autoDetected)
{
    m_validationMessage.reset();
    m_importProgressMessage.reset();
    m_isLoadingMessagesChats = true;
    m_messagesSearchText.clear();
    refilter();
    setSelection({});
    const QString folder = folderOf(url);
    m_messagesFolderURL = folder;
    logAutoDetect(loadKind(autoDetected) + QStringLiteral(" load starting from ") + url);
    emit changed();

    // Only the latest listing may write its result; an earlier one that ends later is dropped.
    const quint64 generation = ++m_listingGeneration;
    const MessagesContactAccessState state = m_services->currentContactAccessState(useContactsNames());
    const bool useContacts = !isDemoImport() && useContactsNames() && state == MessagesContactAccessState::authorized;
    continueWith(m_services->loadChatCandidates(url, useContacts),
                 [this, generation, url, folder, autoDetected, state](QFuture<QList<MessagesChatCandidate>> done) {
                     finishListing(generation, url, folder, autoDetected, state, std::move(done));
                 });
}

void ImportSheetModel::finishListing(quint64 generation, const QString& url, const QString& folder, bool autoDetected,
                                     MessagesContactAccessState state, QFuture<QList<MessagesChatCandidate>> done)
{
    if (generation != m_listingGeneration || m_isClosed)
        return;
    const bool demo = isDemoImport();
    QList<MessagesChatCandidate> chats;
    std::optional<ImportSheetFailure> failure;
    try {
        chats = done.result();
    } catch (...) {
        failure = ImportSheetFailure::from(std::current_exception());
    }
    m_contactsAccessState = state;
    m_contactsMessage = contactsMessage(state, demo);
    m_messagesFolderURL = folder;

    if (failure) {
        setChats({});
        logAutoDetect(loadKind(autoDetected) + QStringLiteral(" load failed from ") + url + QStringLiteral(": ") +
                      describeAutoDetectFailure(*failure));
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
    setSelection(defaultSelectedChatIDs(m_messagesChats));
    if (count > 0)
        m_validationMessage.reset();
    else if (autoDetected)
        m_validationMessage = QStringLiteral(
            "Messages is available on this Mac, but there aren’t any conversations ready to bring in yet. Open "
            "Messages and let it finish loading, then scan again.");
    else
        m_validationMessage = QStringLiteral("Morrowlark opened that Messages folder, but there aren’t any "
                                             "conversations ready to bring in from it yet.");
    m_showsManualMessagesFallback = count == 0;
    m_isLoadingMessagesChats = false;
    if (!autoDetected && !demo) {
        m_services->rememberMessagesFolderAccess(url);
        m_hasSavedMessagesFolderAccess = m_services->hasSavedMessagesFolderAccess();
    }
    logAutoDetect(loadKind(autoDetected) + QStringLiteral(" load succeeded from ") + folder + QStringLiteral(" with ") +
                  QString::number(count) + QStringLiteral(" conversations"));
    emit changed();
    if (m_pendingAutoImport) {
        m_pendingAutoImport = false;
        if (count > 0) {
            QSet<qint64> all;
            for (const MessagesChatCandidate& chat : std::as_const(m_messagesChats))
                all.insert(chat.id);
            setSelection(std::move(all));
            importSelectedMessagesChats();
        }
        emit changed();
    }
}

void ImportSheetModel::setImportMode(MessagesImportMode mode)
{
    if (mode == m_importMode)
        return;
    m_importMode = mode;
    setSelection(defaultSelectedChatIDs(m_messagesChats));
}

QSet<qint64> ImportSheetModel::defaultSelectedChatIDs(const QList<MessagesChatCandidate>& chats) const
{
    QSet<qint64> ids;
    if (m_importMode == MessagesImportMode::single)
        return ids;
    for (const MessagesChatCandidate& chat : chats)
        ids.insert(chat.id);
    return ids;
}

QList<qint64> ImportSheetModel::selectedChatIDsInImportOrder() const
{
    QList<qint64> ids;
    for (const MessagesChatCandidate& chat : m_messagesChats) {
        if (m_selectedMessagesChatIDs.contains(chat.id))
            ids.append(chat.id);
    }
    return ids;
}

void ImportSheetModel::onApplicationDidBecomeActive()
{
    if (!m_hasStartedAutomaticLookup)
        return;
    const FullDiskAccessStatus status = m_services->fullDiskAccessStatus();
    const bool wasDenied = m_fullDiskAccessStatus.kind == FullDiskAccessStatus::Kind::denied;
    m_fullDiskAccessStatus = status;
    emit changed();
    if (wasDenied && status.kind != FullDiskAccessStatus::Kind::denied)
        connectMessagesStore();
}

void ImportSheetModel::onContactsAccessDidChange()
{
    refreshContactAccessState();
    const bool enabled = !isDemoImport() && useContactsNames();
    continueWith(m_contactsResolver->refresh(enabled, false), [this](QFuture<void>) {
        if (m_messagesFolderURL)
            loadMessagesChats(*m_messagesFolderURL, false);
    });
}

// MARK: cards and status row

ImportSheetModel::StatusCard ImportSheetModel::statusCard() const
{
    if (m_fullDiskAccessStatus.kind == FullDiskAccessStatus::Kind::denied && m_messagesChats.isEmpty())
        return StatusCard::fullDiskAccess;
    if (!m_messagesChats.isEmpty() || m_isLoadingMessagesChats || m_isPreparingMessagesImport)
        return m_validationMessage ? StatusCard::validation : StatusCard::none;
    return StatusCard::fetch;
}

void ImportSheetModel::importConversations()
{
    m_importMode = MessagesImportMode::all;
    m_pendingAutoImport = true;
    emit changed();
    connectMessagesStore();
}

const QString& ImportSheetModel::folderPanelMessage()
{
    static const QString text =
        QStringLiteral("Choose the Messages folder on this Mac so Morrowlark can read your conversations.");
    return text;
}

void ImportSheetModel::chooseMessagesStoreManually()
{
    m_pendingAutoImport = false;
    emit changed();
    const QString start = QDir(m_services->homeDirectory()).filePath(QStringLiteral("Library/Messages"));
    // The panel runs modally; the sheet may be closed meanwhile only through the panel's own parent going away.
    QPointer<ImportSheetModel> guard(this);
    const std::optional<QString> chosen = m_panels->chooseMessagesFolder(folderPanelMessage(), start);
    if (!guard || !chosen || chosen->isEmpty())
        return;
    logAutoDetect(QStringLiteral("Manual Messages selection picked ") + *chosen);
    loadMessagesChats(*chosen, false);
}

void ImportSheetModel::forgetSavedMessagesFolderAccess()
{
    m_services->forgetMessagesFolderAccess();
    m_hasSavedMessagesFolderAccess = m_services->hasSavedMessagesFolderAccess();
    resetImportState();
    m_validationMessage = QStringLiteral("Saved Messages folder forgotten. Choose a folder or scan Messages again.");
    emit changed();
}

void ImportSheetModel::setUseContactsNames(bool enabled)
{
    // The settings' change signal runs the appearance step again for a new value.
    m_viewModel->settings().setUseContactsNames(enabled);
    refreshContactAccessState();
    // As every names switch does, turning names on after a refusal asks again.
    if (enabled && m_contactsAccessState == MessagesContactAccessState::denied)
        askForContacts(m_services->requestContactAccessAgain());
}

const QString& ImportSheetModel::contactsUsageMessage()
{
    static const QString text = QStringLiteral("Contacts is used only to show names instead of phone numbers.");
    return text;
}

void ImportSheetModel::requestContactsAccess()
{
    switch (m_contactsAccessState) {
    case MessagesContactAccessState::notDetermined:
        return askForContacts(m_services->requestContactAccessIfNeeded(true));
    case MessagesContactAccessState::denied:
        // Without a privacy pane to send the user to, the refusal is changed here.
        if (!PlatformLinks::canOpenContactsPrivacySettings())
            return askForContacts(m_services->requestContactAccessAgain());
        PlatformLinks::openContactsPrivacySettings();
        return;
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
    m_contactsMessage = contactsUsageMessage();
    emit changed();
    // A real answer is announced to the whole application, and the sheet lists its folder again on that.
    continueWith(request, [this](QFuture<MessagesContactAccessState> done) {
        const MessagesContactAccessState answer = done.result();
        setContactsAccess(answer, contactsMessage(answer, isDemoImport()));
    });
}

std::optional<ImportSheetModel::Control> ImportSheetModel::folderLine() const
{
    if (m_messagesFolderURL)
        return Control{true, true, *m_messagesFolderURL, QStringLiteral("externaldrive.badge.person.crop")};
    if (m_isLoadingMessagesChats)
        return Control{true, true, QStringLiteral("Connecting to Messages on this Mac…"),
                       QStringLiteral("message.badge.waveform")};
    return std::nullopt;
}

bool ImportSheetModel::isUseContactsSwitchEnabled() const
{
    return !m_isPreparingMessagesImport && !m_isLoadingMessagesChats;
}

ImportSheetModel::Control ImportSheetModel::contactsStatusButton() const
{
    Control control;
    control.shown = useContactsNames() && m_contactsAccessState != MessagesContactAccessState::authorized;
    control.enabled = !m_isLoadingMessagesChats && !m_isPreparingMessagesImport &&
                      m_contactsAccessState != MessagesContactAccessState::unavailable;
    switch (m_contactsAccessState) {
    case MessagesContactAccessState::authorized:
        break;
    case MessagesContactAccessState::notDetermined:
        control.title = QStringLiteral("Allow Contacts Access");
        control.symbol = QStringLiteral("person.crop.circle.badge.plus");
        break;
    case MessagesContactAccessState::denied:
        // Where there is no privacy pane to open, the button asks again.
        if (!PlatformLinks::canOpenContactsPrivacySettings()) {
            control.title = QStringLiteral("Allow Contacts Access");
            control.symbol = QStringLiteral("person.crop.circle.badge.plus");
            break;
        }
        control.title = QStringLiteral("Open Privacy Settings");
        control.symbol = QStringLiteral("gearshape");
        break;
    case MessagesContactAccessState::disabledByChoice:
        control.title = QStringLiteral("Use Numbers Only");
        control.symbol = QStringLiteral("number.circle");
        break;
    case MessagesContactAccessState::unavailable:
        control.title = QStringLiteral("Contacts Unavailable");
        control.symbol = QStringLiteral("exclamationmark.triangle");
        break;
    }
    return control;
}

ImportSheetModel::Control ImportSheetModel::rescanButton() const
{
    return Control{m_hasStartedAutomaticLookup && !m_isLoadingMessagesChats, !m_isPreparingMessagesImport,
                   m_messagesChats.isEmpty() ? QStringLiteral("Scan Again") : QStringLiteral("Refresh List"),
                   QStringLiteral("arrow.clockwise")};
}

ImportSheetModel::Control ImportSheetModel::folderButton() const
{
    return Control{!isDemoImport(), !m_isLoadingMessagesChats && !m_isPreparingMessagesImport,
                   QStringLiteral("Import from a Folder..."), QStringLiteral("folder")};
}

ImportSheetModel::Control ImportSheetModel::forgetButton() const
{
    return Control{m_hasSavedMessagesFolderAccess && !isDemoImport(),
                   !m_isLoadingMessagesChats && !m_isPreparingMessagesImport, QStringLiteral("Forget Saved Folder"),
                   QStringLiteral("xmark.circle")};
}

bool ImportSheetModel::isFullDiskAccessFolderButtonEnabled() const
{
    return !m_isLoadingMessagesChats && !m_isPreparingMessagesImport;
}

bool ImportSheetModel::showsCardActivity() const
{
    return m_isLoadingMessagesChats || m_isPreparingMessagesImport;
}

// MARK: conversation list

ImportSheetModel::ListArea ImportSheetModel::listArea() const
{
    if (m_fullDiskAccessStatus.kind == FullDiskAccessStatus::Kind::denied && m_messagesChats.isEmpty())
        return ListArea::fullDiskAccessNotice;
    if (!m_messagesChats.isEmpty() && useContactsNames() && !m_contactsResolver->isReady())
        return ListArea::loadingContactNames;
    if (!m_messagesChats.isEmpty())
        return ListArea::list;
    if (m_isLoadingMessagesChats)
        return ListArea::indexing;
    if (m_showsManualMessagesFallback)
        return ListArea::manualFallback;
    if (!m_messagesFolderURL)
        return ListArea::notStarted;
    return ListArea::empty;
}

void ImportSheetModel::setMessagesSearchText(const QString& text)
{
    m_messagesSearchText = text;
    refilter();
    emit changed();
}

QList<MessagesChatCandidate> ImportSheetModel::filteredMessagesChats() const
{
    QList<MessagesChatCandidate> chats;
    chats.reserve(m_filteredRows.size());
    for (qsizetype row : m_filteredRows)
        chats.append(m_messagesChats[row]);
    return chats;
}

QString ImportSheetModel::selectionPrompt() const
{
    if (isDemoImport())
        return QStringLiteral("This demo build contains four bundled conversations. Import keeps the demo library "
                              "limited to those conversations.");
    if (m_importMode == MessagesImportMode::single)
        return QStringLiteral("Select one conversation or a smaller set.");
    QString prompt = QStringLiteral("Conversations remain separate after import.");
    if (m_messagesChats.size() >= 200)
        prompt += QStringLiteral(" Large libraries may take longer on the first pass.");
    return prompt;
}

QString ImportSheetModel::selectionSummary() const
{
    if (m_messagesChats.isEmpty())
        return QStringLiteral("No conversations found yet.");
    return formattedCount(m_filteredRows.size()) + QStringLiteral(" shown") + bullet +
           formattedCount(m_messagesChats.size()) + QStringLiteral(" available") + bullet +
           formattedCount(m_selectedMessagesChatIDs.size()) + QStringLiteral(" selected");
}

QString ImportSheetModel::primaryButtonTitle() const
{
    const qsizetype selected = m_selectedMessagesChatIDs.size();
    if (m_isPreparingMessagesImport)
        return QStringLiteral("Importing…");
    if (m_importMode == MessagesImportMode::single && selected == 1)
        return QStringLiteral("Open Selected Conversation");
    if (selected == 1)
        return QStringLiteral("Import 1 Conversation");
    if (selected == 0)
        return QStringLiteral("Import Selected Conversations");
    if (selected == m_messagesChats.size())
        return QStringLiteral("Import All ") + formattedCount(selected) + QStringLiteral(" Conversations");
    return QStringLiteral("Import ") + formattedCount(selected) + QStringLiteral(" Conversations");
}

QString ImportSheetModel::primaryButtonSymbol() const
{
    if (m_importMode == MessagesImportMode::single && m_selectedMessagesChatIDs.size() == 1)
        return QStringLiteral("arrow.right.circle.fill");
    return QStringLiteral("tray.and.arrow.down.fill");
}

bool ImportSheetModel::primaryActionDisabled() const
{
    return m_isPreparingMessagesImport || m_isLoadingMessagesChats || !m_messagesFolderURL ||
           m_selectedMessagesChatIDs.isEmpty();
}

bool ImportSheetModel::isSelectFilteredEnabled() const
{
    return !m_filteredRows.isEmpty() && !m_isPreparingMessagesImport;
}

bool ImportSheetModel::isSelectAllEnabled() const
{
    return !m_messagesChats.isEmpty() && !m_isPreparingMessagesImport;
}

bool ImportSheetModel::isClearSelectionEnabled() const
{
    return !m_selectedMessagesChatIDs.isEmpty() && !m_isPreparingMessagesImport;
}

void ImportSheetModel::selectFilteredChats()
{
    QSet<qint64> ids = m_selectedMessagesChatIDs;
    for (qsizetype row : std::as_const(m_filteredRows))
        ids.insert(m_messagesChats[row].id);
    setSelection(std::move(ids));
}

void ImportSheetModel::selectAllChats()
{
    QSet<qint64> ids;
    for (const MessagesChatCandidate& chat : std::as_const(m_messagesChats))
        ids.insert(chat.id);
    setSelection(std::move(ids));
}

void ImportSheetModel::clearSelection()
{
    setSelection({});
}

void ImportSheetModel::toggleSelection(qint64 id)
{
    QSet<qint64> ids = m_selectedMessagesChatIDs;
    if (!ids.remove(id))
        ids.insert(id);
    setSelection(std::move(ids));
}

const QString& ImportSheetModel::chatDetailLine(qsizetype row) const
{
    return m_rowTexts[row].detailLine;
}

QString ImportSheetModel::chatDisplayTitle(const MessagesChatCandidate& chat)
{
    const auto cached = m_displayTitles.constFind(chat.id);
    if (cached != m_displayTitles.cend())
        return *cached;
    const QString title = computeDisplayTitle(chat);
    m_displayTitles.insert(chat.id, title);
    return title;
}

QString ImportSheetModel::computeDisplayTitle(const MessagesChatCandidate& chat)
{
    if (!useContactsNames())
        return chat.title;
    QStringList names;
    for (const ContactDisplayResolver::ResolvedParticipant& participant :
         m_contactsResolver->uniqueParticipants(chat.participantNames, true))
        names.append(participant.displayName);
    const QString joined = names.join(QStringLiteral(", ")).trimmed();
    if (!joined.isEmpty())
        return joined;
    const QString resolved = m_contactsResolver->title(chat.title, chat.participantNames).trimmed();
    if (!resolved.isEmpty() && QString::compare(resolved, chat.title, Qt::CaseInsensitive) != 0)
        return resolved;
    if (const auto simplified = simplifiedContactTitle(chat.title))
        return *simplified;
    const QString name = m_contactsResolver->resolvedName(chat.title).trimmed();
    if (!name.isEmpty())
        return name;
    return chat.title;
}

QList<ImportSheetModel::AvatarParticipant> ImportSheetModel::chatAvatarParticipants(const MessagesChatCandidate& chat)
{
    QList<AvatarParticipant> people;
    for (const ContactDisplayResolver::ResolvedParticipant& participant :
         m_contactsResolver->uniqueParticipants(chat.participantNames, true))
        people.append({participant.displayName, participant.handle});
    if (people.isEmpty())
        people.append({chatDisplayTitle(chat), m_contactsResolver->primaryHandle(chat.title, chat.participantNames)});
    return people;
}

// MARK: import run

void ImportSheetModel::importSelectedMessagesChats()
{
    if (!m_messagesFolderURL || !m_viewModel)
        return;
    const QList<qint64> ids = selectedChatIDsInImportOrder();
    if (ids.isEmpty())
        return;
    m_isPreparingMessagesImport = true;
    m_validationMessage.reset();
    m_importProgressMessage.reset();
    emit changed();
    ImportSheetRun::start(*m_viewModel, this, m_services, m_callbacks, ids, *m_messagesFolderURL);
}

MessagesImportMode ImportSheetModel::completionMode(const QList<QString>& ids) const
{
    return completionMode(m_importMode, m_messagesChats.size(), m_selectedMessagesChatIDs.size(), ids);
}

MessagesImportMode ImportSheetModel::completionMode(MessagesImportMode mode, qsizetype listed, qsizetype selected,
                                                    const QList<QString>& ids)
{
    if (mode == MessagesImportMode::single || ids.size() == 1)
        return MessagesImportMode::single;
    if (listed == 0)
        return MessagesImportMode::all;
    if (selected < listed)
        return MessagesImportMode::single;
    return MessagesImportMode::all;
}

// MARK: texts

std::optional<QString> ImportSheetModel::contactsMessage(MessagesContactAccessState state, bool demo)
{
    if (demo)
        return QStringLiteral("This demo build uses only the bundled Tobin conversations.");
    switch (state) {
    case MessagesContactAccessState::authorized:
        return QStringLiteral("Using contact names available on this Mac.");
    case MessagesContactAccessState::notDetermined:
        return QStringLiteral("Turn this on if you would like saved contact names to appear.");
    case MessagesContactAccessState::denied:
        return QStringLiteral("Contacts access is off. Morrowlark will show phone numbers or email addresses.");
    case MessagesContactAccessState::disabledByChoice:
        return QStringLiteral("Showing phone numbers and email addresses.");
    case MessagesContactAccessState::unavailable:
        return QStringLiteral("Showing phone numbers and email addresses in this build.");
    }
    return std::nullopt;
}

QString ImportSheetModel::describeAutoDetectFailure(const ImportSheetFailure& failure)
{
    using Kind = MessagesStoreImportError::Kind;
    if (failure.kind == Kind::folderNotFound)
        return QStringLiteral("folder not found");
    if (failure.kind == Kind::databaseNotFound)
        return QStringLiteral("chat.db missing");
    if (failure.kind == Kind::databaseUnreadable)
        return QStringLiteral("chat.db unreadable");
    return failure.description;
}

QString ImportSheetModel::humanReadableAutoDetectFailure(const ImportSheetFailure& failure)
{
    using Kind = MessagesStoreImportError::Kind;
    if (failure.kind == Kind::folderNotFound)
        return QStringLiteral("Messages doesn’t look ready on this Mac yet. Open Messages once and let it load, then "
                              "try again. If needed, you can choose the Messages folder manually.");
    if (failure.kind == Kind::databaseNotFound)
        return QStringLiteral("Morrowlark found Messages on this Mac, but there isn’t a local conversation archive "
                              "ready yet. Open Messages and let it finish loading, then try again.");
    if (failure.kind == Kind::databaseUnreadable)
        return QStringLiteral("Morrowlark found Messages on this Mac, but couldn’t read it yet. Open Messages once, "
                              "then try again. If needed, you can choose the Messages folder manually.");
    return QStringLiteral("Morrowlark couldn’t automatically read Messages on this Mac yet. You can choose the "
                          "Messages folder manually if you’d like to try again.");
}

QString ImportSheetModel::humanReadableManualSelectionFailure(const ImportSheetFailure& failure)
{
    using Kind = MessagesStoreImportError::Kind;
    if (failure.kind == Kind::folderNotFound)
        return QStringLiteral(
            "Morrowlark couldn’t open that folder. Choose the Messages folder on this Mac and try again.");
    if (failure.kind == Kind::databaseNotFound)
        return QStringLiteral("Morrowlark couldn’t find Messages in the folder you chose. Choose the Messages folder "
                              "on this Mac and try again.");
    if (failure.kind == Kind::databaseUnreadable)
        return QStringLiteral(
            "Morrowlark found Messages in that folder, but couldn’t read it yet. Open Messages once, then try again.");
    return QStringLiteral("Morrowlark couldn’t read from the folder you chose. Make sure it’s the Messages folder on "
                          "this Mac, then try again.");
}

QString ImportSheetModel::humanReadableImportFailure(const ImportSheetFailure& failure)
{
    using Kind = MessagesStoreImportError::Kind;
    if (failure.kind == Kind::databaseNotFound || failure.kind == Kind::databaseUnreadable)
        return QStringLiteral("Morrowlark couldn’t bring in that conversation yet. Open Messages on this Mac, let it "
                              "finish loading, then try again.");
    if (failure.kind == Kind::threadNotFound)
        return QStringLiteral(
            "That conversation wasn’t available on this Mac anymore. Refresh the list and try again.");
    return QStringLiteral("Morrowlark couldn’t bring in that conversation yet. Please try again in a moment.");
}

QString ImportSheetModel::bulkImportProgressMessage(const MessagesBulkImportProgress& progress)
{
    switch (progress.phase) {
    case MessagesBulkImportProgress::Phase::preparing:
        return QStringLiteral("Preparing conversations…");
    case MessagesBulkImportProgress::Phase::importing:
        return QStringLiteral("Adding conversations to your library… ") +
               formattedCount(std::min(progress.completedCount + 1, progress.totalCount)) + QStringLiteral(" of ") +
               formattedCount(progress.totalCount);
    case MessagesBulkImportProgress::Phase::finishing:
        return QStringLiteral("Saving conversation index…");
    }
    return {};
}

QString ImportSheetModel::bulkImportCompletionMessage(const MessagesBulkImportResult& result)
{
    if (result.failures.isEmpty())
        return formattedCount(result.importedThreadIDs.size()) + QStringLiteral(" conversations imported.");
    return formattedCount(result.importedThreadIDs.size()) + QStringLiteral(" of ") +
           formattedCount(result.requestedCount) + QStringLiteral(" conversations imported. ") +
           formattedCount(result.failures.size()) + QStringLiteral(" were not available locally.");
}

QString ImportSheetModel::chatMessageCountText(int count)
{
    if (count == 1)
        return QStringLiteral("1 message");
    return formattedCount(count) + QStringLiteral(" messages");
}

std::optional<QString> ImportSheetModel::simplifiedContactTitle(const QString& raw)
{
    const QString trimmed = raw.trimmed();
    const qsizetype open = trimmed.indexOf(QLatin1Char('('));
    const qsizetype close = trimmed.lastIndexOf(QLatin1Char(')'));
    if (open < 0 || close < 0 || open >= close)
        return std::nullopt;
    const QString name = trimmed.left(open).trimmed();
    const QString inner = trimmed.mid(open + 1, close - open - 1).trimmed();
    if (name.isEmpty() || inner.isEmpty())
        return std::nullopt;
    if (inner.contains(QLatin1Char('@')))
        return name;
    int digits = 0;
    for (const QChar character : inner) {
        if (character.isNumber())
            ++digits;
    }
    if (digits > 6)
        return name;
    return std::nullopt;
}

QString ImportSheetModel::formattedCount(qint64 count)
{
    return QLocale().toString(count);
}

void ImportSheetModel::logAutoDetect(const QString& message)
{
    const QByteArray line = QStringLiteral("[Morrowlark][MessagesAutoDetect] ").toUtf8() + message.toUtf8() + '\n';
    std::fwrite(line.constData(), 1, static_cast<size_t>(line.size()), stdout);
    std::fflush(stdout);
}
