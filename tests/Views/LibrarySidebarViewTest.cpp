#include "Views/LibrarySidebarView.h"
#include "LibraryViewFixture.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QSettings>
#include <QStackedWidget>
#include <QTest>

namespace {

class LibrarySidebarViewTest : public LibraryViewFixture {
protected:
    void SetUp() override
    {
        LibraryViewFixture::SetUp();
        store(QStringLiteral("bea"), QStringLiteral("Bea"), {QStringLiteral("bea@example.org")},
              {QStringLiteral("pizza at noon?"), QStringLiteral("more pizza")});
        store(QStringLiteral("ann"), QStringLiteral("Ann"), {QStringLiteral("Ann (ann@example.org)")},
              {QStringLiteral("coffee")});
        store(QStringLiteral("markup"), QStringLiteral("<b>x</b>"), {QStringLiteral("You")},
              {QStringLiteral("notes"), QStringLiteral("pizza notes"), QStringLiteral("last")});
    }

    std::unique_ptr<LibrarySidebarView> show()
    {
        auto sidebar = std::make_unique<LibrarySidebarView>(*m_model);
        sidebar->resize(360, 700);
        sidebar->show();
        settle();
        return sidebar;
    }

    static QStringList titles(QListView* list)
    {
        QStringList result;
        for (int row = 0; row < list->model()->rowCount(); ++row)
            result.append(list->model()->index(row, 0).data().toString());
        return result;
    }

    void search(LibrarySidebarView& sidebar, const QString& text)
    {
        QLineEdit* field = find<QLineEdit>(sidebar, "librarySearchField");
        field->setFocus();
        field->selectAll();
        QTest::keyClicks(field, text);
        QTest::keyClick(field, Qt::Key_Return);
        ASSERT_TRUE(waitUntil([&] { return !m_model->librarySearchResults().isEmpty() || text.trimmed().isEmpty(); }));
        settle();
    }
};

} // namespace

TEST_F(LibrarySidebarViewTest, ListAreaShowsEmptyListOrResults)
{
    using State = LibrarySidebarView::ListState;
    auto sidebar = show();
    auto* area = find<QStackedWidget>(*sidebar, "libraryListArea");
    // Nothing listed yet: the empty state, even with a search text.
    m_model->setLibrarySearchQuery(QStringLiteral("pizza"));
    EXPECT_EQ(sidebar->listState(), State::empty);
    EXPECT_EQ(area->currentWidget()->objectName(), QStringLiteral("libraryEmptyState"));
    m_model->setLibrarySearchQuery(QString());

    refresh();
    EXPECT_EQ(sidebar->listState(), State::conversations);
    EXPECT_EQ(area->currentWidget(), sidebar->threadList());
    m_model->setLibrarySearchQuery(QStringLiteral("  "));
    EXPECT_EQ(sidebar->listState(), State::conversations);

    m_model->setLibrarySearchQuery(QStringLiteral("zzzz"));
    m_model->scheduleLibrarySearch(std::chrono::milliseconds(0));
    settle(300);
    EXPECT_EQ(sidebar->listState(), State::searchResults);
    EXPECT_EQ(find<QLabel>(*sidebar, "librarySearchSummary")->text(), QStringLiteral("No matches"));
    EXPECT_TRUE(find<QWidget>(*sidebar, "libraryNoResults")->isVisible());

    search(*sidebar, QStringLiteral("pizza"));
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
    EXPECT_EQ(m_model->librarySearchQuery(), QStringLiteral("coffee"));
    EXPECT_TRUE(m_model->librarySearchResults().isEmpty());
    ASSERT_TRUE(waitUntil([&] { return m_model->librarySearchResults().size() == 1; }));

    sidebar->searchResultsList()->setFocus();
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
    EXPECT_EQ(picker->currentText(), QStringLiteral("Most Recent"));
    EXPECT_EQ(titles(sidebar->threadList()),
              QStringList({QStringLiteral("<b>x</b>"), QStringLiteral("bea@example.org"), QStringLiteral("Ann")}));
    EXPECT_EQ(QSettings().value(AppSettings::librarySortOptionKey).toString(), QStringLiteral("alphabetical"));

    picker->setCurrentIndex(2);
    emit picker->activated(2);
    EXPECT_EQ(QSettings().value(AppSettings::librarySortOptionKey).toString(), QStringLiteral("nameAZ"));
    EXPECT_EQ(titles(sidebar->threadList()),
              QStringList({QStringLiteral("<b>x</b>"), QStringLiteral("Ann"), QStringLiteral("bea@example.org")}));
}

TEST_F(LibrarySidebarViewTest, EveryLabelIsPlainText)
{
    refresh();
    auto sidebar = show();
    search(*sidebar, QStringLiteral("notes"));
    for (const QLabel* label : sidebar->findChildren<QLabel*>())
        EXPECT_EQ(label->textFormat(), Qt::PlainText) << label->text().toStdString();
}
