/*
 * A top-level window holding one SettingsView at a fixed size, with Escape and Ctrl+W (Command+W
 * on macOS) closing it. Closing only hides the window, so present can show the same window and
 * page again.
 */
#include "Views/SettingsWindow.h"

#include "Platform/FileRevealer.h"
#include "Views/Components/ViewStyle.h"

#include <QShortcut>
#include <QVBoxLayout>

QSize SettingsWindow::fixedContentSize()
{
    // Both sides are given in points through ViewStyle::points and rounded to whole pixels.
    return {qRound(ViewStyle::points(560)), qRound(ViewStyle::points(420))};
}

SettingsWindow::SettingsWindow(AppViewModel& viewModel, SettingsView::UnlockGate unlockFirst, QWidget* parent)
    : QWidget(parent, Qt::Window)
{
    setObjectName(QStringLiteral("settingsWindow"));
    setWindowTitle(tr("Settings"));
    // The revealer is parented to the window, so it lives as long as the view that holds a
    // reference to it.
    m_content = new SettingsView(viewModel, *new FileRevealer(this), std::move(unlockFirst), this);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_content);
    setFixedSize(fixedContentSize());
    // A window of its own without a menu: Escape and the desktops' close key shut it.
    for (const QKeySequence& key : {QKeySequence(Qt::Key_Escape), QKeySequence(Qt::CTRL | Qt::Key_W)}) {
        auto* shortcut = new QShortcut(key, this);
        connect(shortcut, &QShortcut::activated, this, &QWidget::close);
    }
}

void SettingsWindow::present()
{
    // show makes it visible, or does nothing if it already is; raise then puts it above other
    // windows and activateWindow gives it the keyboard.
    show();
    raise();
    activateWindow();
}
