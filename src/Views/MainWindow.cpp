#include "Views/MainWindow.h"

#include "Views/Components/ViewStyle.h"
#include "Views/LaunchPlaceholderView.h"

#include <QCloseEvent>

QSize MainWindow::minimumContentSize()
{
    return {qRound(ViewStyle::points(1180)), qRound(ViewStyle::points(760))};
}

MainWindow::MainWindow(QWidget* parent) : QMainWindow(parent)
{
    setObjectName(QStringLiteral("mainWindow"));
    setWindowTitle(tr("Morrowlark"));
    setContent(new LaunchPlaceholderView);
    resize(minimumContentSize());
}

void MainWindow::setContent(QWidget* content)
{
    setCentralWidget(content);
    // The minimum belongs to the content, whatever screen it shows, so the menu bar comes on top of it.
    content->setMinimumSize(minimumContentSize());
}

void MainWindow::closeEvent(QCloseEvent* event)
{
    QMainWindow::closeEvent(event);
    if (event->isAccepted())
        emit closed();
}
