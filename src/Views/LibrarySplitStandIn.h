#pragma once

#include <QWidget>

class AppViewModel;
class QListWidget;
class QStackedWidget;
class RootController;

// The library screen reduced to what the shell needs until the split view takes its place: a Home button,
// the list of conversation titles and the detail column's placeholder or empty-library invitation.
class LibrarySplitStandIn : public QWidget {
    Q_OBJECT

public:
    LibrarySplitStandIn(AppViewModel& viewModel, RootController& controller, QWidget* parent = nullptr);

signals:
    void settingsRequested();

private:
    void refresh();

    AppViewModel& m_viewModel;
    RootController& m_controller;
    QListWidget* m_sidebar;
    QStackedWidget* m_detail;
    QWidget* m_placeholder;
    QWidget* m_emptyLibrary;
};
