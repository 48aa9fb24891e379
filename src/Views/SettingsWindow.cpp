#include "Views/SettingsWindow.h"

#include "Platform/FileRevealer.h"
#include "Views/Components/ViewStyle.h"

#include <QVBoxLayout>

QSize SettingsWindow::fixedContentSize()
{
    return {qRound(ViewStyle::points(560)), qRound(ViewStyle::points(420))};
}

SettingsWindow::SettingsWindow(AppViewModel& viewModel, SettingsView::UnlockGate unlockFirst, QWidget* parent)
    : QWidget(parent, Qt::Window)
{
    setObjectName(QStringLiteral("settingsWindow"));
    setWindowTitle(tr("Settings"));
    m_content = new SettingsView(viewModel, *new FileRevealer(this), std::move(unlockFirst), this);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_content);
    setFixedSize(fixedContentSize());
}

void SettingsWindow::present()
{
    show();
    raise();
    activateWindow();
}
