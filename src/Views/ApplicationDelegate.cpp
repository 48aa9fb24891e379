#include "Views/ApplicationDelegate.h"

#include <QApplication>
#include <QWidget>

ApplicationDelegate::ApplicationDelegate(QWidget* mainWindow, std::shared_ptr<DelayScheduler> scheduler,
                                         AppCacheFolder cacheFolder, QObject* parent)
    : QObject(parent), m_mainWindow(mainWindow), m_scheduler(std::move(scheduler)),
      m_cacheFolder(std::move(cacheFolder))
{
}

void ApplicationDelegate::applicationWillFinishLaunching()
{
    m_cacheFolder.clear();
    connect(qApp, &QCoreApplication::aboutToQuit, this, &ApplicationDelegate::applicationWillTerminate,
            Qt::UniqueConnection);
}

void ApplicationDelegate::applicationDidFinishLaunching()
{
    openMainWindowIfNeededWithRetries();
}

void ApplicationDelegate::applicationWillTerminate()
{
    m_cacheFolder.clear();
}

void ApplicationDelegate::openMainWindowIfNeededWithRetries()
{
    openMainWindowIfNeeded();
    QPointer<ApplicationDelegate> guard(this);
    for (const std::chrono::milliseconds delay : {firstRetry, secondRetry}) {
        m_scheduler->start(delay, [guard] {
            if (guard)
                guard->openMainWindowIfNeeded();
        });
    }
}

void ApplicationDelegate::applicationShouldHandleReopen()
{
    if (firstVisibleWindow())
        openMainWindowIfNeeded();
    else
        openMainWindowIfNeededWithRetries();
}

QWidget* ApplicationDelegate::firstVisibleWindow()
{
    const QWidgetList windows = QApplication::topLevelWidgets();
    for (QWidget* window : windows) {
        const Qt::WindowType type = window->windowType();
        if (type == Qt::Popup || type == Qt::ToolTip || type == Qt::SplashScreen)
            continue;
        if (window->isVisible() && !window->isMinimized())
            return window;
    }
    return nullptr;
}

void ApplicationDelegate::bringForward(QWidget* window)
{
    QWidget* modal = QApplication::activeModalWidget();
    if (!modal) {
        window->raise();
        window->activateWindow();
        return;
    }
    // The keys typed into a window that a modal one blocks go nowhere, so the modal window on top takes the
    // activation, after the windows it stands on have come forward beneath it in their order.
    QWidgetList chain;
    for (QWidget* link = modal; link; link = link->parentWidget() ? link->parentWidget()->window() : nullptr)
        chain.prepend(link);
    for (QWidget* link : std::as_const(chain))
        link->raise();
    modal->activateWindow();
}

void ApplicationDelegate::openMainWindowIfNeeded()
{
    if (QWidget* window = firstVisibleWindow()) {
        bringForward(window);
        return;
    }
    if (!m_mainWindow)
        return;
    // Closing the main window ends the application, so a window that is missing here is hidden or minimised.
    m_mainWindow->showNormal();
    bringForward(m_mainWindow);
}
