#include "Views/MainWindow.h"

#include "Views/Components/ViewStyle.h"
#include "Views/LaunchPlaceholderView.h"

#include <QCloseEvent>
#include <QScreen>

QSize MainWindow::smallestSize()
{
    return {qRound(ViewStyle::points(960)), qRound(ViewStyle::points(600))};
}

QSize MainWindow::firstSize(const QRect& available)
{
    // A laptop screen with a panel is smaller than the preferred size; the window must fit it whole.
    const QSize preferred(qRound(ViewStyle::points(1180)), qRound(ViewStyle::points(760)));
    return preferred.boundedTo(available.size()).expandedTo(smallestSize());
}

MainWindow::MainWindow(QWidget* parent) : QMainWindow(parent)
{
    setObjectName(QStringLiteral("mainWindow"));
    setWindowTitle(tr("Morrowlark"));
    setMinimumSize(smallestSize());
    setContent(new LaunchPlaceholderView);
    const QScreen* screen = this->screen();
    resize(screen ? firstSize(screen->availableGeometry()) : smallestSize());
}

void MainWindow::setContent(QWidget* content)
{
    setCentralWidget(content);
}

void MainWindow::closeEvent(QCloseEvent* event)
{
    QMainWindow::closeEvent(event);
    if (event->isAccepted())
        emit closed();
}
