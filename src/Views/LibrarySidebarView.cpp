/*
 * Builds the library's leading column: a header, a search field and a sort picker above a stacked
 * list area whose pages are the empty-library invitation, the search hits under a summary line,
 * and the sorted conversation list. The view model holds the state. Its thread, query, result and
 * selection signals drive reloadThreads, reloadResults, followQuery and followSelection. User
 * input goes back only through view-model setters and the settings' sort option, and
 * updateListState picks the page whenever the threads or the query change. A private
 * ContactDisplayResolver feeds both list models and the avatar painter, and it is first refreshed
 * on the first show.
 */
#include "Views/LibrarySidebarView.h"

#include "App/AppViewModel.h"
#include "Contacts/ContactDisplayResolver.h"
#include "Platform/AppNotifications.h"
#include "Views/Components/AvatarPainter.h"
#include "Views/Components/SymbolIcons.h"
#include "Views/Components/ViewStyle.h"
#include "Views/LibraryEmptyStateView.h"
#include "Views/LibrarySearchResultsModel.h"
#include "Views/LibrarySidebarSort.h"
#include "Views/LibraryThreadListModel.h"
#include "Views/SearchResultRowDelegate.h"
#include "Views/SidebarListView.h"
#include "Views/SidebarRowText.h"
#include "Views/ThreadRowDelegate.h"

#include <QComboBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QScrollBar>
#include <QShortcut>
#include <QStackedWidget>
#include <QVBoxLayout>

using namespace std::chrono_literals;

namespace {

// These indices must match the order of the insertWidget calls in buildListArea, because
// updateListState and reloadResults select pages by number.
enum Page { emptyPage = 0, resultsPage = 1, conversationsPage = 2 };
enum ResultsPage { hitsPage = 0, noHitsPage = 1 };

} // namespace

// The initializers run in header declaration order, which puts m_resolver before the avatar
// painter and both models that take it. The sort option is read from settings once here and
// afterwards only taken from the change signal.
LibrarySidebarView::LibrarySidebarView(AppViewModel& viewModel, QWidget* parent)
    : QWidget(parent), m_viewModel(viewModel), m_resolver(new ContactDisplayResolver(this)),
      m_avatars(new AvatarPainter(m_resolver, this)), m_threadModel(new LibraryThreadListModel(*m_resolver, this)),
      m_resultsModel(new LibrarySearchResultsModel(*m_resolver, this)),
      m_sortOption(viewModel.settings().librarySortOption())
{
    setObjectName(QStringLiteral("librarySidebar"));
    setMinimumWidth(minimumWidth);
    setMaximumWidth(maximumWidth);
    setAutoFillBackground(true);
    QPalette background = palette();
    background.setColor(QPalette::Window, ViewStyle::controlBackground(background));
    setPalette(background);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addSpacing(12);
    layout->addWidget(buildControls());
    auto* divider = new QFrame(this);
    divider->setFrameShape(QFrame::HLine);
    divider->setFrameShadow(QFrame::Plain);
    divider->setFixedHeight(1);
    QPalette line = divider->palette();
    line.setColor(QPalette::WindowText, ViewStyle::separator(line));
    divider->setPalette(line);
    layout->addWidget(divider);
    layout->addWidget(buildListArea(), 1);

    // The connections come after both build calls because their slots use the list views,
    // delegates and combo box those calls create.
    const AppSettings& settings = m_viewModel.settings();
    connect(&m_viewModel, &AppViewModel::threadsChanged, this, [this] {
        // Keeps the top visible conversation in place, and re-picks the page because the library
        // may have gone from empty to filled or back.
        reloadThreads(true);
        updateListState();
    });
    connect(&m_viewModel, &AppViewModel::selectedThreadIDChanged, this, [this] {
        // An absent selection becomes an empty string in the delegate, so no row is drawn as
        // selected.
        m_threadDelegate->setSelectedThreadID(m_viewModel.selectedThreadID().value_or(QString()));
        followSelection();
        m_threadList->viewport()->update();
    });
    connect(&m_viewModel, &AppViewModel::librarySearchQueryChanged, this, [this] {
        followQuery();
        updateListState();
    });
    connect(&m_viewModel, &AppViewModel::librarySearchResultsChanged, this, &LibrarySidebarView::reloadResults);
    connect(&m_viewModel, &AppViewModel::librarySearchConversationCountChanged, this,
            &LibrarySidebarView::reloadResults);
    // A new order makes the old scroll anchor meaningless, so the list reloads and goes back to
    // the top.
    connect(&settings, &AppSettings::librarySortOptionChanged, this, [this](LibraryThreadSortOption option) {
        m_sortOption = option;
        m_sortPicker->setCurrentIndex(static_cast<int>(allLibrarySortOptions().indexOf(option)));
        reloadThreads(false);
    });
    // A change in this setting may ask for contacts access, unlike the notification below.
    connect(&settings, &AppSettings::useContactsNamesChanged, this, [this] { refreshResolver(true); });
    // The announcement reports a finished request; asking again from it could only announce again.
    connect(AppNotifications::instance(), &AppNotifications::contactsAccessDidChange, this,
            [this] { refreshResolver(false); });
    // Names may now differ, so the thread model drops cached names, and the result heights are
    // recomputed because the texts may wrap differently.
    connect(m_resolver, &ContactDisplayResolver::changed, this, [this] {
        reloadThreads(true, true);
        m_resultsModel->refreshTexts();
        m_resultsDelegate->clearHeights();
    });
    connect(m_avatars, &AvatarPainter::photosChanged, this, [this] {
        m_threadList->viewport()->update();
        m_resultsList->viewport()->update();
    });

    // Brings the new view in line with the current view-model state in the same order the signals
    // would.
    m_threadDelegate->setSelectedThreadID(m_viewModel.selectedThreadID().value_or(QString()));
    followQuery();
    reloadThreads(false);
    reloadResults();
    updateListState();
}

LibrarySidebarView::~LibrarySidebarView() = default;

QSize LibrarySidebarView::sizeHint() const
{
    return QSize(idealWidth, QWidget::sizeHint().height());
}

QWidget* LibrarySidebarView::buildControls()
{
    auto* controls = new QWidget(this);
    auto* layout = new QVBoxLayout(controls);
    layout->setContentsMargins(18, 0, 18, 12);
    layout->setSpacing(10);

    auto* header = new QLabel(QStringLiteral("Conversations"), controls);
    header->setObjectName(QStringLiteral("librarySidebarHeader"));
    header->setTextFormat(Qt::PlainText);
    header->setFont(ViewStyle::systemFont(13, QFont::DemiBold));
    layout->addWidget(header);

    m_searchField = new QLineEdit(controls);
    m_searchField->setObjectName(QStringLiteral("librarySearchField"));
    m_searchField->setPlaceholderText(QStringLiteral("Search conversations"));
    m_searchField->setClearButtonEnabled(true);
    m_searchField->addAction(SymbolIcons::icon(QStringLiteral("magnifyingglass"), ViewStyle::secondaryText(palette())),
                             QLineEdit::LeadingPosition);
    // textEdited fires only for user edits, so followQuery's setText cannot loop back into a new
    // search. The 250 ms delay groups fast typing into one search.
    connect(m_searchField, &QLineEdit::textEdited, this, [this](const QString& text) {
        m_viewModel.setLibrarySearchQuery(text);
        m_viewModel.scheduleLibrarySearch(250ms);
    });
    // The clear button edits the text without textEdited; it empties the query like typing would.
    connect(m_searchField, &QLineEdit::textChanged, this, [this](const QString& text) {
        // textChanged also fires when followQuery empties the field; the query is then already
        // empty, so nothing is scheduled twice.
        if (text.isEmpty() && !m_viewModel.librarySearchQuery().isEmpty()) {
            m_viewModel.setLibrarySearchQuery(text);
            m_viewModel.scheduleLibrarySearch(250ms);
        }
    });
    // Return runs the pending search at once instead of waiting out the typing delay.
    connect(m_searchField, &QLineEdit::returnPressed, this, [this] { m_viewModel.scheduleLibrarySearch(0ms); });
    layout->addWidget(m_searchField);

    auto* sortRow = new QHBoxLayout();
    sortRow->setSpacing(8);
    auto* sortLabel = new QLabel(QStringLiteral("Sort"), controls);
    sortLabel->setTextFormat(Qt::PlainText);
    sortLabel->setFont(ViewStyle::font(ViewStyle::TextStyle::Caption));
    ViewStyle::setSecondary(sortLabel);
    sortRow->addWidget(sortLabel);
    sortRow->addStretch(1);
    m_sortPicker = new QComboBox(controls);
    m_sortPicker->setObjectName(QStringLiteral("librarySortPicker"));
    m_sortPicker->setAccessibleName(QStringLiteral("Sort"));
    m_sortPicker->setFont(ViewStyle::font(ViewStyle::TextStyle::Callout));
    // Combo rows follow the order of allLibrarySortOptions, so a row index and the option's
    // position in that list are interchangeable.
    for (const LibraryThreadSortOption option : allLibrarySortOptions())
        m_sortPicker->addItem(LibrarySidebarSort::menuLabel(option), rawValue(option));
    m_sortPicker->setCurrentIndex(static_cast<int>(allLibrarySortOptions().indexOf(m_sortOption)));
    // activated fires only on a user choice; the new option comes back through
    // librarySortOptionChanged, which updates m_sortOption and reloads.
    connect(m_sortPicker, &QComboBox::activated, this,
            [this](int index) { m_viewModel.settings().setLibrarySortOption(allLibrarySortOptions().value(index)); });
    sortRow->addWidget(m_sortPicker);
    layout->addLayout(sortRow);
    return controls;
}

QWidget* LibrarySidebarView::buildListArea()
{
    m_listArea = new QStackedWidget(this);
    m_listArea->setObjectName(QStringLiteral("libraryListArea"));

    auto* empty = new LibraryEmptyStateView(QStringLiteral("text.bubble"), QStringLiteral("Your Messages Library"),
                                            QStringLiteral("Import Messages from this Mac to see your conversations "
                                                           "here."),
                                            m_listArea);
    empty->setObjectName(QStringLiteral("libraryEmptyState"));
    auto* import = new QPushButton(QStringLiteral("Import Messages"), empty);
    import->setObjectName(QStringLiteral("librarySidebarImportButton"));
    ViewStyle::makeProminent(import, ViewStyle::accent(palette()), QStringLiteral("tray.and.arrow.down.fill"));
    // The empty page's button only announces the request; the import itself runs elsewhere.
    connect(import, &QPushButton::clicked, AppNotifications::instance(), &AppNotifications::requestImport);
    empty->addContent(import);
    m_listArea->insertWidget(emptyPage, empty);

    auto* results = new QWidget(m_listArea);
    auto* resultsLayout = new QVBoxLayout(results);
    resultsLayout->setContentsMargins(0, 0, 0, 0);
    resultsLayout->setSpacing(0);
    m_summary = new QLabel(results);
    m_summary->setObjectName(QStringLiteral("librarySearchSummary"));
    m_summary->setTextFormat(Qt::PlainText);
    m_summary->setFont(ViewStyle::systemFont(12, QFont::Medium));
    m_summary->setContentsMargins(18, 8, 18, 8);
    ViewStyle::setSecondary(m_summary);
    resultsLayout->addWidget(m_summary);
    m_resultsArea = new QStackedWidget(results);
    auto* resultsList = new SidebarListView(QStringLiteral("librarySearchResultsList"), m_resultsArea);
    m_resultsList = resultsList;
    m_resultsList->setModel(m_resultsModel);
    resultsList->setAvatarPainter(m_avatars);
    m_resultsDelegate = new SearchResultRowDelegate(*m_resultsModel, *m_avatars, m_resultsList);
    m_resultsList->setItemDelegate(m_resultsDelegate);
    // Ignores invalid indexes, so an activation that lands on no row opens nothing.
    const auto openResult = [this](const QModelIndex& index) {
        if (index.isValid())
            m_viewModel.openLibrarySearchResult(m_resultsModel->result(index.row()));
    };
    connect(m_resultsList, &QListView::clicked, this, openResult);
    connect(resultsList, &SidebarListView::chosenByKeyboard, this, openResult);
    m_resultsArea->insertWidget(hitsPage, m_resultsList);
    auto* noHits =
        new LibraryEmptyStateView(QStringLiteral("magnifyingglass"), QStringLiteral("No Conversations Found"),
                                  QStringLiteral("Try a different name, number, or date."), m_resultsArea);
    noHits->setObjectName(QStringLiteral("libraryNoResults"));
    m_resultsArea->insertWidget(noHitsPage, noHits);
    resultsLayout->addWidget(m_resultsArea, 1);
    m_listArea->insertWidget(resultsPage, results);

    auto* threadList = new SidebarListView(QStringLiteral("libraryThreadList"), m_listArea);
    m_threadList = threadList;
    // Every row has the same height, which reloadThreads relies on when it turns a row number into
    // a scroll offset.
    m_threadList->setUniformItemSizes(true);
    m_threadList->setModel(m_threadModel);
    threadList->setAvatarPainter(m_avatars);
    m_threadDelegate = new ThreadRowDelegate(*m_threadModel, *m_avatars, m_threadList);
    m_threadList->setItemDelegate(m_threadDelegate);
    connect(m_threadList, &QListView::clicked, this, &LibrarySidebarView::selectThread);
    connect(threadList, &SidebarListView::chosenByKeyboard, this, &LibrarySidebarView::selectThread);
    m_listArea->insertWidget(conversationsPage, m_threadList);

    // Escape anywhere inside the list area, including both lists, clears the search and so returns
    // to the conversations page.
    auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), m_listArea);
    escape->setContext(Qt::WidgetWithChildrenShortcut);
    connect(escape, &QShortcut::activated, this, [this] { m_viewModel.clearLibrarySearch(); });
    return m_listArea;
}

void LibrarySidebarView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // The flag makes the first refresh, which may ask for contacts access, happen on the first
    // show only.
    if (!m_hasRefreshedResolver) {
        m_hasRefreshedResolver = true;
        refreshResolver(true);
    }
}

void LibrarySidebarView::refreshResolver(bool requestAccessIfNeeded)
{
    m_resolver->refresh(m_viewModel.settings().useContactsNames(), requestAccessIfNeeded);
}

// Worked example: with rows 60 px high, a top row partly scrolled out at offset -20 that moves to
// row 10 gives a scroll value of 10 × 60 + 20 = 620, so it again sits 20 px above the viewport's
// top.
void LibrarySidebarView::reloadThreads(bool keepFirstVisible, bool namesChanged)
{
    // The conversation at the top of a scrolled list stays where it was when the list changes under it.
    QString anchorID;
    int anchorOffset = 0;
    // At scroll value 0 there is nothing to keep, so the anchor stays empty and the list scrolls
    // to the top.
    if (keepFirstVisible && m_threadList->verticalScrollBar()->value() > 0) {
        const QModelIndex top = m_threadList->indexAt(QPoint(1, 1));
        if (top.isValid()) {
            anchorID = m_threadModel->summary(top.row()).id;
            anchorOffset = m_threadList->visualRect(top).top();
        }
    }
    if (namesChanged)
        m_threadModel->forgetNames();
    m_threadModel->setThreads(m_viewModel.threads(), m_sortOption);
    // Rows have moved, so the current index is matched again to the selected conversation before
    // the scroll position is set.
    followSelection();
    if (anchorID.isEmpty()) {
        m_threadList->scrollToTop();
        return;
    }
    const int row = m_threadModel->rowOf(anchorID);
    // If the anchored conversation is gone, the scroll position is left as the view now has it.
    if (row < 0)
        return;
    // Forces the layout so that the scroll range covers the new rows; without it setValue could be
    // clamped to the old range.
    m_threadList->doItemsLayout();
    // A default style option is enough because the rows have uniform heights.
    const int rowHeight = m_threadDelegate->sizeHint(QStyleOptionViewItem(), m_threadModel->index(row)).height();
    m_threadList->verticalScrollBar()->setValue(row * rowHeight - anchorOffset);
}

void LibrarySidebarView::reloadResults()
{
    // Cached heights belong to the old rows, so they are dropped before the new results arrive.
    m_resultsDelegate->clearHeights();
    m_resultsModel->setResults(m_viewModel.librarySearchResults(), m_viewModel.librarySearchQuery());
    m_summary->setText(SidebarRowText::searchSummaryText(m_viewModel.librarySearchResults().size(),
                                                         m_viewModel.librarySearchConversationCount()));
    // No hits shows the no-results page. The results page itself appears only when the query is
    // not blank.
    m_resultsArea->setCurrentIndex(m_viewModel.librarySearchResults().isEmpty() ? noHitsPage : hitsPage);
}

// The empty library takes precedence over any query, and a query of only spaces counts as no
// query.
LibrarySidebarView::ListState LibrarySidebarView::listState() const
{
    if (m_viewModel.threads().isEmpty())
        return ListState::empty;
    if (!m_viewModel.librarySearchQuery().trimmed().isEmpty())
        return ListState::searchResults;
    return ListState::conversations;
}

void LibrarySidebarView::updateListState()
{
    switch (listState()) {
    case ListState::empty:
        m_listArea->setCurrentIndex(emptyPage);
        break;
    case ListState::searchResults:
        m_listArea->setCurrentIndex(resultsPage);
        break;
    case ListState::conversations:
        m_listArea->setCurrentIndex(conversationsPage);
        break;
    }
}

// Comparing first avoids setText when the texts already match, which would move the cursor and
// emit textChanged.
void LibrarySidebarView::followQuery()
{
    const QString& query = m_viewModel.librarySearchQuery();
    if (m_searchField->text() != query)
        m_searchField->setText(query);
}

void LibrarySidebarView::followSelection()
{
    // The keyboard moves on from the selected conversation.
    const std::optional<QString> selected = m_viewModel.selectedThreadID();
    // With no selection, or one the model doesn't list, row -1 gives an invalid index and the
    // current index is cleared.
    const int row = selected ? m_threadModel->rowOf(*selected) : -1;
    const QModelIndex index = m_threadModel->index(row, 0);
    if (m_threadList->currentIndex() != index)
        m_threadList->selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect);
}

// Clicks and keyboard choices both arrive here; an invalid index selects nothing.
void LibrarySidebarView::selectThread(const QModelIndex& index)
{
    if (!index.isValid())
        return;
    // The flag goes first: while it is on, the view model refuses to load a selection.
    m_viewModel.setRequiresExplicitThreadSelectionAfterLaunch(false);
    m_viewModel.setSelectedThreadID(m_threadModel->summary(index.row()).id);
}
