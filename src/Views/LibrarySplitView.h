#pragma once

#include "App/RootController.h"

#include <QWidget>
#include <functional>

class AppViewModel;
class EmptyLibraryDetailView;
class LibraryDetailPlaceholderView;
class LibrarySidebarView;
class QAction;
class QMenu;
class QSplitter;
class QStackedWidget;
class QToolBar;

// The library screen: a toolbar over a splitter of the sidebar and the detail column, which shows the loaded
// conversation, an invitation to pick one, or the empty library's import button.
class LibrarySplitView : public QWidget {
    Q_OBJECT

public:
    // The send and export operations; the view model's by default, and an item without one stays disabled.
    struct Commands {
        std::function<void()> sendEntireLibrary;
        std::function<void()> sendSelection;
        std::function<void()> exportPDF;
        std::function<void()> exportJSON;
        std::function<void()> exportCSV;
        std::function<void()> exportText;
        std::function<void()> exportHTML;
        std::function<void()> exportLibraryJSON;
    };

    LibrarySplitView(AppViewModel& viewModel, RootController& root, QWidget* parent = nullptr);

    void setCommands(const Commands& commands);

    QToolBar* toolbar() const { return m_toolbar; }
    QSplitter* splitter() const { return m_splitter; }
    LibrarySidebarView* sidebar() const { return m_sidebar; }
    // The detail column's current page.
    QWidget* currentDetail() const;

signals:
    // The toolbar's Settings item; the shell opens its settings window.
    void settingsRequested();

private:
    void buildToolbar();
    QAction* addMenuItem(QMenu* menu, const QString& name, const QString& text,
                         std::function<void()> Commands::*operation);
    void updateState();
    void applyColumnVisibility(RootColumnVisibility visibility);
    void followSplitter();

    AppViewModel& m_viewModel;
    RootController& m_root;
    Commands m_commands;
    QToolBar* m_toolbar = nullptr;
    QSplitter* m_splitter = nullptr;
    LibrarySidebarView* m_sidebar = nullptr;
    QStackedWidget* m_detail = nullptr;
    QWidget* m_threadDetail = nullptr;
    LibraryDetailPlaceholderView* m_placeholder = nullptr;
    EmptyLibraryDetailView* m_emptyLibrary = nullptr;
    QAction* m_sidebarToggle = nullptr;
    QAction* m_sendMenu = nullptr;
    QAction* m_exportMenu = nullptr;
    QAction* m_delete = nullptr;
    QList<QPair<QAction*, std::function<void()> Commands::*>> m_selectionItems;
    QList<QPair<QAction*, std::function<void()> Commands::*>> m_libraryItems;
    int m_sidebarWidth;
};
