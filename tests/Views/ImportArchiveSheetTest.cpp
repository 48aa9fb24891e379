/*
 * Tests `ImportArchiveSheet`, which lists conversations found in a Messages folder and imports
 * those picked, plus `MessagesFolderDialog` on its own. Each fixture test builds settings with
 * contact names off, an `ArchiveStore` in a temporary folder and an `AppViewModel` over them.
 * `show()` then opens the sheet, either as its own window or inside a `SheetOverlay` in a window
 * of a given size. It waits until the sheet model has started its automatic lookup and completes
 * the newest fake listing with the chats given. Tests drive widgets found by object name and check
 * texts, visibility, enablement, and the listings, singles and bulks the fake services recorded.
 */
#include "Views/ImportArchiveSheet.h"
#include "App/AppSettings.h"
#include "App/AppViewModel.h"
#include "App/TimerDelayScheduler.h"
#include "Database/ArchiveStore.h"
#include "FakeImportSheetServices.h"
#include "Import/MessagesStoreImportError.h"
#include "Views/Components/ElidedLabel.h"
#include "Views/Components/SheetOverlay.h"
#include "Views/ImportSheetChatListModel.h"
#include "Views/MessagesFolderDialog.h"
#include "support/TestSupport.h"

#include <QAbstractItemModelTester>
#include <QApplication>
#include <QCheckBox>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// Every candidate gets the same service name. Only id, title, people and message count vary
// between tests.
MessagesChatCandidate chat(qint64 id, const QString& title, const QList<QString>& people, int count)
{
    MessagesChatCandidate candidate;
    candidate.id = id;
    candidate.title = title;
    candidate.participantNames = people;
    candidate.serviceName = QStringLiteral("iMessage");
    candidate.messageCount = count;
    return candidate;
}

// Spins the event loop in 5 ms slices until the condition holds or the hang guard expires. It then
// tests once more, so a success at the last moment still counts.
bool waitUntil(const std::function<bool()>& condition)
{
    const QDeadlineTimer deadline(TestSupport::hangGuardMilliseconds);
    while (!condition() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    return condition();
}

} // namespace

// The panel over fake services, names off, shown in a window of its own.
class ImportArchiveSheetTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The store path is built from `m_folder`, so nothing can proceed without it.
        ASSERT_TRUE(m_folder.isValid());
        // A default-constructed `QSettings` uses the application's default scope. Clearing it here
        // and in `TearDown` keeps one test's settings out of the next.
        QSettings().clear();
        m_settings = std::make_shared<AppSettings>();
        // With names off, the contacts status button stays hidden and chats show raw addresses,
        // which several tests expect.
        m_settings->setUseContactsNames(false);
        m_store = std::make_shared<ArchiveStore>(m_folder.filePath(QStringLiteral("library")));
        m_model = std::make_unique<AppViewModel>(m_store, std::make_shared<TimerDelayScheduler>(), m_settings);
        m_services = std::make_shared<FakeImportSheetServices>();
        m_panels = std::make_shared<FakeFilePanels>();
    }

    void TearDown() override
    {
        // The window, and the sheet it owns, goes before the view model the sheet was built on.
        // Pending events then run, and only after that is the store released, so nothing outlives
        // what it refers to.
        m_window.reset();
        m_model.reset();
        QCoreApplication::processEvents();
        m_store.reset();
        QSettings().clear();
    }

    // Shows the panel and finishes its lookup with the chats: in a window of its own, or in the root view's
    // overlay over a window area of the given size.
    void show(const QList<MessagesChatCandidate>& chats, std::optional<QSize> rootView = std::nullopt)
    {
        // The host always prefers importing everything and grants authorization at once. Closing
        // counts the call and clears the model's showing flag.
        ImportArchiveSheetHost host;
        host.preferredMode = [] { return MessagesImportMode::all; };
        host.callbacks.authorizeImport = [] { return QtFuture::makeReadyFuture(true); };
        host.callbacks.onClose = [this] {
            ++m_closed;
            m_model->setShowingImportSheet(false);
        };
        // The sheet gets no parent. Its services factory returns whatever `m_services` holds when
        // called, so a test may replace `m_services` before `show`.
        m_sheet = new ImportArchiveSheet(*m_model, host, nullptr, m_panels, [this] { return m_services; });
        if (rootView) {
            m_window = std::make_unique<QWidget>();
            m_window->resize(*rootView);
            // The overlay is a child of `m_window`, so resetting `m_window` deletes it along with
            // the window.
            auto* overlay = new SheetOverlay(0.52, ImportArchiveSheet::overlayGeometry(), m_window.get());
            overlay->setContent(m_sheet);
        } else {
            // Here `m_window` owns the sheet itself, so `m_sheet` is valid only while `m_window`
            // holds it.
            m_window.reset(m_sheet);
            m_sheet->resize(860, 640);
        }
        m_window->show();
        m_window->activateWindow();
        // Focus and key-event tests below need the window to be truly active.
        ASSERT_TRUE(QTest::qWaitForWindowActive(m_window.get(), TestSupport::hangGuardMilliseconds));
        // The lookup starts by itself after showing. Waiting for it ensures the listing request
        // exists before it is finished.
        ASSERT_TRUE(
            waitUntil([this] { return m_sheet->sheetModel() && m_sheet->sheetModel()->hasStartedAutomaticLookup(); }));
        // If the sheet asked for no listing, the given chats are dropped and the loading wait is
        // skipped.
        if (!m_services->listings.isEmpty()) {
            // Only the newest listing request is completed; any earlier ones stay pending.
            m_services->listings.last().finish(chats);
            ASSERT_TRUE(waitUntil([this] { return !m_sheet->sheetModel()->isLoadingMessagesChats(); }));
        }
    }

    template <typename T> T* find(const char* name) const
    {
        // A missing child is reported as a failure naming it before the pointer is used, which
        // makes a later crash easy to trace.
        T* found = m_sheet->findChild<T*>(QString::fromLatin1(name));
        EXPECT_TRUE(found) << name;
        return found;
    }
    QString text(const char* name) const { return find<QLabel>(name)->text(); }
    // `isVisible` is true only when the widget and every ancestor are shown.
    bool shown(const char* name) const { return find<QWidget>(name)->isVisible(); }

    QTemporaryDir m_folder;
    std::shared_ptr<AppSettings> m_settings;
    std::shared_ptr<ArchiveStore> m_store;
    std::unique_ptr<AppViewModel> m_model;
    std::shared_ptr<FakeImportSheetServices> m_services;
    std::shared_ptr<FakeFilePanels> m_panels;
    std::unique_ptr<QWidget> m_window;
    ImportArchiveSheet* m_sheet = nullptr;
    int m_closed = 0;
};

TEST_F(ImportArchiveSheetTest, AListedFolderShowsItsConversationsAndControls)
{
    show({chat(1, QStringLiteral("Bea"), {QStringLiteral("bea@example.org")}, 4),
          chat(2, QStringLiteral("Book Club"), {QStringLiteral("x@example.org")}, 1234),
          chat(3, QStringLiteral("Carl"), {QStringLiteral("+14155550100")}, 1)});
    EXPECT_EQ(text("importTitle"), QStringLiteral("Add Conversations"));
    // The tooltip carries the full auto-detected path from the fake services, whatever the visible
    // text is cut to.
    EXPECT_EQ(find<QLabel>("folderLine")->toolTip(), QStringLiteral("/home/fake/Library/Messages"));
    EXPECT_FALSE(shown("fetchCard"));
    EXPECT_FALSE(shown("fullDiskAccessCard"));
    EXPECT_FALSE(shown("validationCard"));
    EXPECT_TRUE(shown("conversationList"));
    EXPECT_FALSE(shown("listStateLabel"));
    EXPECT_FALSE(shown("noMatchLabel"));
    EXPECT_FALSE(shown("contactsStatusButton")) << "names are off";
    EXPECT_FALSE(shown("forgetFolderButton"));
    EXPECT_EQ(find<QPushButton>("rescanButton")->text(), QStringLiteral("Refresh List"));
    EXPECT_EQ(text("contactsMessageLabel"), QStringLiteral("Showing phone numbers and email addresses."));
    // The summary reads shown, available, selected. With no search and import-all mode, every chat
    // counts in all three.
    EXPECT_EQ(text("selectionSummaryLabel"), QStringLiteral("3 shown • 3 available • 3 selected"));
    EXPECT_EQ(text("selectionPromptLabel"), QStringLiteral("Conversations remain separate after import."));
    auto* primary = find<QPushButton>("primaryButton");
    EXPECT_EQ(primary->text(), QStringLiteral("Import All 3 Conversations"));
    EXPECT_TRUE(primary->isEnabled());
    // `isVisibleTo(m_sheet)` looks only at the chain up to the sheet, so the result does not
    // depend on the window state.
    EXPECT_FALSE(find<QPushButton>("fullDiskAccessSettingsButton")->isVisibleTo(m_sheet));
    EXPECT_EQ(find<QListView>("conversationList")->model()->rowCount(), 3);
    // Every label in the sheet must be plain text, so titles and paths can never be read as
    // markup.
    for (QLabel* label : m_sheet->findChildren<QLabel*>())
        EXPECT_EQ(label->textFormat(), Qt::PlainText) << label->objectName().toStdString();

    // Switching to picking single conversations starts with none selected, so the primary button
    // and Clear Selection are both disabled.
    find<QPushButton>("scopeSingleButton")->click();
    EXPECT_EQ(text("scopeNameLabel"), QStringLiteral("Choose Conversations"));
    EXPECT_EQ(primary->text(), QStringLiteral("Import Selected Conversations"));
    EXPECT_FALSE(primary->isEnabled());
    EXPECT_FALSE(find<QPushButton>("clearSelectionButton")->isEnabled());
}

TEST_F(ImportArchiveSheetTest, TypingFiltersAndAClickTogglesARow)
{
    show({chat(1, QStringLiteral("Bea"), {QStringLiteral("bea@example.org")}, 4),
          chat(2, QStringLiteral("Book Club"), {QStringLiteral("x@example.org")}, 1234),
          chat(3, QStringLiteral("Carl"), {QStringLiteral("+14155550100")}, 1)});
    auto* list = find<QListView>("conversationList");
    auto* search = find<QLineEdit>("searchField");
    // Filtering ignores case. "BO" matches only Book Club of the three, while the summary still
    // counts all three as available and selected.
    QTest::keyClicks(search, QStringLiteral("BO"));
    EXPECT_EQ(list->model()->rowCount(), 1);
    EXPECT_EQ(list->model()->index(0, 0).data().toString(), QStringLiteral("Book Club"));
    EXPECT_EQ(text("selectionSummaryLabel"), QStringLiteral("1 shown • 3 available • 3 selected"));
    // `keyClicks` appends, making the search "BOzz", which matches nothing and disables Select
    // Shown.
    QTest::keyClicks(search, QStringLiteral("zz"));
    EXPECT_EQ(list->model()->rowCount(), 0);
    EXPECT_TRUE(shown("noMatchLabel"));
    EXPECT_FALSE(find<QPushButton>("selectShownButton")->isEnabled());
    search->clear();
    EXPECT_EQ(list->model()->rowCount(), 3);

    const QRect second = list->visualRect(list->model()->index(1, 0));
    // Clicking the second row toggles it off. The summary drops to 2 selected, the button changes
    // from "Import All" to a count, and the row's tooltip offers to add it back.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, second.center());
    EXPECT_EQ(text("selectionSummaryLabel"), QStringLiteral("3 shown • 3 available • 2 selected"));
    EXPECT_EQ(find<QPushButton>("primaryButton")->text(), QStringLiteral("Import 2 Conversations"));
    EXPECT_FALSE(list->model()->index(1, 0).data(ImportSheetChatListModel::SelectedRole).toBool());
    EXPECT_EQ(list->model()->index(1, 0).data(Qt::ToolTipRole).toString(),
              QStringLiteral("Add this conversation to the import selection"));
    // A second click on the same row selects it again.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, second.center());
    EXPECT_EQ(text("selectionSummaryLabel"), QStringLiteral("3 shown • 3 available • 3 selected"));
}

TEST_F(ImportArchiveSheetTest, MarkupInTitlesAndPathsIsShownLiterally)
{
    m_services->detection = MessagesStoreAutoDetectionResult::ready(QStringLiteral("/tmp/<b>Messages</b>"));
    // A chat with no participants is accepted.
    show({chat(1, QStringLiteral("<i>Party</i> & <b>friends</b>"), {}, 2)});
    auto* list = find<QListView>("conversationList");
    EXPECT_EQ(list->model()->index(0, 0).data().toString(), QStringLiteral("<i>Party</i> & <b>friends</b>"));
    EXPECT_EQ(find<QLabel>("folderLine")->textFormat(), Qt::PlainText);
    EXPECT_TRUE(text("folderLine").contains(QStringLiteral("<b>")));
}

TEST_F(ImportArchiveSheetTest, ALongFolderPathGivesUpItsMiddleAtAnyWidth)
{
    // The middle of the path is what gets dropped. At both widths the shown text keeps the
    // `/home/` start and the `/messages-legacy` end with an ellipsis between, and it must fit the
    // label's contents rect.
    const QString path = QStringLiteral("/home/someone/Downloads/") + QString(12, u'x') +
                         QStringLiteral("/an archive that someone kept for years/messages-legacy");
    m_services->detection = MessagesStoreAutoDetectionResult::ready(path);
    show({chat(1, QStringLiteral("Bea"), {QStringLiteral("bea@example.org")}, 4)});
    auto* line = find<ElidedLabel>("folderLine");
    ASSERT_TRUE(line);
    EXPECT_EQ(line->text(), path);
    for (const int width : {860, 700}) {
        SCOPED_TRACE(width);
        // The window is the sheet itself here. `processEvents` lets the layout run before
        // `shownText` is read.
        m_window->resize(width, 640);
        QCoreApplication::processEvents();
        const QString shown = line->shownText();
        EXPECT_TRUE(shown.contains(QChar(0x2026))) << shown.toStdString();
        EXPECT_TRUE(shown.startsWith(QStringLiteral("/home/"))) << shown.toStdString();
        EXPECT_TRUE(shown.endsWith(QStringLiteral("/messages-legacy"))) << shown.toStdString();
        EXPECT_LE(line->fontMetrics().horizontalAdvance(shown), line->contentsRect().width());
    }
}

TEST_F(ImportArchiveSheetTest, DeniedAccessShowsTheCardAndThePermissionBlockOnly)
{
    // Access is denied before the sheet opens, so it opens on the access card rather than the
    // list.
    m_services->fullDiskAccess = FullDiskAccessStatus::denied();
    show({});
    EXPECT_TRUE(shown("fullDiskAccessCard"));
    EXPECT_TRUE(shown("permissionBlock"));
    EXPECT_FALSE(shown("scopeBlock"));
    EXPECT_FALSE(shown("searchField"));
    EXPECT_FALSE(shown("conversationList"));
    EXPECT_FALSE(find<QPushButton>("fullDiskAccessSettingsButton")->isVisibleTo(m_sheet));
    EXPECT_EQ(find<QPushButton>("fullDiskAccessRetryButton")->text(), QStringLiteral("I've Granted Access — Retry"));
    EXPECT_EQ(find<QPushButton>("rescanButton")->text(), QStringLiteral("Scan Again"));

    // Choosing a folder from the card lists it; its button waits meanwhile.
    m_panels->answer = QStringLiteral("/elsewhere/chat.db");
    // The fake panel answers with a `chat.db` path. While that listing runs, the folder button and
    // the names switch are disabled.
    find<QPushButton>("permissionFolderButton")->click();
    EXPECT_FALSE(find<QPushButton>("permissionFolderButton")->isEnabled());
    EXPECT_FALSE(find<QCheckBox>("useContactsNamesSwitch")->isEnabled());
    m_services->listings.last().finish({chat(4, QStringLiteral("Dee"), {}, 1)});
    ASSERT_TRUE(waitUntil([this] { return !m_sheet->sheetModel()->isLoadingMessagesChats(); }));
    EXPECT_FALSE(shown("fullDiskAccessCard"));
    EXPECT_TRUE(shown("conversationList"));
    // Unlike the auto-detected folder in the first test, a folder picked by hand shows the forget
    // button.
    EXPECT_TRUE(shown("forgetFolderButton"));
}

TEST_F(ImportArchiveSheetTest, CancelClosesAndAFreshModelComesWithTheNextOpening)
{
    m_model->setShowingImportSheet(true);
    show({chat(1, QStringLiteral("Bea"), {}, 1)});
    find<QLineEdit>("searchField")->setText(QStringLiteral("bea"));
    // Cancel calls `onClose` once and drops the sheet model, and the typed search text goes with
    // it.
    find<QPushButton>("cancelButton")->click();
    EXPECT_EQ(m_closed, 1);
    EXPECT_FALSE(m_sheet->sheetModel());

    m_model->setShowingImportSheet(true);
    // Reopening builds a new sheet model, so neither the model nor the search field keeps "bea".
    m_sheet->open();
    ASSERT_TRUE(m_sheet->sheetModel());
    EXPECT_TRUE(m_sheet->sheetModel()->messagesSearchText().isEmpty());
    EXPECT_TRUE(find<QLineEdit>("searchField")->text().isEmpty());
}

// Escape is the Cancel button from wherever the focus is, and as Cancel it leaves a started import running.
TEST_F(ImportArchiveSheetTest, EscapeClosesAsCancelDoes)
{
    const struct {
        const char* focus;
        bool importing;
    } cases[] = {{"searchField", false}, {"conversationList", false}, {"searchField", true}};
    for (const auto& [focus, importing] : cases) {
        m_closed = 0;
        m_model->setShowingImportSheet(true);
        show({chat(1, QStringLiteral("Bea"), {}, 1), chat(2, QStringLiteral("Carl"), {}, 2)});
        if (importing) {
            find<QPushButton>("primaryButton")->click();
            // Waits until the click reaches the fake bulk service, so the import is really under
            // way before Escape.
            ASSERT_TRUE(waitUntil([this] { return !m_services->bulks.isEmpty(); }));
        }
        find<QWidget>(focus)->setFocus();
        ASSERT_TRUE(find<QWidget>(focus)->hasFocus()) << focus;
        // The key goes to whichever widget holds focus, so Escape is tested from that widget, not
        // from the sheet.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
        EXPECT_EQ(m_closed, 1) << focus;
        EXPECT_FALSE(m_sheet->sheetModel()) << focus;
        if (importing) {
            // Closing does not stop the import: the view model stays busy.
            EXPECT_TRUE(m_model->isBusy()) << "the run goes on";
            // Finishing the fake run lets the view model leave its busy state before the next
            // case.
            m_services->bulks.last().finish({});
            EXPECT_TRUE(waitUntil([this] { return !m_model->isBusy(); }));
        }
        // The window and its sheet are dropped before the next case builds new ones.
        m_window.reset();
    }
}

TEST_F(ImportArchiveSheetTest, ReturnImportsFromTheFetchCardButNeverFromTheSearchField)
{
    // With no chats listed, the fetch card is shown.
    show({});
    ASSERT_TRUE(shown("fetchCard"));
    // The listing count is saved so that a new request from Return can be detected.
    const qsizetype listings = m_services->listings.size();
    auto* search = find<QLineEdit>("searchField");
    search->setFocus();
    QTest::keyClick(search, Qt::Key_Return);
    // Return in the search field starts no auto import and requests no new listing.
    EXPECT_FALSE(m_sheet->sheetModel()->pendingAutoImport());
    EXPECT_EQ(m_services->listings.size(), listings);

    auto* names = find<QCheckBox>("useContactsNamesSwitch");
    names->setFocus();
    // From another focused control, Return triggers the card's default action. It marks an auto
    // import pending and requests exactly one more listing.
    QTest::keyClick(names, Qt::Key_Return);
    EXPECT_TRUE(m_sheet->sheetModel()->pendingAutoImport()) << "Return is the card's Import Conversations";
    EXPECT_EQ(m_services->listings.size(), listings + 1);
}

TEST_F(ImportArchiveSheetTest, RowsMoveWithTheArrowsAndTickWithSpaceAndReturnStartsNothing)
{
    show({chat(1, QStringLiteral("Bea"), {}, 4), chat(2, QStringLiteral("Book Club"), {}, 12),
          chat(3, QStringLiteral("Carl"), {}, 1)});
    auto* list = find<QListView>("conversationList");
    list->setFocus();
    ASSERT_TRUE(list->hasFocus());
    // Trace from all three selected {1,2,3}: Space on Bea gives {2,3}, two Downs reach Carl, and
    // Space gives {2}. Two Ups return to Bea, and Space gives {1,2}.
    QTest::keyClick(list, Qt::Key_Home);
    QTest::keyClick(list, Qt::Key_Space);
    QTest::keyClick(list, Qt::Key_Down);
    QTest::keyClick(list, Qt::Key_Down);
    QTest::keyClick(list, Qt::Key_Space);
    EXPECT_EQ(m_sheet->sheetModel()->selectedMessagesChatIDs(), QSet<qint64>{2});
    QTest::keyClick(list, Qt::Key_Up);
    QTest::keyClick(list, Qt::Key_Up);
    QTest::keyClick(list, Qt::Key_Space);
    EXPECT_EQ(m_sheet->sheetModel()->selectedMessagesChatIDs(), (QSet<qint64>{1, 2}));

    // The primary button keeps no shortcut: Return in the list or the search field imports nothing.
    QTest::keyClick(list, Qt::Key_Return);
    auto* search = find<QLineEdit>("searchField");
    search->setFocus();
    QTest::keyClick(search, Qt::Key_Return);
    // Neither import path started: no single or bulk requests were recorded.
    EXPECT_FALSE(m_sheet->sheetModel()->isPreparingMessagesImport());
    EXPECT_TRUE(m_services->singles.isEmpty());
    EXPECT_TRUE(m_services->bulks.isEmpty());
}

namespace {

// Neither the widget nor any part of it is hidden or cut off by what holds it.
bool inSight(const QWidget* widget)
{
    // A hidden widget is never in sight.
    if (!widget->isVisible())
        return false;
    // Walks up through the parents. The widget's rectangle, mapped into each holder, must lie
    // fully inside that holder, and the walk stops after the top-level window.
    for (const QWidget* holder = widget->parentWidget(); holder; holder = holder->parentWidget()) {
        if (!holder->rect().contains(QRect(widget->mapTo(holder, QPoint(0, 0)), widget->size())))
            return false;
        if (holder->isWindow())
            break;
    }
    return true;
}

} // namespace

TEST_F(ImportArchiveSheetTest, ThePrimaryButtonAndTheImportsStatusStayInSightAtEveryWindowSize)
{
    // The root view under the menu bar of the first-size window and of the smallest one.
    for (const QSize rootView : {QSize(1180, 730), QSize(960, 570)}) {
        SCOPED_TRACE(rootView.height());
        m_window.reset();
        m_services = std::make_shared<FakeImportSheetServices>();
        show({chat(1, QStringLiteral("Bea"), {}, 4), chat(2, QStringLiteral("Book Club"), {}, 12),
              chat(3, QStringLiteral("Carl"), {}, 1), chat(4, QStringLiteral("Dee"), {}, 7)},
             rootView);
        auto* primary = find<QPushButton>("primaryButton");
        EXPECT_TRUE(inSight(primary));
        EXPECT_TRUE(inSight(find<QPushButton>("cancelButton")));

        // A search matching none of the four chats brings up the no-match label, which must also
        // be fully visible.
        find<QLineEdit>("searchField")->setText(QStringLiteral("zebra"));
        EXPECT_TRUE(inSight(find<QLabel>("noMatchLabel")));
        find<QLineEdit>("searchField")->clear();

        primary->click();
        ASSERT_TRUE(waitUntil([this] { return !m_services->bulks.isEmpty(); }));
        // A progress report of 1 of 4 in the importing phase brings up the progress label.
        // `processEvents` lets the layout settle before it is measured.
        m_services->bulks.last().progress({MessagesBulkImportProgress::Phase::importing, 1, 4, std::nullopt});
        QCoreApplication::processEvents();
        EXPECT_TRUE(inSight(find<QLabel>("importProgressLabel")));
        EXPECT_TRUE(inSight(primary));

        // After a failed run the validation message appears, and the primary button is enabled
        // again and still in view.
        m_services->bulks.last().fail(MessagesStoreImportError::databaseUnreadable());
        ASSERT_TRUE(waitUntil([this] { return !m_sheet->sheetModel()->isPreparingMessagesImport(); }));
        EXPECT_TRUE(inSight(find<QLabel>("validationLabel")));
        EXPECT_TRUE(inSight(primary));
        EXPECT_TRUE(primary->isEnabled());
    }
}

TEST_F(ImportArchiveSheetTest, TheListModelKeepsItsPromisesThroughListingSearchAndSelection)
{
    show({chat(1, QStringLiteral("Bea"), {}, 4), chat(2, QStringLiteral("Book Club"), {}, 12)});
    auto* list = find<QListView>("conversationList");
    // Fatal mode aborts at the first broken model contract. It watches every change below:
    // filtering, toggling, clearing, selecting all, relisting and closing.
    QAbstractItemModelTester tester(list->model(), QAbstractItemModelTester::FailureReportingMode::Fatal);
    auto* search = find<QLineEdit>("searchField");
    QTest::keyClicks(search, QStringLiteral("bo"));
    EXPECT_EQ(list->model()->rowCount(), 1);
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(list->model()->index(0, 0)).center());
    search->clear();
    find<QPushButton>("clearSelectionButton")->click();
    find<QPushButton>("selectAllButton")->click();
    // Refresh requests a new listing. Finishing it with one different chat must replace both
    // earlier rows.
    find<QPushButton>("rescanButton")->click();
    ASSERT_TRUE(waitUntil([this] { return m_sheet->sheetModel()->isLoadingMessagesChats(); }));
    m_services->listings.last().finish({chat(3, QStringLiteral("Carl"), {}, 1)});
    ASSERT_TRUE(waitUntil([this] { return !m_sheet->sheetModel()->isLoadingMessagesChats(); }));
    EXPECT_EQ(list->model()->rowCount(), 1);
    // Closing the sheet empties the list model while the tester is still watching it.
    m_sheet->close();
    EXPECT_EQ(list->model()->rowCount(), 0);
}

TEST(MessagesFolderDialogTest, TakesAFolderOrAChatDatabase)
{
    // Builds a home folder whose `Library/Messages` holds an empty `chat.db` file.
    QTemporaryDir home;
    const QString messages = home.filePath(QStringLiteral("Library/Messages"));
    QDir().mkpath(messages);
    QFile database(messages + QStringLiteral("/chat.db"));
    ASSERT_TRUE(database.open(QIODevice::WriteOnly));
    database.close();
    const QString message =
        QStringLiteral("Choose the Messages folder on this Mac so Morrowlark can read your conversations.");

    // The dialog takes the message as its window title and "Choose" as its accept label, is
    // read-only, and opens on the given folder.
    MessagesFolderDialog folderDialog(message, messages, nullptr);
    EXPECT_EQ(folderDialog.windowTitle(), message);
    EXPECT_EQ(folderDialog.labelText(QFileDialog::Accept), QStringLiteral("Choose"));
    EXPECT_TRUE(folderDialog.testOption(QFileDialog::ReadOnly));
    EXPECT_EQ(QDir(folderDialog.directory()).canonicalPath(), QDir(messages).canonicalPath());
    folderDialog.accept(); // nothing highlighted: the folder shown
    EXPECT_EQ(folderDialog.result(), QDialog::Accepted);
    // Canonical paths resolve symbolic links and redundant parts, so the checks do not depend on
    // how the temporary path is spelled.
    EXPECT_EQ(QDir(folderDialog.chosenPath()).canonicalPath(), QDir(messages).canonicalPath());

    MessagesFolderDialog fileDialog(message, messages, nullptr);
    // A highlighted `chat.db` is returned as the file itself, not as its folder.
    fileDialog.selectFile(messages + QStringLiteral("/chat.db"));
    fileDialog.accept();
    EXPECT_EQ(QFileInfo(fileDialog.chosenPath()).canonicalFilePath(),
              QFileInfo(messages + QStringLiteral("/chat.db")).canonicalFilePath());

    MessagesFolderDialog parentDialog(message, messages, nullptr);
    // Opened one level up with the Messages folder highlighted, accepting returns that folder
    // instead of opening it.
    parentDialog.setDirectory(home.filePath(QStringLiteral("Library")));
    parentDialog.selectFile(messages);
    parentDialog.accept();
    EXPECT_EQ(QDir(parentDialog.chosenPath()).canonicalPath(), QDir(messages).canonicalPath())
        << "a highlighted folder is the answer, not a place to open";

    // Any other file stands for the folder that holds it.
    QFile notes(messages + QStringLiteral("/chat.db-wal"));
    ASSERT_TRUE(notes.open(QIODevice::WriteOnly));
    notes.close();
    MessagesFolderDialog otherFile(message, messages, nullptr);
    otherFile.selectFile(notes.fileName());
    otherFile.accept();
    // The unrelated file is still accepted, and the answer is the folder that holds it.
    EXPECT_EQ(otherFile.result(), QDialog::Accepted);
    EXPECT_EQ(QDir(otherFile.chosenPath()).canonicalPath(), QDir(messages).canonicalPath());

    // A start folder that does not exist falls back to the user's home directory.
    MessagesFolderDialog elsewhere(message, home.filePath(QStringLiteral("missing")), nullptr);
    EXPECT_EQ(QDir(elsewhere.directory()).canonicalPath(), QDir::home().canonicalPath());
}
