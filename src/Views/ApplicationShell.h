#pragma once

#include <QObject>
#include <QPointer>

#include <memory>

class AppUpdater;
class AppViewModel;
class ContactsAccessQuestion;
class DelayScheduler;
class DeviceAuthenticator;
class MainWindow;
class MorrowlarkCommands;
class RootController;
class RootView;
class SettingsWindow;
class UpdateCheckWindow;

// Everything the main window holds once the library is open: the root controller, the Contacts question, the root
// view in the window, the menus and the settings window opened from them. The window, the view model, the
// authenticator and the scheduler must outlive it.
class ApplicationShell : public QObject {
    Q_OBJECT

public:
    ApplicationShell(MainWindow& window, AppViewModel& viewModel, DeviceAuthenticator& authenticator,
                     DelayScheduler& scheduler, AppUpdater* updater = nullptr, QObject* parent = nullptr);
    ~ApplicationShell() override;

    RootController& controller() const { return *m_controller; }
    ContactsAccessQuestion& contactsQuestion() const { return *m_contactsQuestion; }
    RootView& rootView() const;
    MorrowlarkCommands& commands() const { return *m_commands; }

    // Shows the settings window, made on first use.
    void openSettings();
    SettingsWindow* settingsWindow() const { return m_settingsWindow.get(); }

private:
    AppViewModel& m_viewModel;
    std::unique_ptr<RootController> m_controller;
    std::unique_ptr<ContactsAccessQuestion> m_contactsQuestion;
    QPointer<RootView> m_rootView;
    std::unique_ptr<MorrowlarkCommands> m_commands;
    std::unique_ptr<SettingsWindow> m_settingsWindow;
    // The update checker's one window, there whenever an updater is.
    // Owned by the main window, which may go first.
    QPointer<UpdateCheckWindow> m_updateCheckWindow;
};
