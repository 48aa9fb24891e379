/*
 * Tests the library sidebar view over the fixture's model. It covers which of the empty state,
 * conversation list or search results the list area shows, typed and cleared searches, selection
 * by click and by keyboard, the sort picker's setting, plain-text labels, both list models under
 * QAbstractItemModelTester, and the accent ring of the keyboard's row. A second fixture stores
 * sixty conversations with matching vCard contacts and checks that contact photos are decoded only
 * for rows left on screen after a scroll.
 */
#include "Views/LibrarySidebarView.h"
#include "AppTestSupport.h"
#include "LibraryViewFixture.h"
#include "Platform/ContactsAuthorization.h"
#include "Platform/DecodingWorkers.h"
#include "Platform/VCardContactStore.h"
#include "Views/Components/ContactPhotoProvider.h"
#include "Views/LibraryThreadListModel.h"
#include "Views/ThreadRowDelegate.h"
#include "support/TestSupport.h"

#include <QAbstractItemModelTester>
#include <QBuffer>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QScrollBar>
#include <QSettings>
#include <QStackedWidget>
#include <QTest>

#include <csignal>

namespace {

class LibrarySidebarViewTest : public LibraryViewFixture {
protected:
    void SetUp() override
    {
        LibraryViewFixture::SetUp();
        // Three conversations: two pizza messages in Bea's, coffee in Ann's, and in the third,
        // titled with markup and having only You, one pizza message; Ann's participant uses the
        // "Name (handle)" form.
        store(QStringLiteral("bea"), QStringLiteral("Bea"), {QStringLiteral("bea@example.org")},
              {QStringLiteral("pizza at noon?"), QStringLiteral("more pizza")});
        store(QStringLiteral("ann"), QStringLiteral("Ann"), {QStringLiteral("Ann (ann@example.org)")},
              {QStringLiteral("coffee")});
        store(QStringLiteral("markup"), QStringLiteral("<b>x</b>"), {QStringLiteral("You")},
              {QStringLiteral("notes"), QStringLiteral("pizza notes"), QStringLiteral("last")});
    }

    std::unique_ptr<LibrarySidebarView> show()
    {
        // Builds the sidebar over the fixture's model at 360 by 700, shows it and settles before
        // widgets are queried; the caller owns it.
        auto sidebar = std::make_unique<LibrarySidebarView>(*m_model);
        sidebar->resize(360, 700);
        sidebar->show();
        settle();
        return sidebar;
    }

    static QStringList titles(QListView* list)
    {
        QStringList result;
        // Reads the display data of column 0 in model order, which is what the sidebar shows as
        // titles.
        for (int row = 0; row < list->model()->rowCount(); ++row)
            result.append(list->model()->index(row, 0).data().toString());
        return result;
    }

    void search(LibrarySidebarView& sidebar, const QString& text)
    {
        QLineEdit* field = find<QLineEdit>(sidebar, "librarySearchField");
        field->setFocus();
        // Selecting all first makes the typed text replace any earlier query, and Return runs the
        // search.
        field->selectAll();
        QTest::keyClicks(field, text);
        QTest::keyClick(field, Qt::Key_Return);
        // The wait ends once results exist, or at once for a blank text, which has none to wait
        // for.
        ASSERT_TRUE(waitUntil([&] { return !m_model->librarySearchResults().isEmpty() || text.trimmed().isEmpty(); }));
        settle();
    }
};

// Sixty conversations, each with a contact of their own whose photo has a colour of its own.
class SidebarPhotosTest : public LibraryViewFixture {
protected:
    static constexpr int count = 60;

    void SetUp() override
    {
        LibraryViewFixture::SetUp();
        // Settings and contacts are reset before the vCard file is written, and again in TearDown.
        AppTestSupport::resetSettingsAndContacts();
        QByteArray cards;
        for (int i = 0; i < count; ++i) {
            QImage photo(8, 8, QImage::Format_RGB32);
            photo.fill(colour(i));
            QByteArray png;
            QBuffer buffer(&png);
            ASSERT_TRUE(buffer.open(QIODevice::WriteOnly) && photo.save(&buffer, "PNG"));
            // Each card carries the person's 8 by 8 PNG as base64 and the same handle that
            // conversation c<i> stores, so conversation ci resolves to Person i.
            cards += "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Person " + QByteArray::number(i) +
                     "\r\nTEL:" + handle(i).toUtf8() + "\r\nPHOTO;ENCODING=b;TYPE=PNG:" + png.toBase64() +
                     "\r\nEND:VCARD\r\n";
            store(QStringLiteral("c%1").arg(i), QStringLiteral("Stored"), {handle(i)}, {QStringLiteral("hello")});
        }
        const QString folder = VCardContactStore::defaultFolder();
        ASSERT_TRUE(QDir().mkpath(folder));
        QFile file(QDir(folder).filePath(QStringLiteral("people.vcf")));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(cards);
        file.close();
        // Consent in settings and the names setting let the resolver read the file; refresh then
        // lists the conversations.
        QSettings().setValue(ContactsAuthorization::consentSettingsKey(), true);
        m_settings->setUseContactsNames(true);
        refresh();
    }

    void TearDown() override
    {
        AppTestSupport::resetSettingsAndContacts();
        LibraryViewFixture::TearDown();
    }

    // Pads i to four digits after a fixed prefix; 7 gives +15550200007.
    static QString handle(int i) { return QStringLiteral("+1555020%1").arg(i, 4, 10, QLatin1Char('0')); }
    // Hue steps of 37 degrees mod 360; person 1 gets hue 37 and person 10 hue 10.
    static QColor colour(int i) { return QColor::fromHsv((i * 37) % 360, 200, 220); }

    static QList<int> rowsOnScreen(QListView& list)
    {
        // The first row is the one at the viewport's top; the last is the one two pixels above its
        // bottom, or the model's last row when the list ends above that point. An invalid first
        // row gives an empty list.
        const int first = list.indexAt(QPoint(1, 1)).row();
        const QModelIndex last = list.indexAt(QPoint(1, list.viewport()->height() - 2));
        const int end = last.isValid() ? last.row() : list.model()->rowCount() - 1;
        QList<int> rows;
        for (int row = first; row >= 0 && row <= end; ++row)
            rows.append(row);
        return rows;
    }

    // Whether the row's avatar shows its contact's photo, where the avatar's centre is on screen.
    static bool showsPhoto(QListView& list, int row)
    {
        const QModelIndex index = list.model()->index(row, 0);
        // The person's number is the thread id after its leading c; c42 gives 42.
        const int person = index.data(LibraryThreadListModel::ThreadIDRole).toString().mid(1).toInt();
        const QPoint centre = ThreadRowDelegate::avatarRect(list.visualRect(index)).center().toPoint();
        // A row whose avatar centre is off screen counts as passing, so partly visible rows at the
        // edges do not fail the check.
        if (!list.viewport()->rect().contains(centre))
            return true;
        const QColor shown = list.viewport()->grab(QRect(centre, QSize(1, 1))).toImage().pixelColor(0, 0);
        const QColor expected = colour(person);
        // Matches when the summed channel differences are under 30, which allows for scaling of
        // the 8 by 8 photo.
        return std::abs(shown.red() - expected.red()) + std::abs(shown.green() - expected.green()) +
                   std::abs(shown.blue() - expected.blue()) <
               30;
    }
};

} // namespace

// Photos follow the screen as thumbnails do: the photo of a row that was only scrolled past is never decoded, the
// rows on screen at the end are drawn with theirs, and so is a row scrolled back to.
TEST_F(SidebarPhotosTest, PhotosOfRowsOnlyScrolledPastAreNeverDecoded)
{
    LibrarySidebarView sidebar(*m_model);
    sidebar.resize(360, 500);
    sidebar.show();
    QListView& list = *sidebar.threadList();
    // Waits until the resolver has read the contacts and all sixty rows are listed.
    ASSERT_TRUE(waitUntil(
        [&] { return sidebar.contactsResolver().isReady() && list.model()->rowCount() == SidebarPhotosTest::count; }));
    settle();
    // Waits for outstanding decodes, then settles, so the first screen is painted with its photos
    // before it is checked.
    ContactPhotoProvider::shared().waitForIdle();
    settle();
    for (const int row : rowsOnScreen(list))
        ASSERT_TRUE(showsPhoto(list, row)) << row;

    // Two photos that no row shows hold the provider's workers until they are ended, so that every row's photo waits
    // while the list scrolls.
    const std::shared_ptr<DecodingWorkers>& workers = DecodingWorkers::shared();
    ContactPhotoProvider& photos = ContactPhotoProvider::shared();
    const quint64 sentBefore = workers->decodesSent();
    const int elsewhere = 0;
    for (const char* held : {"test:hold 1", "test:hold 2"})
        ASSERT_FALSE(photos.photo(QByteArray(held), 32, quint64(reinterpret_cast<quintptr>(&elsewhere))));
    // Both workers must be busy with the holds before the scroll starts.
    ASSERT_TRUE(waitUntil([&] { return workers->busyProcessIds().size() == 2; }));

    // As a user scrolls: the scroll bar moves and the list paints what the scroll asks of it. Opaque, as the import
    // panel's list is, Qt moves the pixels it has and paints only the rows a step uncovers, so that only the list's own
    // rules make each step a frame that drops the rows passed.
    list.viewport()->setAutoFillBackground(true);
    QScrollBar* bar = list.verticalScrollBar();
    for (int step = 1; step <= 20; ++step) {
        // Twenty equal steps from a twentieth of the maximum to the maximum, each followed by
        // event processing so that each step paints.
        bar->setValue(bar->maximum() * step / 20);
        QCoreApplication::processEvents();
    }
    const QList<int> end = rowsOnScreen(list);
    // The final screen must start past row 30, so at least half the list was scrolled past.
    ASSERT_GT(end.first(), SidebarPhotosTest::count / 2);
    const QList<pid_t> holding = workers->busyProcessIds();
    ASSERT_EQ(holding.size(), 2);
    // Killing the two held workers frees them for the requests queued during the scroll.
    for (const pid_t pid : holding)
        ::kill(pid, SIGKILL);
    photos.waitForIdle();
    settle();
    // Only the two holds plus one decode per row on the final screen may have been sent; with ten
    // rows at the end that is twelve, so the rows only scrolled past sent none.
    EXPECT_EQ(workers->decodesSent() - sentBefore, quint64(2 + end.size()));
    for (const int row : end)
        EXPECT_TRUE(showsPhoto(list, row)) << row;

    // Scrolling back to the middle must decode and draw the photos of rows that were only passed
    // before.
    bar->setValue(bar->maximum() / 2);
    QCoreApplication::processEvents();
    photos.waitForIdle();
    settle();
    for (const int row : rowsOnScreen(list))
        EXPECT_TRUE(showsPhoto(list, row)) << row;
}

TEST_F(LibrarySidebarViewTest, ListAreaShowsEmptyListOrResults)
{
    using State = LibrarySidebarView::ListState;
    auto sidebar = show();
    auto* area = find<QStackedWidget>(*sidebar, "libraryListArea");
    // Nothing listed yet: the empty state, even with a search text.
    m_model->setLibrarySearchQuery(QStringLiteral("pizza"));
    // Before refresh nothing is listed, so the empty state wins over the search text.
    EXPECT_EQ(sidebar->listState(), State::empty);
    EXPECT_EQ(area->currentWidget()->objectName(), QStringLiteral("libraryEmptyState"));
    m_model->setLibrarySearchQuery(QString());

    refresh();
    EXPECT_EQ(sidebar->listState(), State::conversations);
    EXPECT_EQ(area->currentWidget(), sidebar->threadList());
    // A whitespace-only query still shows the conversations, not search results.
    m_model->setLibrarySearchQuery(QStringLiteral("  "));
    EXPECT_EQ(sidebar->listState(), State::conversations);

    m_model->setLibrarySearchQuery(QStringLiteral("zzzz"));
    // A zero delay runs the search without waiting out the typing pause.
    m_model->scheduleLibrarySearch(std::chrono::milliseconds(0));
    QLabel* summary = find<QLabel>(*sidebar, "librarySearchSummary");
    ASSERT_TRUE(waitUntil([&] { return summary->text() == QStringLiteral("No matches"); }));
    EXPECT_EQ(sidebar->listState(), State::searchResults);
    EXPECT_TRUE(find<QWidget>(*sidebar, "libraryNoResults")->isVisible());

    search(*sidebar, QStringLiteral("pizza"));
    // Three messages contain pizza, two in Bea's conversation and one in the markup one, hence 3
    // results across 2 conversations.
    EXPECT_EQ(find<QLabel>(*sidebar, "librarySearchSummary")->text(),
              QStringLiteral("3 results across 2 conversations"));
    EXPECT_TRUE(sidebar->searchResultsList()->isVisible());
    EXPECT_EQ(sidebar->searchResultsList()->model()->rowCount(), 3);
}

TEST_F(LibrarySidebarViewTest, TypingSearchesAfterThePauseAndEscapeClearsFromTheList)
{
    refresh();
    auto sidebar = show();
    QLineEdit* field = find<QLineEdit>(*sidebar, "librarySearchField");
    field->setFocus();
    QTest::keyClicks(field, QStringLiteral("coffee"));
    // Each keystroke updates the query at once, but no results exist until the typing pause has
    // passed.
    EXPECT_EQ(m_model->librarySearchQuery(), QStringLiteral("coffee"));
    EXPECT_TRUE(m_model->librarySearchResults().isEmpty());
    ASSERT_TRUE(waitUntil([&] { return m_model->librarySearchResults().size() == 1; }));

    sidebar->searchResultsList()->setFocus();
    // Escape in the results list clears the query, the results and the field, and returns to the
    // conversations.
    QTest::keyClick(sidebar->searchResultsList(), Qt::Key_Escape);
    EXPECT_TRUE(m_model->librarySearchQuery().isEmpty());
    EXPECT_TRUE(m_model->librarySearchResults().isEmpty());
    EXPECT_TRUE(field->text().isEmpty());
    EXPECT_EQ(sidebar->listState(), LibrarySidebarView::ListState::conversations);
}

TEST_F(LibrarySidebarViewTest, ClickingARowSelectsItAfterLaunch)
{
    refresh();
    auto sidebar = show();
    // Right after launch the model requires an explicit selection; a click on a row must clear
    // that and select the row's thread, whose id is read from UserRole + 1.
    ASSERT_TRUE(m_model->requiresExplicitThreadSelectionAfterLaunch());
    QListView* list = sidebar->threadList();
    const QModelIndex first = list->model()->index(0, 0);
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(first).center());
    EXPECT_FALSE(m_model->requiresExplicitThreadSelectionAfterLaunch());
    ASSERT_TRUE(waitUntil([&] { return m_model->selectedThread().has_value(); }));
    EXPECT_EQ(m_model->selectedThread()->id, first.data(Qt::UserRole + 1).toString());
}

TEST_F(LibrarySidebarViewTest, SortPickerReadsUnknownValuesAsMostRecentAndWritesTheChoice)
{
    QSettings().setValue(AppSettings::librarySortOptionKey, QStringLiteral("alphabetical"));
    refresh();
    auto sidebar = show();
    auto* picker = find<QComboBox>(*sidebar, "librarySortPicker");
    // The unknown stored value is read as Most Recent but left in settings until the user picks an
    // option.
    EXPECT_EQ(picker->currentText(), QStringLiteral("Most Recent"));
    EXPECT_EQ(titles(sidebar->threadList()),
              QStringList({QStringLiteral("<b>x</b>"), QStringLiteral("bea@example.org"), QStringLiteral("Ann")}));
    EXPECT_EQ(QSettings().value(AppSettings::librarySortOptionKey).toString(), QStringLiteral("alphabetical"));

    picker->setCurrentIndex(2);
    // setCurrentIndex does not emit activated, which Qt sends only for user choices, so the test
    // emits it to act as the user.
    emit picker->activated(2);
    EXPECT_EQ(QSettings().value(AppSettings::librarySortOptionKey).toString(), QStringLiteral("nameAZ"));
    EXPECT_EQ(titles(sidebar->threadList()),
              QStringList({QStringLiteral("<b>x</b>"), QStringLiteral("Ann"), QStringLiteral("bea@example.org")}));
}

TEST_F(LibrarySidebarViewTest, EveryLabelIsPlainText)
{
    refresh();
    auto sidebar = show();
    // Searching first fills the search summary label, so its format is checked too.
    search(*sidebar, QStringLiteral("notes"));
    for (const QLabel* label : sidebar->findChildren<QLabel*>())
        EXPECT_EQ(label->textFormat(), Qt::PlainText) << label->text().toStdString();
}

// Both lists hold up under the model tester while the library refreshes, re-sorts, searches and changes names.
TEST_F(LibrarySidebarViewTest, ModelsPassTheModelTester)
{
    auto sidebar = show();
    // Both testers are attached before refresh, so every change from there on is checked; Fatal
    // mode stops the test at the first violation.
    QAbstractItemModelTester threads(sidebar->threadList()->model(),
                                     QAbstractItemModelTester::FailureReportingMode::Fatal);
    QAbstractItemModelTester results(sidebar->searchResultsList()->model(),
                                     QAbstractItemModelTester::FailureReportingMode::Fatal);
    refresh();
    m_settings->setLibrarySortOption(LibraryThreadSortOption::nameZA);
    search(*sidebar, QStringLiteral("pizza"));
    m_settings->setUseContactsNames(true);
    // Gives the model time to apply the new contact names before the next search.
    settle(100);
    search(*sidebar, QStringLiteral("coffee"));
    ASSERT_TRUE(waitUntil([&] { return sidebar->searchResultsList()->model()->rowCount() == 1; }));
    // After every change the three stored conversations are still listed.
    EXPECT_EQ(sidebar->threadList()->model()->rowCount(), 3);
}

namespace {

// Pixels of the accent colour in a row of the list, where the keyboard's ring is drawn.
int accentPixels(QListView* list, const QModelIndex& index)
{
    // Counts pixels in the row's grab that exactly equal the palette's Highlight colour.
    const QImage image = list->viewport()->grab(list->visualRect(index)).toImage();
    const QColor accent = list->palette().color(QPalette::Highlight);
    int count = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            count += image.pixelColor(x, y) == accent;
    return count;
}

} // namespace

// The arrow, Home, End and Page keys move through the conversations and open each as a click does; the
// keyboard's row shows while the list has the focus.
TEST_F(LibrarySidebarViewTest, KeyboardMovesThroughConversationsAndOpensThem)
{
    // Twelve more conversations, ids extra00 to extra11, make fifteen rows with the three from
    // SetUp, enough for Page Down to move more than one row.
    for (int index = 0; index < 12; ++index)
        store(QStringLiteral("extra%1").arg(index, 2, 10, QLatin1Char('0')), QString(),
              {QStringLiteral("extra%1@example.org").arg(index)}, {QStringLiteral("hello")});
    refresh();
    auto sidebar = show();
    sidebar->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(sidebar.get(), TestSupport::hangGuardMilliseconds));
    QListView* list = sidebar->threadList();
    const int last = list->model()->rowCount() - 1;
    const auto idAt = [&](int row) { return list->model()->index(row, 0).data(Qt::UserRole + 1).toString(); };
    list->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(list->hasFocus());

    const struct {
        Qt::Key key;
        int row;
    } presses[] = {{Qt::Key_Down, 1}, {Qt::Key_Down, 2}, {Qt::Key_Up, 1},        {Qt::Key_End, last},
                   {Qt::Key_Home, 0}, {Qt::Key_Up, 0},   {Qt::Key_PageDown, -1}, {Qt::Key_PageUp, 0}};
    QString opened;
    for (const auto& [key, row] : presses) {
        QTest::keyClick(list, key);
        const int current = list->currentIndex().row();
        if (row >= 0)
            EXPECT_EQ(current, row) << QTest::toString(key);
        else
            EXPECT_GT(current, 1) << "a page down moves more than one row";
        // Each move must also select that row's thread, as a click does.
        EXPECT_EQ(m_model->selectedThreadID(), idAt(current)) << QTest::toString(key);
        opened = idAt(current);
    }
    EXPECT_FALSE(m_model->requiresExplicitThreadSelectionAfterLaunch());
    ASSERT_TRUE(waitUntil([&] { return m_model->selectedThread() && m_model->selectedThread()->id == opened; }));

    // More than 20 accent pixels while the list has the focus, and none once the focus moves to
    // the search field.
    EXPECT_GT(accentPixels(list, list->currentIndex()), 20);
    sidebar->findChild<QLineEdit*>(QStringLiteral("librarySearchField"))->setFocus();
    EXPECT_EQ(accentPixels(list, list->currentIndex()), 0);

    // A click moves the keyboard's row along, so the next key goes on from the clicked conversation.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(list->model()->index(3, 0)).center());
    list->setFocus(Qt::TabFocusReason);
    QTest::keyClick(list, Qt::Key_Down);
    // Down after the click on row 3 lands on row 4, so the click moved the current index too.
    EXPECT_EQ(m_model->selectedThreadID(), idAt(4));
}

// The search results go the same way: the arrows open each hit, Return opens the current one again.
TEST_F(LibrarySidebarViewTest, KeyboardMovesThroughSearchResultsAndOpensThem)
{
    refresh();
    auto sidebar = show();
    sidebar->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(sidebar.get(), TestSupport::hangGuardMilliseconds));
    search(*sidebar, QStringLiteral("pizza"));
    QListView* list = sidebar->searchResultsList();
    ASSERT_EQ(list->model()->rowCount(), 3);
    list->setFocus(Qt::TabFocusReason);
    // Maps a result row to the thread of its hit, in the model's result order.
    const auto hitConversation = [&](int row) { return m_model->librarySearchResults().at(row).threadID; };

    QTest::keyClick(list, Qt::Key_End);
    EXPECT_EQ(list->currentIndex().row(), 2);
    EXPECT_EQ(m_model->selectedThreadID(), hitConversation(2));
    QTest::keyClick(list, Qt::Key_Up);
    EXPECT_EQ(m_model->selectedThreadID(), hitConversation(1));
    // With the selection cleared, Return must open the current hit again while the list keeps the
    // focus.
    m_model->setSelectedThreadID(std::nullopt);
    QTest::keyClick(list, Qt::Key_Return);
    EXPECT_EQ(m_model->selectedThreadID(), hitConversation(1));
    EXPECT_TRUE(list->hasFocus());
    EXPECT_GT(accentPixels(list, list->currentIndex()), 20);
}
