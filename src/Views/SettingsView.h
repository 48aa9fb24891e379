#pragma once

#include <QMessageBox>
#include <QPointer>
#include <QWidget>

#include <functional>

class AppViewModel;
class FileRevealer;
class QCheckBox;
class QPushButton;

// The settings window's page: about and support, how the application works, where the library lives, the
// contact-names switch and the deletion of every imported conversation.
class SettingsView : public QWidget {
    Q_OBJECT

public:
    static constexpr int minimumPageWidth = 520;
    static constexpr int minimumPageHeight = 420;

    // Runs `action` once the session lock is open, asking for the unlock with `reason` first; drops it when the
    // unlock is refused or cancelled. The settings window stays reachable while the library is locked.
    using UnlockGate = std::function<void(const QString& reason, std::function<void()> action)>;

    SettingsView(AppViewModel& viewModel, FileRevealer& revealer, UnlockGate unlockFirst, QWidget* parent = nullptr);

    // The open delete confirmation, or null.
    QMessageBox* deleteConfirmation() const { return m_confirmation; }
    // Off while the main window shows a sheet, over which the support form would not open.
    void setContactSupportAvailable(bool available);

private:
    QWidget* buildPage();
    void confirmDeleteAll();

    AppViewModel& m_viewModel;
    FileRevealer& m_revealer;
    UnlockGate m_unlockFirst;
    QPushButton* m_contactSupport = nullptr;
    QCheckBox* m_contactsSwitch = nullptr;
    QPushButton* m_deleteAll = nullptr;
    QPointer<QMessageBox> m_confirmation;
};
