/*
 * These tests build a real LibrarySplitView over the fixture's view model and root controller,
 * then check its toolbar actions, menus, detail pane and splitter by finding children through
 * their object names. Each test calls show() first, so layout and deferred signals have run before
 * any assertion. Changes made on the model or root, such as adding conversations, selecting one,
 * holding a busy token or setting column visibility, must show up in the view. User input such as
 * a handle drag, a toggle click, F9 or triggering Home must show up in the root.
 */
#include "Views/LibrarySplitView.h"
#include "LibraryViewFixture.h"
#include "Views/LibrarySidebarView.h"
#include "Views/MainWindow.h"
#include "support/TestSupport.h"

#include <QAction>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QSplitter>
#include <QTest>
#include <QToolBar>
#include <QToolButton>

namespace {

class LibrarySplitViewTest : public LibraryViewFixture {
protected:
    // Builds the view at the same size as the first case of EmptyLibraryTextsShowWhole, shows it
    // and settles so it has a real geometry. Ownership passes to the test body, so the view is
    // destroyed when the body returns, before the fixture's TearDown resets the root and model it
    // refers to.
    std::unique_ptr<LibrarySplitView> show()
    {
        auto view = std::make_unique<LibrarySplitView>(*m_model, *m_root);
        view->resize(1180, 760);
        view->show();
        settle();
        return view;
    }

    // With enabledOnly false, every action is listed and separators become "-", giving the menu's
    // full layout. With enabledOnly true, separators and disabled actions are both dropped, so a
    // menu whose items are all off yields an empty list.
    static QStringList items(LibrarySplitView& view, const char* menuName, bool enabledOnly)
    {
        QStringList texts;
        for (QAction* action : view.findChild<QMenu*>(QString::fromLatin1(menuName))->actions())
            if (!enabledOnly || (action->isEnabled() && !action->isSeparator()))
                texts.append(action->isSeparator() ? QStringLiteral("-") : action->text());
        return texts;
    }

    static bool enabled(LibrarySplitView& view, const char* name)
    {
        return view.findChild<QAction*>(QString::fromLatin1(name))->isEnabled();
    }
    static bool visible(LibrarySplitView& view, const char* name)
    {
        return view.findChild<QAction*>(QString::fromLatin1(name))->isVisible();
    }

    // Installs one recorder per command, in the order setCommands takes them, so triggering a menu
    // item appends its tag to calls. A test can then see which command ran and how often.
    static void allCommands(LibrarySplitView& view, QStringList& calls)
    {
        // The name is a string literal with static storage, so the inner lambda can keep the bare
        // pointer for as long as the view holds the command.
        const auto record = [&calls](const char* name) {
            return [&calls, name] { calls.append(QString::fromLatin1(name)); };
        };
        view.setCommands({record("sendLibrary"), record("sendSelection"), record("pdf"), record("json"), record("csv"),
                          record("text"), record("html"), record("libraryJSON")});
    }
};

} // namespace

TEST_F(LibrarySplitViewTest, ToolbarItemsCarryTitleHelpAndLabel)
{
    auto view = show();
    const struct {
        const char* action;
        const char* title;
        const char* help;
    } toolbarItems[] = {
        {"toolbarHomeAction", "Home", "Show the welcome screen"},
        {"toolbarSendMenuAction", "Send to iPhone", "Send conversations to Morrowlark on your iPhone over Wi-Fi"},
        {"toolbarExportMenuAction", "Export", "Export conversations"},
        {"toolbarDeleteConversationAction", "Delete Conversation", "Delete this imported conversation from Morrowlark"},
        {"toolbarSettingsAction", "Settings", "Open Morrowlark settings"},
    };
    QToolBar* toolbar = view->toolbar();
    // Because the buttons show only icons, the loop also checks that each button's accessible name
    // carries the title.
    EXPECT_EQ(toolbar->toolButtonStyle(), Qt::ToolButtonIconOnly);
    for (const auto& item : toolbarItems) {
        auto* action = view->findChild<QAction*>(QString::fromLatin1(item.action));
        ASSERT_NE(action, nullptr) << item.action;
        EXPECT_EQ(action->text(), QString::fromUtf8(item.title));
        EXPECT_EQ(action->toolTip(), QString::fromUtf8(item.help));
        EXPECT_EQ(toolbar->widgetForAction(action)->accessibleName(), QString::fromUtf8(item.title));
    }
    // InstantPopup makes a click open the menu directly, with no separate arrow and no
    // press-and-hold.
    for (const char* menu : {"toolbarSendMenuAction", "toolbarExportMenuAction"})
        EXPECT_EQ(
            qobject_cast<QToolButton*>(toolbar->widgetForAction(view->findChild<QAction*>(QString::fromLatin1(menu))))
                ->popupMode(),
            QToolButton::InstantPopup);
    // With disabled items included, these are the complete layouts. The export menu holds five
    // per-conversation formats, a separator, the library-wide JSON export, another separator and
    // the send entry.
    EXPECT_EQ(items(*view, "sendMenu", false), QStringList({QStringLiteral("Send Entire Library\u2026"),
                                                            QStringLiteral("Send This Conversation\u2026")}));
    EXPECT_EQ(items(*view, "exportMenu", false),
              QStringList({QStringLiteral("Export PDF"), QStringLiteral("Export JSON"), QStringLiteral("Export CSV"),
                           QStringLiteral("Export Text"), QStringLiteral("Export HTML"), QStringLiteral("-"),
                           QStringLiteral("Export Library as JSON"), QStringLiteral("-"),
                           QStringLiteral("Send to iPhone over Wi-Fi\u2026")}));
}

// Walks one view through four states in turn: empty library, library with nothing selected, loaded
// conversation, and busy. Each state builds on the one before it.
TEST_F(LibrarySplitViewTest, StatesOfEmptyListedLoadedAndBusy)
{
    auto view = show();
    QStringList calls;
    allCommands(*view, calls);
    // Empty library: the import invitation, no Delete, every menu item off while the menus stay on.
    EXPECT_EQ(view->currentDetail()->objectName(), QStringLiteral("emptyLibraryView"));
    EXPECT_FALSE(visible(*view, "toolbarDeleteConversationAction"));
    EXPECT_TRUE(enabled(*view, "toolbarSendMenuAction"));
    EXPECT_TRUE(enabled(*view, "toolbarExportMenuAction"));
    // The toolbar menus stay enabled while every item inside them is off, so both filtered lists
    // are empty.
    EXPECT_TRUE(items(*view, "sendMenu", true).isEmpty());
    EXPECT_TRUE(items(*view, "exportMenu", true).isEmpty());

    // One conversation with one participant label and one message. refresh() makes the model see
    // it, and since nothing is selected yet the detail pane shows the placeholder.
    store(QStringLiteral("bea"), QStringLiteral("Bea"), {QStringLiteral("bea@example.org")}, {QStringLiteral("hi")});
    refresh();
    EXPECT_EQ(view->currentDetail()->objectName(), QStringLiteral("libraryDetailPlaceholder"));
    // Without a selection, only the library-wide entries are on: one in the send menu and two in
    // the export menu.
    EXPECT_EQ(items(*view, "sendMenu", true), QStringList({QStringLiteral("Send Entire Library\u2026")}));
    EXPECT_EQ(items(*view, "exportMenu", true), QStringList({QStringLiteral("Export Library as JSON"),
                                                             QStringLiteral("Send to iPhone over Wi-Fi\u2026")}));
    EXPECT_FALSE(visible(*view, "toolbarDeleteConversationAction"));

    // A selection that has not loaded yet still shows the placeholder.
    m_model->setRequiresExplicitThreadSelectionAfterLaunch(false);
    // The selected ID is set at once, but the thread loads asynchronously, so the pane stays on
    // the placeholder until selectedThread() has a value.
    m_model->setSelectedThreadID(QStringLiteral("bea"));
    EXPECT_EQ(view->currentDetail()->objectName(), QStringLiteral("libraryDetailPlaceholder"));
    ASSERT_TRUE(waitUntil([&] { return m_model->selectedThread().has_value(); }));
    EXPECT_EQ(view->currentDetail()->objectName(), QStringLiteral("threadDetailView"));
    // The title label shows the participant label that was stored, not the conversation title
    // "Bea".
    EXPECT_EQ(view->findChild<QLabel*>(QStringLiteral("threadTitle"))->text(), QStringLiteral("bea@example.org"));
    EXPECT_TRUE(visible(*view, "toolbarDeleteConversationAction"));
    // Seven is the two library-wide entries plus the five per-conversation formats; separators are
    // excluded by the filter.
    EXPECT_EQ(items(*view, "exportMenu", true).size(), 7);

    {
        // While the token lives, Send and Export turn off, including the placeholder's send
        // button. Home, Settings and Delete stay usable, and Delete still starts the confirmation.
        // The token's scope ends at the closing brace.
        AppViewModel::BusyToken busy = m_model->beginBusy();
        EXPECT_FALSE(enabled(*view, "toolbarSendMenuAction"));
        EXPECT_FALSE(enabled(*view, "toolbarExportMenuAction"));
        EXPECT_TRUE(enabled(*view, "toolbarHomeAction"));
        EXPECT_TRUE(enabled(*view, "toolbarSettingsAction"));
        EXPECT_TRUE(enabled(*view, "toolbarDeleteConversationAction"));
        EXPECT_FALSE(view->findChild<QWidget*>(QStringLiteral("placeholderSendButton"))->isEnabled());
        view->findChild<QAction*>(QStringLiteral("toolbarDeleteConversationAction"))->trigger();
        EXPECT_TRUE(m_root->isConfirmingThreadDeletion());
    }
    // Triggered after the token is gone, so Export works again. A list of exactly one "csv" also
    // shows that no earlier step ran any command.
    view->findChild<QAction*>(QStringLiteral("exportCSVItem"))->trigger();
    EXPECT_EQ(calls, QStringList({QStringLiteral("csv")}));
}

TEST_F(LibrarySplitViewTest, ColumnVisibilityFollowsTheRootBothWays)
{
    auto view = show();
    QSplitter* splitter = view->splitter();
    // With all columns shown, the sidebar starts at exactly its ideal width.
    EXPECT_EQ(splitter->sizes().first(), LibrarySidebarView::idealWidth);
    m_root->setColumnVisibility(RootColumnVisibility::detailOnly);
    EXPECT_EQ(splitter->sizes().first(), 0);
    // The handle stays visible when the sidebar is at zero width, which is what lets the user drag
    // it open below.
    EXPECT_TRUE(splitter->handle(1)->isVisible());

    // Dragging the handle open shows both columns again.
    QSplitterHandle* handle = splitter->handle(1);
    // The drag moves the handle 340 pixels right from x 0. The view must turn the resulting
    // non-zero sidebar width back into RootColumnVisibility::all on the root.
    QTest::mousePress(handle, Qt::LeftButton, {}, QPoint(0, 100));
    QTest::mouseMove(handle, QPoint(340, 100));
    QTest::mouseRelease(handle, Qt::LeftButton, {}, QPoint(340, 100));
    settle();
    EXPECT_GT(splitter->sizes().first(), 0);
    EXPECT_EQ(m_root->columnVisibility(), RootColumnVisibility::all);
}

TEST_F(LibrarySplitViewTest, HomeLocksAndShowsTheWelcomeScreen)
{
    auto view = show();
    m_root->setColumnVisibility(RootColumnVisibility::detailOnly);
    // Home locks the session and shows the welcome screen, and it also restores both columns even
    // when only the detail column was shown.
    view->findChild<QAction*>(QStringLiteral("toolbarHomeAction"))->trigger();
    EXPECT_TRUE(m_root->isShowingWelcomeScreen());
    EXPECT_FALSE(m_root->isSessionUnlocked());
    EXPECT_EQ(m_root->columnVisibility(), RootColumnVisibility::all);
}

// The empty library's invitations wrap to as many lines as they need at every size the window allows, with the
// sidebar shown or hidden.
TEST_F(LibrarySplitViewTest, EmptyLibraryTextsShowWhole)
{
    auto view = show();
    // The split view fills the smallest main window below its menu bar.
    QMenuBar bar;
    // This menu bar is built only to measure its height. Subtracting that height from the main
    // window's smallest size gives the area the split view gets in the smallest window.
    bar.addMenu(QStringLiteral("File"));
    const QSize smallest = MainWindow::smallestSize() - QSize(0, bar.sizeHint().height());
    const struct {
        QSize size;
        RootColumnVisibility columns;
    } cases[] = {
        {{1180, 760}, RootColumnVisibility::all},
        {smallest, RootColumnVisibility::all},
        {smallest, RootColumnVisibility::detailOnly},
    };
    // The sidebar's empty-state label is checked only when the sidebar is shown, since at zero
    // width it is not visible.
    for (const auto& [size, columns] : cases) {
        view->resize(size);
        m_root->setColumnVisibility(columns);
        settle();
        QList<QLabel*> texts = {find<QLabel>(*view, "emptyLibraryDescription")};
        if (columns == RootColumnVisibility::all)
            texts.append(
                find<QWidget>(*view, "libraryEmptyState")->findChild<QLabel*>(QStringLiteral("emptyStateDescription")));
        for (QLabel* text : texts) {
            ASSERT_NE(text, nullptr);
            EXPECT_TRUE(text->isVisible());
            // A label at least as tall as heightForWidth at its current width has room for every
            // wrapped line; a clipped label would be shorter.
            EXPECT_GE(text->height(), text->heightForWidth(text->width()))
                << size.width() << "x" << size.height() << " " << text->text().toStdString();
            // The label's rectangle, mapped into view coordinates, must lie inside the view, so
            // the window edge cuts off no text.
            EXPECT_TRUE(view->rect().contains(QRect(text->mapTo(view.get(), QPoint()), text->size())));
        }
    }
}

// After a one-conversation import the sidebar is hidden; the toolbar's toggle and F9 bring it back and hide it.
TEST_F(LibrarySplitViewTest, SidebarToggleShowsAndHidesTheSidebar)
{
    auto view = show();
    // F9 below is a keyboard shortcut, and Qt delivers window shortcuts only to the active window,
    // so the test waits for activation.
    view->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(view.get(), TestSupport::hangGuardMilliseconds));
    QSplitter* splitter = view->splitter();
    auto* toggle = view->findChild<QAction*>(QStringLiteral("toolbarSidebarAction"));
    ASSERT_NE(toggle, nullptr);
    QWidget* button = view->toolbar()->widgetForAction(toggle);
    // The text names the action the toggle will take, so it reads "Hide Sidebar" while the sidebar
    // is shown.
    EXPECT_EQ(toggle->text(), QStringLiteral("Hide Sidebar"));

    m_root->setColumnVisibility(RootColumnVisibility::detailOnly);
    EXPECT_EQ(splitter->sizes().first(), 0);
    EXPECT_TRUE(button->isVisible());
    EXPECT_EQ(toggle->text(), QStringLiteral("Show Sidebar"));
    EXPECT_EQ(button->accessibleName(), QStringLiteral("Show Sidebar"));
    // Clicking the toggle restores both columns and sets the sidebar to exactly its ideal width.
    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_EQ(m_root->columnVisibility(), RootColumnVisibility::all);
    EXPECT_EQ(splitter->sizes().first(), LibrarySidebarView::idealWidth);
    EXPECT_EQ(toggle->toolTip(), QStringLiteral("Hide Sidebar"));

    // F9 toggles in both directions. The second press only checks for a non-zero width.
    QTest::keyClick(view.get(), Qt::Key_F9);
    EXPECT_EQ(m_root->columnVisibility(), RootColumnVisibility::detailOnly);
    EXPECT_EQ(splitter->sizes().first(), 0);
    QTest::keyClick(view.get(), Qt::Key_F9);
    EXPECT_EQ(m_root->columnVisibility(), RootColumnVisibility::all);
    EXPECT_GT(splitter->sizes().first(), 0);
}
