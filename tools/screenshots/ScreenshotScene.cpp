/*
 * Keeps the registry of screenshot scenes and the context each scene builds against. Scene files
 * register during static initialisation into a function-local vector, and screenshotScenes hands
 * back a copy sorted by name. ScreenshotContext creates the store, settings, scheduler and view
 * model lazily on first request, and the view model shares the first three. settle and waitUntil
 * pump the event loop so that asynchronous results arrive before a picture is taken.
 */
#include "ScreenshotScene.h"

#include "App/AppSettings.h"
#include "App/AppViewModel.h"
#include "App/TimerDelayScheduler.h"
#include "Database/ArchiveStore.h"
#include "Views/MainWindow.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QMenuBar>
#include <QSettings>
#include <algorithm>

namespace {

std::vector<ScreenshotScene>& registry()
{
    // A function-local static is built on first call, so a scene file's static initialiser can
    // register whichever translation unit initialises first.
    static std::vector<ScreenshotScene> scenes;
    return scenes;
}

} // namespace

bool registerScreenshotScene(const QString& name, ScreenshotSceneBuilder builder)
{
    registry().push_back(ScreenshotScene{name, std::move(builder)});
    return true;
}

std::vector<ScreenshotScene> screenshotScenes()
{
    // Sorts a copy; the registry stays in registration order.
    std::vector<ScreenshotScene> scenes = registry();
    std::sort(scenes.begin(), scenes.end(),
              [](const ScreenshotScene& left, const ScreenshotScene& right) { return left.name < right.name; });
    return scenes;
}

ScreenshotContext::ScreenshotContext(QString libraryPath) : m_libraryPath(std::move(libraryPath))
{
    // Every scene starts from a new user's settings (names on, Contacts undecided); a scene that needs another
    // state gets there the way a user would.
    QSettings().clear();
}

QSize ScreenshotContext::minimumSize() const
{
    return MainWindow::smallestSize();
}

QSize ScreenshotContext::rootViewSize(const QSize& windowSize) const
{
    QMenuBar bar;
    bar.addMenu(QStringLiteral("File"));
    // A throwaway menu bar with one menu measures the bar's height, which is taken off the window
    // height only.
    return windowSize - QSize(0, bar.sizeHint().height());
}

ScreenshotContext::~ScreenshotContext()
{
    // The view model's pending continuations must see it go before the store they wait on.
    m_viewModel.reset();
    // A short pump lets work queued by the view model's destruction run while the store is still
    // held.
    settle(20);
}

std::shared_ptr<ArchiveStore> ScreenshotContext::store()
{
    if (!m_store)
        m_store = std::make_shared<ArchiveStore>(m_libraryPath);
    return m_store;
}

std::shared_ptr<AppSettings> ScreenshotContext::settings()
{
    if (!m_settings)
        m_settings = std::make_shared<AppSettings>();
    return m_settings;
}

std::shared_ptr<DelayScheduler> ScreenshotContext::scheduler()
{
    if (!m_scheduler)
        m_scheduler = std::make_shared<TimerDelayScheduler>();
    return m_scheduler;
}

AppViewModel& ScreenshotContext::viewModel()
{
    if (!m_viewModel) {
        m_viewModel = std::make_unique<AppViewModel>(store(), scheduler(), settings());
        QFuture<void> bootstrap = m_viewModel->bootstrap();
        // Bootstrap must finish before the refresh starts; a timed-out wait still goes on to the
        // refresh.
        waitUntil([&] { return bootstrap.isFinished(); });
        QFuture<void> refresh = m_viewModel->refreshLibrary(false);
        waitUntil([&] { return refresh.isFinished(); });
        settle(50);
    }
    return *m_viewModel;
}

void ScreenshotContext::settle(int milliseconds)
{
    QElapsedTimer timer;
    timer.start();
    // Runs for the full time even when nothing is queued.
    while (timer.elapsed() < milliseconds)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}

bool ScreenshotContext::waitUntil(const std::function<bool()>& condition, int timeoutMilliseconds)
{
    QElapsedTimer timer;
    timer.start();
    while (!condition()) {
        // The condition is tested before the timeout, so one that already holds returns true even
        // with a zero timeout.
        if (timer.elapsed() > timeoutMilliseconds)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return true;
}
