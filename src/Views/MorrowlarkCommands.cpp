/*
 * Builds the File, Edit and Help menus on the given menu bar and connects each item to the view
 * model, to the app-wide notifications object, or to the settings callback. updateEnabledStates
 * turns items on and off. It runs when the view model reports a change of selected thread, thread
 * list, busy state or search results, and when a sheet is shown or hidden. An application-wide
 * event filter claims shortcut-override events for keys that a menu item uses, so a focused line
 * edit in the same window cannot take them for its own editing first.
 */
#include "Views/MorrowlarkCommands.h"

#include "App/AppViewModel.h"
#include "PDF/PDFExportMode.h"
#include "Platform/AppNotifications.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QMenuBar>

MorrowlarkCommands::MorrowlarkCommands(QMenuBar& menuBar, AppViewModel& viewModel, std::function<void()> openSettings,
                                       QObject* parent)
    : QObject(parent), m_viewModel(viewModel), m_menuBar(&menuBar)
{
    m_file = menuBar.addMenu(tr("&File"));
    m_file->setObjectName(QStringLiteral("fileMenu"));
    m_edit = menuBar.addMenu(tr("&Edit"));
    m_edit->setObjectName(QStringLiteral("editMenu"));
    m_help = menuBar.addMenu(tr("&Help"));
    m_help->setObjectName(QStringLiteral("helpMenu"));

    m_import = addItem(m_file, QStringLiteral("importMessagesAction"), tr("Import Messages…"));
    m_import->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_I));
    connect(m_import, &QAction::triggered, AppNotifications::instance(), &AppNotifications::requestImport);
    m_file->addSeparator();
    m_exportPDF = addItem(m_file, QStringLiteral("exportPDFAction"), tr("Export PDF…"));
    m_exportPDF->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_E));
    m_exportJSON = addItem(m_file, QStringLiteral("exportJSONAction"), tr("Export JSON…"));
    m_exportJSON->setShortcut(QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_E));
    m_exportLibraryJSON = addItem(m_file, QStringLiteral("exportLibraryJSONAction"), tr("Export Library as JSON…"));
    m_file->addSeparator();
    AppViewModel* model = &m_viewModel;
    connect(m_exportPDF, &QAction::triggered, this, [model] { model->exportSelectedThreadPDF(PDFExportMode::review); });
    connect(m_exportJSON, &QAction::triggered, this, [model] { model->exportSelectedThreadJSON(); });
    connect(m_exportLibraryJSON, &QAction::triggered, this, [model] { model->exportVisibleLibraryJSON(); });
    m_sendToIPhone = addItem(m_file, QStringLiteral("sendToIPhoneAction"), tr("Send to iPhone over Wi-Fi…"));
    connect(m_sendToIPhone, &QAction::triggered, AppNotifications::instance(), &AppNotifications::requestWiFiSync);
    m_file->addSeparator();
    QAction* quit = addItem(m_file, QStringLiteral("quitAction"), tr("Quit"));
    quit->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));
    quit->setMenuRole(QAction::QuitRole);
    // Queued, so the quit request is delivered from the event loop after the menu's trigger
    // handling has returned rather than inside it.
    connect(quit, &QAction::triggered, qApp, &QCoreApplication::quit, Qt::QueuedConnection);

    m_findInConversation = addItem(m_edit, QStringLiteral("findInConversationAction"), tr("Find in Conversation"));
    m_findInConversation->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_F));
    connect(m_findInConversation, &QAction::triggered, AppNotifications::instance(), &AppNotifications::focusSearch);
    m_findNext = addItem(m_edit, QStringLiteral("findNextAction"), tr("Find Next"));
    m_findNext->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_G));
    connect(m_findNext, &QAction::triggered, this, [this] { m_viewModel.navigateSearchResult(1); });
    m_findPrevious = addItem(m_edit, QStringLiteral("findPreviousAction"), tr("Find Previous"));
    m_findPrevious->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_G));
    connect(m_findPrevious, &QAction::triggered, this, [this] { m_viewModel.navigateSearchResult(-1); });
    m_edit->addSeparator();
    QAction* settings = addItem(m_edit, QStringLiteral("settingsAction"), tr("Settings…"));
    settings->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Comma));
    settings->setMenuRole(QAction::PreferencesRole);
    // The callback is moved into the lambda; an empty std::function is skipped, so building
    // without one leaves Settings doing nothing when chosen.
    connect(settings, &QAction::triggered, this, [openSettings = std::move(openSettings)] {
        if (openSettings)
            openSettings();
    });

    // Each of these four signals reruns the same update, so any one of them can change which items
    // are on.
    for (auto changed : {&AppViewModel::selectedThreadChanged, &AppViewModel::threadsChanged,
                         &AppViewModel::isBusyChanged, &AppViewModel::threadSearchResultsChanged})
        connect(&m_viewModel, changed, this, &MorrowlarkCommands::updateEnabledStates);
    // Run once here so the items start in the right state before any signal has fired.
    updateEnabledStates();
    // A line edit claims some of these keys for its own editing before any shortcut is looked up (Ctrl+E is the end
    // of the line on Linux desktops), and which widget has the focus is known only when a key comes.
    qApp->installEventFilter(this);
}

// Import needs only that no sheet is up. Exports and sending need a loaded or listed thread, no
// busy work and no sheet. Find needs just a loaded thread, and Find Next and Previous need search
// hits.
void MorrowlarkCommands::updateEnabledStates()
{
    const bool loaded = m_viewModel.selectedThread().has_value();
    const bool hasHits = !m_viewModel.threadSearchResults().isEmpty();
    const bool busy = m_viewModel.isBusy();
    const bool listed = !m_viewModel.threads().isEmpty();
    const bool free = !m_presentingSheet;
    m_import->setEnabled(free);
    m_exportPDF->setEnabled(loaded && !busy && free);
    m_exportJSON->setEnabled(loaded && !busy && free);
    m_exportLibraryJSON->setEnabled(listed && !busy && free);
    m_sendToIPhone->setEnabled(listed && !busy && free);
    m_findInConversation->setEnabled(loaded);
    m_findNext->setEnabled(hasHits);
    m_findPrevious->setEnabled(hasHits);
}

// Recomputes the items at once, so opening a sheet turns off every item that requires no sheet
// before another key can reach them.
void MorrowlarkCommands::setPresentingSheet(bool presenting)
{
    m_presentingSheet = presenting;
    updateEnabledStates();
}

bool MorrowlarkCommands::eventFilter(QObject* watched, QEvent* event)
{
    // Events for other windows, non-widgets or other event types pass through untouched. Without a
    // menu bar, nothing is claimed.
    if (event->type() != QEvent::ShortcutOverride || !m_menuBar || !watched->isWidgetType() ||
        static_cast<QWidget*>(watched)->window() != m_menuBar->window())
        return false;
    // Left unclaimed, the key goes to the menu item, or back to the widget as a key press when the item is off.
    if (!isMenuShortcut(QKeySequence(static_cast<QKeyEvent*>(event)->keyCombination())))
        return false;
    // An ignored ShortcutOverride lets Qt go on to match the key against shortcuts instead of
    // handing it to the widget as a key press. Returning true keeps the widget from seeing the
    // override and accepting it.
    event->ignore();
    return true;
}

// Looks only at the direct items of each top-level menu, whether enabled or not, and compares each
// shortcut whole. For example, Ctrl+E matches Export PDF, and Ctrl+Shift+G matches Find Previous.
bool MorrowlarkCommands::isMenuShortcut(const QKeySequence& keys) const
{
    for (const QAction* menu : m_menuBar->actions()) {
        if (!menu->menu())
            continue;
        for (const QAction* item : menu->menu()->actions()) {
            if (item->shortcuts().contains(keys))
                return true;
        }
    }
    return false;
}

// The object name set here lets an item be found by name. The action belongs to the menu that adds
// it.
QAction* MorrowlarkCommands::addItem(QMenu* menu, const QString& objectName, const QString& title)
{
    QAction* action = menu->addAction(title);
    action->setObjectName(objectName);
    return action;
}
