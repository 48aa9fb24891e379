#pragma once

#include <QPointer>
#include <QWidget>

class AppViewModel;
class FileRevealer;
class QCheckBox;
#include <QMessageBox>
class QPushButton;

// The settings window's page: about and support, how the application works, where the library lives, the
// contact-names switch and the deletion of every imported conversation.
class SettingsView : public QWidget {
    Q_OBJECT

public:
    static constexpr int minimumPageWidth = 520;
    static constexpr int minimumPageHeight = 420;

    SettingsView(AppViewModel& viewModel, FileRevealer& revealer, QWidget* parent = nullptr);

    // The open delete confirmation, or null.
    QMessageBox* deleteConfirmation() const { return m_confirmation; }

private:
    QWidget* buildPage();
    void confirmDeleteAll();

    AppViewModel& m_viewModel;
    FileRevealer& m_revealer;
    QCheckBox* m_contactsSwitch = nullptr;
    QPushButton* m_deleteAll = nullptr;
    QPointer<QMessageBox> m_confirmation;
};
