#pragma once

#include "App/ImportSheetModel.h"
#include "Views/Components/SheetOverlay.h"

#include <QPointer>
#include <QWidget>
#include <functional>
#include <memory>

class AppViewModel;
class ElidedLabel;
class RootController;
class FilePanels;
class ImportSheetChatListModel;
class QAbstractButton;
class QButtonGroup;
class QCheckBox;
class QFrame;
class QHBoxLayout;
class QKeyEvent;
class QLabel;
class QLineEdit;
class QListView;
class QProgressBar;
class QPushButton;
class QVBoxLayout;

// What the library window gives the import panel: the scope to start with, the unlock to await before an
// import, and where the imported ids and the close go.
struct ImportArchiveSheetHost {
    std::function<MessagesImportMode()> preferredMode;
    ImportSheetCallbacks callbacks;
};

// The Messages import panel. A fresh sheet model is made each time the panel is shown and dropped when it
// closes; an import run started from it goes on without it.
class ImportArchiveSheet : public QWidget {
    Q_OBJECT

public:
    using ServicesFactory = std::function<std::shared_ptr<ImportSheetServices>()>;

    // Without panels the sheet asks with its own dialogs; without a factory it reads the user's Messages folder.
    ImportArchiveSheet(AppViewModel& viewModel, ImportArchiveSheetHost host, QWidget* parent = nullptr,
                       std::shared_ptr<FilePanels> panels = nullptr, ServicesFactory services = {});
    // The panel of the root view's import overlay: the root's scope, unlock, completion and close.
    ImportArchiveSheet(AppViewModel& viewModel, RootController& root, QWidget* parent = nullptr,
                       std::shared_ptr<FilePanels> panels = nullptr, ServicesFactory services = {});
    ~ImportArchiveSheet() override;

    static ImportArchiveSheetHost hostFor(RootController& root);
    // The panel's size in the root view's overlay: 860 × 640 where the window allows, smaller where it does not.
    static SheetOverlay::Geometry overlayGeometry();

    // The current sheet model; null while the panel is closed.
    ImportSheetModel* sheetModel() const { return m_sheet; }
    // Makes the model and runs its appearance step, unless the panel is already open.
    void open();
    void close();

    QSize sizeHint() const override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    // Cancel's action, and Escape's: the panel closes and an import under way goes on.
    void cancel();
    void build();
    QWidget* buildHeader();
    QWidget* buildStatusRow();
    QWidget* buildFetchCard();
    QWidget* buildFullDiskAccessCard();
    QWidget* buildValidationCard();
    QWidget* buildConversationCard();
    QWidget* buildList();
    QWidget* buildFooter();
    void syncFromModel();
    void applyPalette();

    AppViewModel* m_viewModel;
    ImportArchiveSheetHost m_host;
    std::shared_ptr<FilePanels> m_panels;
    ServicesFactory m_servicesFactory;
    QPointer<ImportSheetModel> m_sheet;
    ImportSheetChatListModel* m_listModel = nullptr;

    QHBoxLayout* m_statusRow = nullptr;
    QLabel* m_folderIcon = nullptr;
    ElidedLabel* m_folderLine = nullptr;
    QCheckBox* m_useContactsSwitch = nullptr;
    QPushButton* m_contactsButton = nullptr;
    QPushButton* m_rescanButton = nullptr;
    QPushButton* m_folderButton = nullptr;
    QPushButton* m_forgetButton = nullptr;
    QVBoxLayout* m_body = nullptr;
    QFrame* m_fetchCard = nullptr;
    QPushButton* m_fetchImportButton = nullptr;
    QLabel* m_fetchValidation = nullptr;
    QFrame* m_fullDiskAccessCard = nullptr;
    QPushButton* m_fullDiskAccessFolderButton = nullptr;
    QFrame* m_validationCard = nullptr;
    QLabel* m_validationLabel = nullptr;
    QLabel* m_manualFallbackHint = nullptr;
    QLabel* m_contactsMessage = nullptr;
    QLabel* m_progressMessage = nullptr;
    QFrame* m_conversationCard = nullptr;
    QProgressBar* m_cardActivity = nullptr;
    QWidget* m_permissionBlock = nullptr;
    QPushButton* m_permissionFolderButton = nullptr;
    QWidget* m_scopeBlock = nullptr;
    QButtonGroup* m_scopeGroup = nullptr;
    QPushButton* m_scopeAll = nullptr;
    QPushButton* m_scopeSingle = nullptr;
    QLabel* m_scopeName = nullptr;
    QLabel* m_scopeDescription = nullptr;
    QLabel* m_selectionPrompt = nullptr;
    QLineEdit* m_searchField = nullptr;
    QWidget* m_loadingNamesRow = nullptr;
    QWidget* m_selectionButtons = nullptr;
    QWidget* m_listFooter = nullptr;
    QLabel* m_selectionSummary = nullptr;
    QPushButton* m_selectShown = nullptr;
    QPushButton* m_selectAll = nullptr;
    QPushButton* m_clearSelection = nullptr;
    QListView* m_list = nullptr;
    QLabel* m_noMatch = nullptr;
    QPushButton* m_primaryButton = nullptr;
    QLabel* m_listState = nullptr;
    QList<QPair<QAbstractButton*, QString>> m_symbolButtons;
    QList<QLabel*> m_secondaryLabels;
};
