/*
 * Drives SettingsView and SettingsWindow on LibraryViewFixture's model and store. Delete-all is
 * guarded by the busy state, a window-modal confirmation and an unlock request. The names switch
 * reads and writes the settings, and the page must scroll at its minimum size. Show Library Folder
 * must reach a file manager over a private D-Bus session. The fixture's show() builds the view
 * with an unlock function that records every reason it is asked with and runs the guarded action
 * only while m_unlocks is true, so a test refuses an unlock by clearing that flag before clicking.
 */
#include "Views/SettingsView.h"
#include "App/RootController.h"
#include "LibraryViewFixture.h"
#include "Platform/FileRevealer.h"
#include "Views/SettingsWindow.h"
#include "support/TestSessionBus.h"
#include "support/TestSupport.h"

#include <QCheckBox>
#include <QDBusConnection>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSettings>
#include <QSignalSpy>
#include <QTest>

namespace {

// Stands for the desktop's file manager on the test's bus and keeps what it was asked to show.
class RecordingFileManager : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.FileManager1")

public:
    // One entry per ShowItems call, in arrival order, each holding the URIs the caller sent.
    QList<QStringList> shownItems;

public slots:
    // ExportAllSlots exports this slot under the interface named in Q_CLASSINFO, so its name is
    // the D-Bus method name callers invoke. The second argument, the FileManager1 startup
    // identifier, is ignored.
    void ShowItems(const QStringList& uris, const QString&) { shownItems.append(uris); }
};

class SettingsViewTest : public LibraryViewFixture {
protected:
    // The view is sized to the page's minimum and shown, then settle() lets layout and deferred
    // work finish. Every test therefore sees the smallest layout the page allows.
    std::unique_ptr<SettingsView> show(FileRevealer& revealer)
    {
        auto view = std::make_unique<SettingsView>(*m_model, revealer,
                                                   [this](const QString& reason, const std::function<void()>& action) {
                                                       // The reason is recorded before the decision, so a
                                                       // refused unlock still shows what it was asked for.
                                                       m_unlockReasons.append(reason);
                                                       if (m_unlocks)
                                                           action();
                                                   });
        view->resize(SettingsView::minimumPageWidth, SettingsView::minimumPageHeight);
        view->show();
        settle();
        return view;
    }

    // The default revealer sits on a connection looked up by an empty name, with an opener that
    // reports success. Only the folder test, which builds its own revealer on a test bus, checks
    // what gets shown.
    FileRevealer m_revealer{QDBusConnection(QString()), [](const QUrl&) { return true; }};
    // Whether the unlock the page asks for succeeds, and what it asked with.
    bool m_unlocks = true;
    QStringList m_unlockReasons;
};

} // namespace

TEST_F(SettingsViewTest, DeleteAllIsOffWhileBusyAndCancelChangesNothing)
{
    store(QStringLiteral("bea"), QStringLiteral("Bea"), {QStringLiteral("bea@example.org")}, {QStringLiteral("hi")});
    refresh();
    auto view = show(m_revealer);
    // The same button is clicked again for each confirmation below, so the pointer is looked up
    // once and kept.
    auto* deleteAll = find<QPushButton>(*view, "settingsDeleteAllButton");
    {
        // The button is off only while the token lives. Leaving the block destroys the token and
        // the button comes back on.
        AppViewModel::BusyToken busy = m_model->beginBusy();
        EXPECT_FALSE(deleteAll->isEnabled());
    }
    EXPECT_TRUE(deleteAll->isEnabled());

    // The confirmation must be window-modal and every label must be plain text, so any markup in
    // the text is shown as written.
    deleteAll->click();
    ASSERT_NE(view->deleteConfirmation(), nullptr);
    EXPECT_EQ(view->deleteConfirmation()->windowModality(), Qt::WindowModal);
    EXPECT_EQ(view->deleteConfirmation()->text(), QStringLiteral("Delete every imported conversation from this Mac?"));
    for (const QLabel* label : view->deleteConfirmation()->findChildren<QLabel*>())
        EXPECT_EQ(label->textFormat(), Qt::PlainText) << label->objectName().toStdString();
    // Cancel closes the confirmation. settle(200) gives its deferred deletion time before the
    // pointer is expected to be null and the thread still stored.
    find<QPushButton>(*view->deleteConfirmation(), "settingsDeleteCancelButton")->click();
    settle(200);
    EXPECT_EQ(view->deleteConfirmation(), nullptr);
    EXPECT_EQ(m_model->threads().size(), 1);

    // A refused unlock deletes nothing.
    m_unlocks = false;
    deleteAll->click();
    find<QPushButton>(*view->deleteConfirmation(), "settingsDeleteEverythingButton")->click();
    settle(200);
    // Exactly one reason is expected. The cancelled confirmation asked for no unlock, and the
    // refused one asked once, with the delete-all reason.
    EXPECT_EQ(m_unlockReasons, QStringList{RootController::deleteAllReason});
    EXPECT_EQ(m_model->threads().size(), 1);

    m_unlocks = true;
    deleteAll->click();
    find<QPushButton>(*view->deleteConfirmation(), "settingsDeleteEverythingButton")->click();
    // Deletion finishes asynchronously, so the test polls until the model's thread list is empty.
    EXPECT_TRUE(waitUntil([&] { return m_model->threads().isEmpty(); }));
}

TEST_F(SettingsViewTest, SwitchFollowsAndWritesTheNamesSetting)
{
    // Settings are cleared so the names value has never been written.
    QSettings().clear();
    auto view = show(m_revealer);
    auto* names = find<QCheckBox>(*view, "settingsContactsSwitch");
    EXPECT_TRUE(names->isChecked()); // never written: on
    // A click writes the setting at once. The setter call after it shows the switch also follows
    // changes made elsewhere.
    names->click();
    EXPECT_FALSE(m_settings->useContactsNames());
    m_settings->setUseContactsNames(true);
    EXPECT_TRUE(names->isChecked());
}

TEST_F(SettingsViewTest, PageScrollsAtItsMinimumSizeAndShowsPlainText)
{
    auto view = show(m_revealer);
    auto* scroll = find<QScrollArea>(*view, "settingsScrollArea");
    // At the minimum page size the content is taller than the viewport, so the vertical scroll
    // range is above zero.
    EXPECT_GT(scroll->verticalScrollBar()->maximum(), 0);
    for (const QLabel* label : view->findChildren<QLabel*>())
        EXPECT_EQ(label->textFormat(), Qt::PlainText) << label->text().toStdString();
}

TEST_F(SettingsViewTest, ShowLibraryFolderAsksTheFileManagerForTheLibraryFolder)
{
    // A private session bus keeps the test away from the desktop's own file manager. Without a bus
    // daemon the test is skipped and reports the reason.
    TestSessionBus bus;
    if (bus.address().isEmpty())
        GTEST_SKIP() << bus.unavailableReason().toStdString();
    // Two connection names make the file manager and the revealer separate bus clients within one
    // process, so the call really crosses the bus.
    QDBusConnection fileManagerSide = QDBusConnection::connectToBus(bus.address(), QStringLiteral("file-manager"));
    RecordingFileManager fileManager;
    ASSERT_TRUE(fileManagerSide.registerObject(QStringLiteral("/org/freedesktop/FileManager1"), &fileManager,
                                               QDBusConnection::ExportAllSlots));
    ASSERT_TRUE(fileManagerSide.registerService(QStringLiteral("org.freedesktop.FileManager1")));
    {
        FileRevealer revealer(QDBusConnection::connectToBus(bus.address(), QStringLiteral("revealer")),
                              [](const QUrl&) { return true; });
        auto view = show(revealer);
        // The spy exists before both clicks, so it also catches the refused click producing no
        // finished signal.
        QSignalSpy finished(&revealer, &FileRevealer::revealFinished);
        // Refused, the folder stays hidden; unlocked, the file manager shows it.
        m_unlocks = false;
        find<QPushButton>(*view, "settingsShowLibraryFolderButton")->click();
        EXPECT_EQ(m_unlockReasons, QStringList{RootController::showLibraryReason});
        // A refused unlock reveals nothing: no finished signal arrives within 300 ms.
        EXPECT_FALSE(finished.wait(300));
        m_unlocks = true;
        find<QPushButton>(*view, "settingsShowLibraryFolderButton")->click();
        ASSERT_TRUE(finished.wait(TestSupport::hangGuardMilliseconds));
        ASSERT_EQ(fileManager.shownItems.size(), 1);
        EXPECT_EQ(fileManager.shownItems.first(), QStringList{FileRevealer::itemUri(m_store->libraryDirectoryPath())});
        EXPECT_TRUE(fileManager.shownItems.first().first().startsWith(QStringLiteral("file:///")));
    }
    // The view and revealer have left their block by now, so nothing uses the connections when
    // they are unregistered and closed.
    fileManagerSide.unregisterService(QStringLiteral("org.freedesktop.FileManager1"));
    QDBusConnection::disconnectFromBus(QStringLiteral("file-manager"));
    QDBusConnection::disconnectFromBus(QStringLiteral("revealer"));
}

TEST_F(SettingsViewTest, WindowClosesWithEscapeAndCtrlW)
{
    // This window's unlock function always runs the action, because only the closing keys are
    // under test.
    SettingsWindow window(*m_model, [](const QString&, const std::function<void()>& action) { action(); });
    for (const QKeyCombination key : {QKeyCombination(Qt::Key_Escape), Qt::CTRL | Qt::Key_W}) {
        // Each key hides the window, so the window is presented again and must be active before
        // the next key is sent.
        window.present();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window, TestSupport::hangGuardMilliseconds));
        // The key goes to the switch, so the window must close even while a child holds the focus.
        // Failures print the key sequence.
        QTest::keyClick(find<QCheckBox>(window, "settingsContactsSwitch"), key.key(), key.keyboardModifiers());
        EXPECT_FALSE(window.isVisible()) << QKeySequence(key).toString().toStdString();
    }
}

#include "SettingsViewTest.moc"
