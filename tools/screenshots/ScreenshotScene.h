#pragma once

#include <QSize>
#include <QString>
#include <QWidget>
#include <functional>
#include <memory>

class AppSettings;
class AppViewModel;
class ArchiveStore;
class DelayScheduler;

// What a scene gets to build its widget: the sample library, a view model over it and ways to let the
// event loop run until asynchronous work has landed.
class ScreenshotContext {
public:
    explicit ScreenshotContext(QString libraryPath);
    ~ScreenshotContext();

    ScreenshotContext(const ScreenshotContext&) = delete;
    ScreenshotContext& operator=(const ScreenshotContext&) = delete;

    QString libraryPath() const { return m_libraryPath; }
    std::shared_ptr<ArchiveStore> store();
    std::shared_ptr<AppSettings> settings();
    std::shared_ptr<DelayScheduler> scheduler();
    // Created on first use, bootstrapped and refreshed with nothing selected.
    AppViewModel& viewModel();

    // Lets the event loop run for the given time so that queued work and delayed layouts land.
    void settle(int milliseconds = 200);
    // Runs the event loop until the condition holds; false after the timeout, which only ends a hang: on a busy
    // machine a scene waits as long as its data takes, so that its picture shows what it names.
    bool waitUntil(const std::function<bool()>& condition, int timeoutMilliseconds = 60'000);
    QSize defaultSize() const { return {1180, 760}; }
    // The smallest main window; scenes of pages and sheets at this size show what a small screen gets.
    QSize minimumSize() const;
    // What the root view of a main window of the given size has below the menu bar.
    QSize rootViewSize(const QSize& windowSize) const;

private:
    QString m_libraryPath;
    std::shared_ptr<ArchiveStore> m_store;
    std::shared_ptr<AppSettings> m_settings;
    std::shared_ptr<DelayScheduler> m_scheduler;
    std::unique_ptr<AppViewModel> m_viewModel;
};

using ScreenshotSceneBuilder = std::function<std::unique_ptr<QWidget>(ScreenshotContext&)>;

// Registers a named scene; scene files call it from a static initialiser. Returns true for that use.
bool registerScreenshotScene(const QString& name, ScreenshotSceneBuilder builder);

struct ScreenshotScene {
    QString name;
    ScreenshotSceneBuilder build;
};

// Every registered scene, ordered by name.
std::vector<ScreenshotScene> screenshotScenes();
