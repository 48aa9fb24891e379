#pragma once

#include "Views/SettingsView.h"

#include <QWidget>

class AppViewModel;

// The settings window: a fixed 560 × 420 frame around the settings page, opened from the menu and the
// toolbar and kept for the life of the application.
class SettingsWindow : public QWidget {
    Q_OBJECT

public:
    static QSize fixedContentSize();

    SettingsWindow(AppViewModel& viewModel, SettingsView::UnlockGate unlockFirst, QWidget* parent = nullptr);

    // Shows the window, or brings it forward when it is already open.
    void present();

    SettingsView* content() const { return m_content; }

private:
    SettingsView* m_content;
};
