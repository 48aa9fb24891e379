#pragma once

#include "App/AppViewModel.h"
#include "App/ImportSheetChatList.h"
#include "App/ImportSheetServices.h"
#include "App/ImportSheetTexts.h"
#include "Models/Enumerations.h"
#include "Utilities/MainThreadFuture.h"

#include <QFuture>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <exception>
#include <functional>
#include <memory>
#include <optional>

class ContactDisplayResolver;
class DemoLibrarySeedProvider;
class FilePanels;

// What the library window hands to the import sheet, and what the sheet calls back.
struct ImportSheetCallbacks {
    // Awaited when an import starts; false ends that attempt. Absent means the import may go ahead.
    std::function<QFuture<bool>()> authorizeImport;
    // After a successful import, with the mode to report and the imported ids (never empty), before onClose.
    std::function<void(MessagesImportMode, const QList<QString>&)> onImportCompleted;
    std::function<void()> onClose;
};

// The Messages import panel's state and operations, without widgets: finding the Messages folder, listing its
// chats, searching and selecting them, and starting the import run. Lives on the main thread for as long as the
// panel is shown; the run it starts belongs to the view model and outlives it.
class ImportSheetModel : public QObject, public ImportSheetTexts {
    Q_OBJECT

public:
    enum class StatusCard { none, fetch, fullDiskAccess, validation };
    // What the conversation card shows under its header, in the order the rules are tried.
    enum class ListArea {
        fullDiskAccessNotice,
        loadingContactNames,
        list,
        indexing,
        manualFallback,
        notStarted,
        empty
    };

    struct Control {
        bool shown = false;
        bool enabled = false;
        QString title;
        QString symbol;

        friend bool operator==(const Control&, const Control&) = default;
    };

    struct AvatarParticipant {
        QString displayName;
        QString handle;

        friend bool operator==(const AvatarParticipant&, const AvatarParticipant&) = default;
    };

    ImportSheetModel(AppViewModel& viewModel, std::shared_ptr<ImportSheetServices> services, FilePanels& panels,
                     MessagesImportMode preferredMode, ImportSheetCallbacks callbacks, QObject* parent = nullptr);
    ~ImportSheetModel() override;

    // MARK: state
    AppViewModel& viewModel() const { return *m_viewModel; }
    ContactDisplayResolver& contactsResolver() const { return *m_contactsResolver; }
    bool useContactsNames() const;
    const std::optional<QString>& validationMessage() const { return m_validationMessage; }
    const std::optional<QString>& messagesFolderURL() const { return m_messagesFolderURL; }
    const QList<MessagesChatCandidate>& messagesChats() const { return m_list.chats(); }
    const QSet<qint64>& selectedMessagesChatIDs() const { return m_list.selection(); }
    const QString& messagesSearchText() const { return m_list.searchText(); }
    MessagesImportMode importMode() const { return m_importMode; }
    bool isLoadingMessagesChats() const { return m_isLoadingMessagesChats; }
    bool isPreparingMessagesImport() const { return m_isPreparingMessagesImport; }
    bool showsManualMessagesFallback() const { return m_showsManualMessagesFallback; }
    MessagesContactAccessState contactsAccessState() const { return m_contactsAccessState; }
    const std::optional<QString>& contactsMessage() const { return m_contactsMessage; }
    // The accessor above would hide the text of a state.
    using ImportSheetTexts::contactsMessage;
    const std::optional<QString>& importProgressMessage() const { return m_importProgressMessage; }
    bool hasStartedAutomaticLookup() const { return m_hasStartedAutomaticLookup; }
    const FullDiskAccessStatus& fullDiskAccessStatus() const { return m_fullDiskAccessStatus; }
    bool pendingAutoImport() const { return m_pendingAutoImport; }
    bool hasSavedMessagesFolderAccess() const { return m_hasSavedMessagesFolderAccess; }
    bool isDemoImport() const;

    // MARK: lifecycle and lookup
    // The appearance step; runs again by itself whenever the contact-names setting changes.
    void appear();
    // Closes through the creator's onClose; a run in progress goes on.
    void cancel();
    void refreshContactAccessState();
    void resetImportState();
    void connectMessagesStore();
    void loadMessagesChats(const QString& url, bool autoDetected);
    void setImportMode(MessagesImportMode mode);
    QSet<qint64> defaultSelectedChatIDs(const QList<MessagesChatCandidate>& chats) const;
    QList<qint64> selectedChatIDsInImportOrder() const;

    // MARK: cards and status row
    StatusCard statusCard() const;
    // The fetch card's "Import Conversations": imports everything once the next listing succeeds.
    void importConversations();
    void chooseMessagesStoreManually();
    void forgetSavedMessagesFolderAccess();
    void setUseContactsNames(bool enabled);
    void requestContactsAccess();
    // The folder line's text and symbol, when it shows.
    std::optional<Control> folderLine() const;
    bool isUseContactsSwitchEnabled() const;
    Control contactsStatusButton() const;
    Control rescanButton() const;
    Control folderButton() const;
    Control forgetButton() const;
    bool isFullDiskAccessFolderButtonEnabled() const;
    bool showsCardActivity() const;

    // MARK: conversation list
    ListArea listArea() const;
    void setMessagesSearchText(const QString& text);
    // Rows of messagesChats that match the search, in list order.
    const QList<qsizetype>& filteredRows() const { return m_list.filteredRows(); }
    QList<MessagesChatCandidate> filteredMessagesChats() const;
    QString selectionPrompt() const;
    QString selectionSummary() const;
    QString primaryButtonTitle() const;
    QString primaryButtonSymbol() const;
    bool primaryActionDisabled() const;
    bool isSelectFilteredEnabled() const;
    bool isSelectAllEnabled() const;
    bool isClearSelectionEnabled() const;
    void selectFilteredChats();
    void selectAllChats();
    void clearSelection();
    void toggleSelection(qint64 id);
    // The row's second line: its date range and message count.
    const QString& chatDetailLine(qsizetype row) const;
    // Kept per chat until the resolver changes or the names setting flips.
    QString chatDisplayTitle(const MessagesChatCandidate& chat);
    QList<AvatarParticipant> chatAvatarParticipants(const MessagesChatCandidate& chat);

    // MARK: import run
    void importSelectedMessagesChats();
    MessagesImportMode completionMode(const QList<QString>& ids) const;
    static MessagesImportMode completionMode(MessagesImportMode mode, qsizetype listed, qsizetype selected,
                                             const QList<QString>& ids);

    // Written by the run while the panel is open.
    void setPreparingMessagesImport(bool preparing);
    void setImportProgressMessage(const std::optional<QString>& message);
    void setValidationMessage(const std::optional<QString>& message);
    void setContactsAccess(MessagesContactAccessState state, const std::optional<QString>& message);

signals:
    // Any state changed.
    void changed();
    // The listed chats or the rows the search leaves changed.
    void rowsChanged();
    void selectionChanged();
    // Display titles and avatars must be asked for again.
    void displayTitlesChanged();

private:
    template <typename T, typename Handler> void continueWith(QFuture<T> future, Handler handler);
    std::shared_ptr<DemoLibrarySeedProvider> demoProvider() const;
    std::optional<QString> demoMessagesFolder() const;
    void setSelection(QSet<qint64> ids);
    void setChats(QList<MessagesChatCandidate> chats);
    void dropDisplayTitles();
    void finishListing(quint64 generation, const QString& url, const QString& folder, bool autoDetected,
                       MessagesContactAccessState state, FutureOutcome<QList<MessagesChatCandidate>> done);
    void onApplicationDidBecomeActive();
    void onContactsAccessDidChange();
    void askForContacts(QFuture<MessagesContactAccessState> request);
    QString computeDisplayTitle(const MessagesChatCandidate& chat);

    QPointer<AppViewModel> m_viewModel;
    std::shared_ptr<ImportSheetServices> m_services;
    FilePanels* m_panels;
    ImportSheetCallbacks m_callbacks;
    ContactDisplayResolver* m_contactsResolver;

    std::optional<QString> m_validationMessage;
    std::optional<QString> m_messagesFolderURL;
    ImportSheetChatList m_list;
    MessagesImportMode m_importMode;
    bool m_isLoadingMessagesChats = false;
    bool m_isPreparingMessagesImport = false;
    bool m_showsManualMessagesFallback = false;
    MessagesContactAccessState m_contactsAccessState = MessagesContactAccessState::disabledByChoice;
    std::optional<QString> m_contactsMessage;
    std::optional<QString> m_importProgressMessage;
    bool m_hasStartedAutomaticLookup = false;
    FullDiskAccessStatus m_fullDiskAccessStatus = FullDiskAccessStatus::granted();
    bool m_pendingAutoImport = false;
    bool m_hasSavedMessagesFolderAccess = false;

    std::optional<bool> m_appearanceKey;
    bool m_isClosed = false;
    quint64 m_listingGeneration = 0;
    QHash<qint64, QString> m_displayTitles;
};
