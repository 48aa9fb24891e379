#pragma once

#include "Models/Enumerations.h"

#include <QWidget>

class AppViewModel;
class AvatarPainter;
class ContactDisplayResolver;
class LibrarySearchResultsModel;
class LibraryThreadListModel;
class QComboBox;
class QLabel;
class QLineEdit;
class QListView;
class QStackedWidget;
class SearchResultRowDelegate;
class ThreadRowDelegate;

// The library window's leading column: the search field, the sort picker and a list area that shows the
// empty library, the library search's hits or the conversations in the chosen order. It keeps a contacts
// resolver of its own for the rows' names, titles and photos.
class LibrarySidebarView : public QWidget {
    Q_OBJECT

public:
    static constexpr int minimumWidth = 310;
    static constexpr int idealWidth = 360;
    static constexpr int maximumWidth = 420;

    enum class ListState { empty, searchResults, conversations };

    explicit LibrarySidebarView(AppViewModel& viewModel, QWidget* parent = nullptr);
    ~LibrarySidebarView() override;

    ListState listState() const;
    ContactDisplayResolver& contactsResolver() const { return *m_resolver; }
    QListView* threadList() const { return m_threadList; }
    QListView* searchResultsList() const { return m_resultsList; }

    QSize sizeHint() const override;

protected:
    void showEvent(QShowEvent* event) override;

private:
    QWidget* buildControls();
    QWidget* buildListArea();
    void refreshResolver(bool requestAccessIfNeeded);
    void reloadThreads(bool keepFirstVisible, bool namesChanged = false);
    void reloadResults();
    void updateListState();
    void followQuery();
    void followSelection();
    void selectThread(const QModelIndex& index);

    AppViewModel& m_viewModel;
    ContactDisplayResolver* m_resolver;
    AvatarPainter* m_avatars;
    LibraryThreadListModel* m_threadModel;
    LibrarySearchResultsModel* m_resultsModel;
    ThreadRowDelegate* m_threadDelegate = nullptr;
    SearchResultRowDelegate* m_resultsDelegate = nullptr;
    QLineEdit* m_searchField = nullptr;
    QComboBox* m_sortPicker = nullptr;
    QStackedWidget* m_listArea = nullptr;
    QStackedWidget* m_resultsArea = nullptr;
    QListView* m_threadList = nullptr;
    QListView* m_resultsList = nullptr;
    QLabel* m_summary = nullptr;
    // The stored option as last read or announced; the settings file is not read again for every reload.
    LibraryThreadSortOption m_sortOption;
    bool m_hasRefreshedResolver = false;
};
