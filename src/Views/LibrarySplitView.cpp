/*
 * Hosts the library screen: a toolbar above a horizontal splitter holding LibrarySidebarView and a
 * detail stack of thread detail, placeholder and empty-library pages. updateState picks the detail
 * page and enables the toolbar's menus from the view model's selection, thread list and busy flag.
 * Menu items run callbacks from a Commands value installed by setCommands and stay disabled while
 * their callback is empty. RootController owns the sidebar's visibility: applyColumnVisibility
 * moves the splitter to match it, followSplitter reports drags back, and m_sidebarWidth remembers
 * the last open width to restore.
 */
#include "Views/LibrarySplitView.h"

#include "App/AppViewModel.h"
#include "PDF/PDFExportMode.h"
#include "Views/Components/SymbolIcons.h"
#include "Views/Components/ViewStyle.h"
#include "Views/EmptyLibraryDetailView.h"
#include "Views/LibraryDetailPlaceholderView.h"
#include "Views/LibrarySidebarView.h"
#include "Views/ThreadDetailView.h"

#include <QAction>
#include <QMenu>
#include <QSplitter>
#include <QStackedWidget>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

LibrarySplitView::LibrarySplitView(AppViewModel& viewModel, RootController& root, QWidget* parent)
    : QWidget(parent), m_viewModel(viewModel), m_root(root), m_sidebarWidth(LibrarySidebarView::idealWidth)
{
    setObjectName(QStringLiteral("librarySplitView"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    buildToolbar();
    layout->addWidget(m_toolbar);

    m_splitter = new QSplitter(Qt::Horizontal, this);
    m_splitter->setObjectName(QStringLiteral("librarySplitter"));
    // Collapsing is turned off for both columns first, and then allowed again for the sidebar
    // alone below.
    m_splitter->setChildrenCollapsible(false);
    m_splitter->setHandleWidth(1);
    m_sidebar = new LibrarySidebarView(viewModel, m_splitter);
    m_detail = new QStackedWidget(m_splitter);
    m_detail->setObjectName(QStringLiteral("libraryDetailColumn"));
    m_detail->setAutoFillBackground(true);
    QPalette background = m_detail->palette();
    background.setColor(QPalette::Window, ViewStyle::windowBackground(background));
    m_detail->setPalette(background);
    m_threadDetail = new ThreadDetailView(viewModel, m_detail);
    m_placeholder = new LibraryDetailPlaceholderView(viewModel, {}, m_detail);
    m_emptyLibrary = new EmptyLibraryDetailView([this] { m_root.beginEmptyLibraryImport(); }, m_detail);
    m_detail->addWidget(m_threadDetail);
    m_detail->addWidget(m_placeholder);
    m_detail->addWidget(m_emptyLibrary);
    m_splitter->addWidget(m_sidebar);
    m_splitter->addWidget(m_detail);
    // Detail-only hides the sidebar but keeps the handle, so dragging it open brings both columns back.
    m_splitter->setCollapsible(0, true);
    m_splitter->setCollapsible(1, false);
    m_splitter->setStretchFactor(0, 0);
    m_splitter->setStretchFactor(1, 1);
    // The 1000 only sets the starting proportion; the stretch factors then give resizing to the
    // detail column.
    m_splitter->setSizes({m_sidebarWidth, 1000});
    layout->addWidget(m_splitter, 1);

    connect(m_splitter, &QSplitter::splitterMoved, this, &LibrarySplitView::followSplitter);
    connect(&m_root, &RootController::columnVisibilityChanged, this, &LibrarySplitView::applyColumnVisibility);
    connect(&m_viewModel, &AppViewModel::threadsChanged, this, &LibrarySplitView::updateState);
    connect(&m_viewModel, &AppViewModel::selectedThreadChanged, this, &LibrarySplitView::updateState);
    connect(&m_viewModel, &AppViewModel::isBusyChanged, this, &LibrarySplitView::updateState);
    // Runs before setCommands, whose updateState needs the placeholder and the menu items already
    // built.
    applyColumnVisibility(m_root.columnVisibility());
    AppViewModel* model = &m_viewModel;
    setCommands({[model] { model->beginWiFiSyncToIPhone(WiFiSyncScope::entireLibrary()); },
                 [model] { model->beginWiFiSyncToIPhoneForSelection(); },
                 [model] { model->exportSelectedThreadPDF(PDFExportMode::review); },
                 [model] { model->exportSelectedThreadJSON(); }, [model] { model->exportSelectedThreadCSV(); },
                 [model] { model->exportSelectedThreadText(); }, [model] { model->exportSelectedThreadHTML(); },
                 [model] { model->exportVisibleLibraryJSON(); }});
}

void LibrarySplitView::buildToolbar()
{
    m_toolbar = new QToolBar(this);
    m_toolbar->setObjectName(QStringLiteral("libraryToolbar"));
    m_toolbar->setToolButtonStyle(Qt::ToolButtonIconOnly);
    m_toolbar->setMovable(false);
    m_toolbar->setFloatable(false);
    m_toolbar->setIconSize(QSize(18, 18));
    const QColor tint = ViewStyle::primaryText(palette());
    // Worked example: "toolbarSendMenuAction" loses "toolbar" with mid(7) and "Action" with
    // chopped(6), leaving "SendMenu"; adding "Button" and lowering the first letter gives
    // "sendMenuButton". Each name passed here must start with "toolbar" and end with "Action".
    const auto addItem = [&](const QString& name, const QString& title, const QString& symbol, const QString& help) {
        auto* action = new QAction(SymbolIcons::icon(symbol, tint), title, this);
        action->setObjectName(name);
        action->setToolTip(help);
        m_toolbar->addAction(action);
        // The toolbar creates the button only when the action is added, so this lookup must follow
        // addAction.
        QWidget* button = m_toolbar->widgetForAction(action);
        // "toolbarHomeAction" has the button "homeButton".
        QString buttonName = name.mid(7).chopped(6) + QStringLiteral("Button");
        buttonName[0] = buttonName[0].toLower();
        button->setObjectName(buttonName);
        button->setAccessibleName(title);
        return action;
    };

    // The sidebar's toggle leads the toolbar: a sidebar hidden after a one-conversation import, or dragged shut,
    // comes back from here or with F9, the desktops' usual key for a window's side pane.
    m_sidebarToggle = addItem(QStringLiteral("toolbarSidebarAction"), QStringLiteral("Hide Sidebar"),
                              QStringLiteral("sidebar.left"), QStringLiteral("Hide Sidebar"));
    m_sidebarToggle->setShortcut(QKeySequence(Qt::Key_F9));
    m_sidebarToggle->setShortcutContext(Qt::WindowShortcut);
    // Only tells the controller; the splitter and the toggle's text follow through
    // columnVisibilityChanged.
    connect(m_sidebarToggle, &QAction::triggered, this, [this] {
        m_root.setColumnVisibility(m_root.columnVisibility() == RootColumnVisibility::all
                                       ? RootColumnVisibility::detailOnly
                                       : RootColumnVisibility::all);
    });
    // The other items stand at the trailing end, where a window's primary actions go.
    auto* spacer = new QWidget(m_toolbar);
    spacer->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    m_toolbar->addWidget(spacer);

    QAction* home = addItem(QStringLiteral("toolbarHomeAction"), QStringLiteral("Home"), QStringLiteral("house"),
                            QStringLiteral("Show the welcome screen"));
    connect(home, &QAction::triggered, this, [this] { m_root.returnToWelcomeScreen(); });

    m_sendMenu =
        addItem(QStringLiteral("toolbarSendMenuAction"), QStringLiteral("Send to iPhone"), QStringLiteral("iphone"),
                QStringLiteral("Send conversations to Morrowlark on your iPhone over Wi-Fi"));
    auto* send = new QMenu(this);
    send->setObjectName(QStringLiteral("sendMenu"));
    // Each item is stored with its Commands member. Items in m_libraryItems need a filled library,
    // and items in m_selectionItems need a loaded conversation.
    m_libraryItems.append({addMenuItem(send, QStringLiteral("sendEntireLibraryItem"),
                                       QStringLiteral("Send Entire Library\u2026"), &Commands::sendEntireLibrary),
                           &Commands::sendEntireLibrary});
    m_selectionItems.append({addMenuItem(send, QStringLiteral("sendThisConversationItem"),
                                         QStringLiteral("Send This Conversation\u2026"), &Commands::sendSelection),
                             &Commands::sendSelection});
    m_sendMenu->setMenu(send);

    m_exportMenu = addItem(QStringLiteral("toolbarExportMenuAction"), QStringLiteral("Export"),
                           QStringLiteral("square.and.arrow.up"), QStringLiteral("Export conversations"));
    auto* exports = new QMenu(this);
    exports->setObjectName(QStringLiteral("exportMenu"));
    const QList<std::tuple<const char*, const char*, std::function<void()> Commands::*>> perConversation = {
        {"exportPDFItem", "Export PDF", &Commands::exportPDF},
        {"exportJSONItem", "Export JSON", &Commands::exportJSON},
        {"exportCSVItem", "Export CSV", &Commands::exportCSV},
        {"exportTextItem", "Export Text", &Commands::exportText},
        {"exportHTMLItem", "Export HTML", &Commands::exportHTML},
    };
    for (const auto& [name, text, operation] : perConversation)
        m_selectionItems.append(
            {addMenuItem(exports, QString::fromUtf8(name), QString::fromUtf8(text), operation), operation});
    exports->addSeparator();
    m_libraryItems.append({addMenuItem(exports, QStringLiteral("exportLibraryJSONItem"),
                                       QStringLiteral("Export Library as JSON"), &Commands::exportLibraryJSON),
                           &Commands::exportLibraryJSON});
    exports->addSeparator();
    // This item runs the same command as the Send menu's first entry.
    m_libraryItems.append({addMenuItem(exports, QStringLiteral("exportSendToIPhoneItem"),
                                       QStringLiteral("Send to iPhone over Wi-Fi\u2026"), &Commands::sendEntireLibrary),
                           &Commands::sendEntireLibrary});
    m_exportMenu->setMenu(exports);
    // InstantPopup opens the menu on a plain click instead of only from the button's arrow.
    for (QAction* menu : {m_sendMenu, m_exportMenu})
        if (auto* button = qobject_cast<QToolButton*>(m_toolbar->widgetForAction(menu)))
            button->setPopupMode(QToolButton::InstantPopup);

    m_delete = addItem(QStringLiteral("toolbarDeleteConversationAction"), QStringLiteral("Delete Conversation"),
                       QStringLiteral("trash"), QStringLiteral("Delete this imported conversation from Morrowlark"));
    // Deletion is not done here; the controller is only asked to show the confirmation.
    connect(m_delete, &QAction::triggered, this, [this] { m_root.setConfirmingThreadDeletion(true); });

    QAction* settings = addItem(QStringLiteral("toolbarSettingsAction"), QStringLiteral("Settings"),
                                QStringLiteral("gearshape"), QStringLiteral("Open Morrowlark settings"));
    connect(settings, &QAction::triggered, this, &LibrarySplitView::settingsRequested);
}

QAction* LibrarySplitView::addMenuItem(QMenu* menu, const QString& name, const QString& text,
                                       std::function<void()> Commands::*operation)
{
    QAction* item = menu->addAction(text);
    item->setObjectName(name);
    connect(item, &QAction::triggered, this, [this, operation] {
        // An empty callback is skipped, so a missing command does nothing even if its item were
        // enabled.
        if (const auto& run = m_commands.*operation)
            run();
    });
    return item;
}

void LibrarySplitView::setCommands(const Commands& commands)
{
    m_commands = commands;
    // The placeholder gets the send-library callback as well, so it follows the same commands as
    // the menus.
    m_placeholder->setSendLibrary(m_commands.sendEntireLibrary);
    updateState();
}

QWidget* LibrarySplitView::currentDetail() const
{
    return m_detail->currentWidget();
}

void LibrarySplitView::updateState()
{
    const bool loaded = m_viewModel.selectedThread().has_value();
    const bool listed = !m_viewModel.threads().isEmpty();
    const bool busy = m_viewModel.isBusy();
    // A loaded conversation takes precedence over the placeholder, and the empty-library page
    // shows only when no threads exist.
    m_detail->setCurrentWidget(loaded   ? m_threadDetail
                               : listed ? static_cast<QWidget*>(m_placeholder)
                                        : static_cast<QWidget*>(m_emptyLibrary));
    m_sendMenu->setEnabled(!busy);
    m_exportMenu->setEnabled(!busy);
    // Delete appears only while a conversation is loaded, since it acts on that conversation.
    m_delete->setVisible(loaded);
    for (const auto& [item, operation] : m_selectionItems)
        item->setEnabled(loaded && bool(m_commands.*operation));
    for (const auto& [item, operation] : m_libraryItems)
        item->setEnabled(listed && bool(m_commands.*operation));
}

void LibrarySplitView::applyColumnVisibility(RootColumnVisibility visibility)
{
    const QString toggle =
        visibility == RootColumnVisibility::all ? QStringLiteral("Hide Sidebar") : QStringLiteral("Show Sidebar");
    m_sidebarToggle->setText(toggle);
    m_sidebarToggle->setToolTip(toggle);
    m_toolbar->widgetForAction(m_sidebarToggle)->setAccessibleName(toggle);
    // Worked example: sizes {360, 900} going detail-only remembers 360 and sets {0, 1260}. Going
    // back with {0, 1260} sets {360, 900}. max(…, 1) keeps the detail column nonzero when the
    // total is 0 before the first layout.
    const QList<int> sizes = m_splitter->sizes();
    const int total = sizes.value(0) + sizes.value(1);
    if (visibility == RootColumnVisibility::detailOnly) {
        if (sizes.value(0) > 0)
            m_sidebarWidth = sizes.value(0);
        m_splitter->setSizes({0, std::max(total, 1)});
    } else if (sizes.value(0) == 0) {
        m_splitter->setSizes({m_sidebarWidth, std::max(total - m_sidebarWidth, 1)});
    }
}

void LibrarySplitView::followSplitter()
{
    // Dragging the sidebar shut reports detail-only, and reopening it reports all. The comparison
    // avoids a redundant call, and the resulting applyColumnVisibility finds the splitter already
    // matching.
    const int sidebarWidth = m_splitter->sizes().value(0);
    if (sidebarWidth > 0)
        m_sidebarWidth = sidebarWidth;
    const RootColumnVisibility shown = sidebarWidth > 0 ? RootColumnVisibility::all : RootColumnVisibility::detailOnly;
    if (shown != m_root.columnVisibility())
        m_root.setColumnVisibility(shown);
}
