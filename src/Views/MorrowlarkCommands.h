#pragma once

#include <QObject>
#include <QPointer>

#include <functional>

class AppViewModel;
class QAction;
class QMenu;
class QKeySequence;
class QMenuBar;

// The File and Edit items of the main window's menu bar. Items carry no logic of their own: each calls one
// view-model operation or posts one application notification, and its enabled state is an expression over
// the view model's published state, re-read whenever that state changes. The items that put up a sheet or a
// panel over the window are also off while a sheet is up, so that none opens under another.
class MorrowlarkCommands : public QObject {
    Q_OBJECT

public:
    MorrowlarkCommands(QMenuBar& menuBar, AppViewModel& viewModel, std::function<void()> openSettings,
                       QObject* parent = nullptr);

    QMenu* fileMenu() const { return m_file; }
    QMenu* editMenu() const { return m_edit; }
    QMenu* helpMenu() const { return m_help; }

    void updateEnabledStates();
    void setPresentingSheet(bool presenting);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QAction* addItem(QMenu* menu, const QString& objectName, const QString& title);
    bool isMenuShortcut(const QKeySequence& keys) const;

    AppViewModel& m_viewModel;
    QPointer<QMenuBar> m_menuBar;
    QMenu* m_file;
    QMenu* m_edit;
    QMenu* m_help;
    bool m_presentingSheet = false;
    QAction* m_import;
    QAction* m_exportPDF;
    QAction* m_exportJSON;
    QAction* m_exportLibraryJSON;
    QAction* m_sendToIPhone;
    QAction* m_findInConversation;
    QAction* m_findNext;
    QAction* m_findPrevious;
};
