/*
 * Holds the import sheet's state and turns it into what the view shows: status card, list area,
 * buttons, titles and prompts. Chat rows and the selection live in an ImportSheetChatList. The
 * setters update it or a field and emit changed, plus rowsChanged, selectionChanged or
 * displayTitlesChanged when those parts move. Display titles are computed through the
 * ContactDisplayResolver and cached per chat id until the chats are replaced or the resolver or
 * names setting changes. The import is handed to ImportSheetRun with the selected ids in list
 * order, and completionMode chooses between single and all.
 */
#include "App/ImportSheetModel.h"

#include "App/AppViewModel.h"
#include "App/DemoLibrarySeedProvider.h"
#include "App/ImportSheetRun.h"
#include "Contacts/ContactDisplayResolver.h"
#include "Platform/AppNotifications.h"
#include "Platform/PlatformLinks.h"

ImportSheetModel::ImportSheetModel(AppViewModel& viewModel, std::shared_ptr<ImportSheetServices> services,
                                   FilePanels& panels, MessagesImportMode preferredMode, ImportSheetCallbacks callbacks,
                                   QObject* parent)
    : QObject(parent), m_viewModel(&viewModel), m_services(std::move(services)), m_panels(&panels),
      m_callbacks(std::move(callbacks)), m_contactsResolver(new ContactDisplayResolver(this)),
      m_importMode(preferredMode)
{
    // A resolver change can alter every title, so the cache is dropped and titles are recomputed
    // on their next request.
    connect(m_contactsResolver, &ContactDisplayResolver::changed, this, &ImportSheetModel::dropDisplayTitles);
    connect(&viewModel.settings(), &AppSettings::useContactsNamesChanged, this, [this](bool enabled) {
        // The appearance step is keyed on the setting: it runs again only when the value changes.
        if (!m_appearanceKey || *m_appearanceKey == enabled)
            return;
        // Titles depend on the names setting, so they are cleared before appear runs again with
        // the new value.
        dropDisplayTitles();
        appear();
    });
    connect(AppNotifications::instance(), &AppNotifications::applicationDidBecomeActive, this,
            &ImportSheetModel::onApplicationDidBecomeActive);
    connect(AppNotifications::instance(), &AppNotifications::contactsAccessDidChange, this,
            &ImportSheetModel::onContactsAccessDidChange);
}

ImportSheetModel::~ImportSheetModel() = default;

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
    // The provider throws when the bundle holds neither the demo folder nor a chat.db. That is
    // treated as no demo, not as a failure, so isDemoImport returns false.
    try {
        return provider->bundledMessagesFolderURL();
    } catch (const DemoLibrarySeedError&) {
        return std::nullopt;
    }
}

bool ImportSheetModel::isDemoImport() const
{
    // Asks the provider on each call, so whether this is a demo import is decided by the bundle's
    // contents, not by a stored flag.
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
    m_list.setSelection(std::move(ids));
    emit selectionChanged();
    emit changed();
}

void ImportSheetModel::setChats(QList<MessagesChatCandidate> chats)
{
    m_list.setChats(std::move(chats));
    // Every new chat list drops the title cache. Only rowsChanged is emitted, not
    // displayTitlesChanged.
    m_displayTitles.clear();
    emit rowsChanged();
}

void ImportSheetModel::dropDisplayTitles()
{
    m_displayTitles.clear();
    emit displayTitlesChanged();
}

void ImportSheetModel::setImportMode(MessagesImportMode mode)
{
    // Picking the current mode again keeps the user's selection; a real change resets it to the
    // new mode's default.
    if (mode == m_importMode)
        return;
    m_importMode = mode;
    setSelection(defaultSelectedChatIDs(m_list.chats()));
}

QSet<qint64> ImportSheetModel::defaultSelectedChatIDs(const QList<MessagesChatCandidate>& chats) const
{
    return m_importMode == MessagesImportMode::single ? QSet<qint64>() : ImportSheetChatList::idsOf(chats);
}

QList<qint64> ImportSheetModel::selectedChatIDsInImportOrder() const
{
    return m_list.selectionInListOrder();
}

// MARK: cards and status row

ImportSheetModel::StatusCard ImportSheetModel::statusCard() const
{
    // The Full Disk Access card wins only while nothing is listed, so chats from an earlier
    // listing stay on show.
    if (m_fullDiskAccessStatus.kind == FullDiskAccessStatus::Kind::denied && m_list.chats().isEmpty())
        return StatusCard::fullDiskAccess;
    // With chats listed or work under way, a card appears only for a validation message; otherwise
    // the fetch card invites a scan.
    if (!m_list.chats().isEmpty() || m_isLoadingMessagesChats || m_isPreparingMessagesImport)
        return m_validationMessage ? StatusCard::validation : StatusCard::none;
    return StatusCard::fetch;
}

std::optional<ImportSheetModel::Control> ImportSheetModel::folderLine() const
{
    // A known folder's path takes priority over the connecting text shown during a listing.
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
    // Shown only when names are on and access is not authorized; the unavailable state shows it,
    // but it cannot be pressed.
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
    // Depends on the lookup having started and no listing running; the title switches once
    // anything is listed.
    return Control{m_hasStartedAutomaticLookup && !m_isLoadingMessagesChats, !m_isPreparingMessagesImport,
                   m_list.chats().isEmpty() ? QStringLiteral("Scan Again") : QStringLiteral("Refresh List"),
                   QStringLiteral("arrow.clockwise")};
}

ImportSheetModel::Control ImportSheetModel::folderButton() const
{
    // Not offered for demo imports, which always list the bundled folder.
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
    // The order of checks decides the area. Chats listed with names on but the resolver not ready
    // show the loading area instead of the list.
    if (m_fullDiskAccessStatus.kind == FullDiskAccessStatus::Kind::denied && m_list.chats().isEmpty())
        return ListArea::fullDiskAccessNotice;
    if (!m_list.chats().isEmpty() && useContactsNames() && !m_contactsResolver->isReady())
        return ListArea::loadingContactNames;
    if (!m_list.chats().isEmpty())
        return ListArea::list;
    if (m_isLoadingMessagesChats)
        return ListArea::indexing;
    // An empty result with the fallback set shows the fallback; with no folder ever set, the
    // lookup counts as not started.
    if (m_showsManualMessagesFallback)
        return ListArea::manualFallback;
    if (!m_messagesFolderURL)
        return ListArea::notStarted;
    return ListArea::empty;
}

void ImportSheetModel::setMessagesSearchText(const QString& text)
{
    m_list.setSearchText(text);
    emit rowsChanged();
    emit changed();
}

QList<MessagesChatCandidate> ImportSheetModel::filteredMessagesChats() const
{
    return m_list.filteredChats();
}

QString ImportSheetModel::selectionPrompt() const
{
    if (isDemoImport())
        return QStringLiteral("This demo build contains four bundled conversations. Import keeps the demo library "
                              "limited to those conversations.");
    if (m_importMode == MessagesImportMode::single)
        return QStringLiteral("Select one conversation or a smaller set.");
    QString prompt = QStringLiteral("Conversations remain separate after import.");
    if (m_list.chats().size() >= 200)
        prompt += QStringLiteral(" Large libraries may take longer on the first pass.");
    return prompt;
}

QString ImportSheetModel::selectionSummary() const
{
    if (m_list.chats().isEmpty())
        return QStringLiteral("No conversations found yet.");
    // For 10 chats with 3 matching the search and 2 chosen, this reads 3 shown, 10 available and 2
    // selected, joined by bullets.
    return formattedCount(m_list.filteredRows().size()) + QStringLiteral(" shown") + bullet +
           formattedCount(m_list.chats().size()) + QStringLiteral(" available") + bullet +
           formattedCount(m_list.selection().size()) + QStringLiteral(" selected");
}

QString ImportSheetModel::primaryButtonTitle() const
{
    const qsizetype selected = m_list.selection().size();
    if (m_isPreparingMessagesImport)
        return QStringLiteral("Importing…");
    // The preparing text comes first. With 10 listed, choosing all 10 reads "Import All 10
    // Conversations" and choosing 4 reads "Import 4 Conversations".
    if (m_importMode == MessagesImportMode::single && selected == 1)
        return QStringLiteral("Open Selected Conversation");
    if (selected == 1)
        return QStringLiteral("Import 1 Conversation");
    if (selected == 0)
        return QStringLiteral("Import Selected Conversations");
    if (selected == m_list.chats().size())
        return QStringLiteral("Import All ") + formattedCount(selected) + QStringLiteral(" Conversations");
    return QStringLiteral("Import ") + formattedCount(selected) + QStringLiteral(" Conversations");
}

QString ImportSheetModel::primaryButtonSymbol() const
{
    if (m_importMode == MessagesImportMode::single && m_list.selection().size() == 1)
        return QStringLiteral("arrow.right.circle.fill");
    return QStringLiteral("tray.and.arrow.down.fill");
}

bool ImportSheetModel::primaryActionDisabled() const
{
    // Needs a folder and at least one chosen chat, with nothing loading or being prepared.
    return m_isPreparingMessagesImport || m_isLoadingMessagesChats || !m_messagesFolderURL ||
           m_list.selection().isEmpty();
}

bool ImportSheetModel::isSelectFilteredEnabled() const
{
    return !m_list.filteredRows().isEmpty() && !m_isPreparingMessagesImport;
}

bool ImportSheetModel::isSelectAllEnabled() const
{
    return !m_list.chats().isEmpty() && !m_isPreparingMessagesImport;
}

bool ImportSheetModel::isClearSelectionEnabled() const
{
    return !m_list.selection().isEmpty() && !m_isPreparingMessagesImport;
}

void ImportSheetModel::selectFilteredChats()
{
    // Adds the rows the search shows to the current selection.
    setSelection(m_list.selectionWithFilteredRows());
}

void ImportSheetModel::selectAllChats()
{
    setSelection(ImportSheetChatList::idsOf(m_list.chats()));
}

void ImportSheetModel::clearSelection()
{
    setSelection({});
}

void ImportSheetModel::toggleSelection(qint64 id)
{
    setSelection(m_list.selectionToggling(id));
}

const QString& ImportSheetModel::chatDetailLine(qsizetype row) const
{
    return m_list.detailLine(row);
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
    // With names off, the raw title is returned, and it is still cached by chatDisplayTitle.
    // Otherwise the fallbacks run in order: joined participant names, the resolver's title, the
    // simplified title, the resolved name of the title, then the raw title.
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
    // A resolver title that equals the raw one apart from case is not taken, so the simplified and
    // name lookups still get a chance.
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
        people.append({participant.displayName, participant.avatarHandle});
    // With no resolved participants, one avatar stands for the whole chat, using its display title
    // and the resolver's primary handle.
    if (people.isEmpty())
        people.append({chatDisplayTitle(chat), m_contactsResolver->primaryHandle(chat.title, chat.participantNames)});
    return people;
}

// MARK: import run

void ImportSheetModel::importSelectedMessagesChats()
{
    // Without a folder or a view model, or with nothing selected, this returns before any state
    // changes.
    if (!m_messagesFolderURL || !m_viewModel)
        return;
    const QList<qint64> ids = selectedChatIDsInImportOrder();
    if (ids.isEmpty())
        return;
    // The preparing flag is set before the run starts, which disables the selection and folder
    // controls and the primary action.
    m_isPreparingMessagesImport = true;
    m_validationMessage.reset();
    m_importProgressMessage.reset();
    emit changed();
    ImportSheetRun::start(*m_viewModel, this, m_services, m_callbacks, ids, *m_messagesFolderURL);
}

MessagesImportMode ImportSheetModel::completionMode(const QList<QString>& ids) const
{
    return completionMode(m_importMode, m_list.chats().size(), m_list.selection().size(), ids);
}

MessagesImportMode ImportSheetModel::completionMode(MessagesImportMode mode, qsizetype listed, qsizetype selected,
                                                    const QList<QString>& ids)
{
    // Single mode or one imported id always gives single. Otherwise, with 10 listed, 4 selected
    // gives single and all 10 gives all; an empty listing gives all.
    if (mode == MessagesImportMode::single || ids.size() == 1)
        return MessagesImportMode::single;
    if (listed == 0)
        return MessagesImportMode::all;
    if (selected < listed)
        return MessagesImportMode::single;
    return MessagesImportMode::all;
}
