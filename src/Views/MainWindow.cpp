#include "Views/MainWindow.h"

#include "Views/Components/ViewStyle.h"
#include "Views/LaunchPlaceholderView.h"

#include <QCloseEvent>
#include <QScreen>
#include <QWindow>

#include <algorithm>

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

QRect MainWindow::fittedGeometry(const QRect& client, const QMargins& frame, const QRect& available)
{
    const QSize room = available.size().shrunkBy(frame);
    QRect window =
        QRect(client.topLeft(), client.size().boundedTo(room).expandedTo(smallestSize())).marginsAdded(frame);
    window.moveRight(std::min(window.right(), available.right()));
    window.moveBottom(std::min(window.bottom(), available.bottom()));
    // The top left corner goes last, so that a window wider or taller than the screen keeps its title bar there.
    window.moveLeft(std::max(window.left(), available.left()));
    window.moveTop(std::max(window.top(), available.top()));
    return window.marginsRemoved(frame);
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

void MainWindow::showEvent(QShowEvent* event)
{
    QMainWindow::showEvent(event);
    // The window manager puts its frame around the window only once the window is mapped, so the first size
    // cannot leave room for it; the window is fitted again when it first appears, with its frame known.
    if (!m_fittedOnScreen && windowHandle())
        windowHandle()->installEventFilter(this);
}

bool MainWindow::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == windowHandle() && event->type() == QEvent::Expose && windowHandle()->isExposed() &&
        !m_fittedOnScreen) {
        m_fittedOnScreen = true;
        windowHandle()->removeEventFilter(this);
        QMetaObject::invokeMethod(this, &MainWindow::fitOnScreen, Qt::QueuedConnection);
    }
    return QMainWindow::eventFilter(watched, event);
}

void MainWindow::fitOnScreen()
{
    const QScreen* screen = this->screen();
    if (!screen || !windowHandle())
        return;
    const QRect fitted = fittedGeometry(geometry(), windowHandle()->frameMargins(), screen->availableGeometry());
    if (fitted != geometry())
        setGeometry(fitted);
}

void MainWindow::closeEvent(QCloseEvent* event)
{
    QMainWindow::closeEvent(event);
    if (event->isAccepted())
        emit closed();
}
