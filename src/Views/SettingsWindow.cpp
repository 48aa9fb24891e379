#include "Views/SettingsWindow.h"

#include "Views/Components/StyledLabel.h"
#include "Views/Components/ViewStyle.h"

#include <QVBoxLayout>

namespace {

// Holds the place of the settings page until it exists.
QWidget* makeSettingsContent(AppViewModel&, QWidget* parent)
{
    auto* page = new QWidget(parent);
    page->setObjectName(QStringLiteral("settingsContent"));
    auto* layout = new QVBoxLayout(page);
    const int inset = qRound(ViewStyle::points(24));
    layout->setContentsMargins(inset, inset, inset, inset);
    auto* title = new StyledLabel(QObject::tr("About Morrowlark"), ViewStyle::TextStyle::Title2,
                                  StyledLabel::Tone::primary, page);
    title->setWeight(QFont::Bold);
    layout->addWidget(title);
    layout->addStretch();
    return page;
}

} // namespace

QSize SettingsWindow::fixedContentSize()
{
    return {qRound(ViewStyle::points(560)), qRound(ViewStyle::points(420))};
}

SettingsWindow::SettingsWindow(AppViewModel& viewModel, QWidget* parent) : QWidget(parent, Qt::Window)
{
    setObjectName(QStringLiteral("settingsWindow"));
    setWindowTitle(tr("Settings"));
    m_content = makeSettingsContent(viewModel, this);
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
