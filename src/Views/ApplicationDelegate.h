#pragma once

#include "App/DelayScheduler.h"
#include "Platform/AppCacheFolder.h"

#include <QObject>
#include <QPointer>

#include <memory>

class QWidget;

// Keeps the main window on screen right after launch and empties the application's cache folder at launch and
// at quit. No window state is ever saved, so there is none to clear.
class ApplicationDelegate : public QObject {
    Q_OBJECT

public:
    static constexpr std::chrono::milliseconds firstRetry{250};
    static constexpr std::chrono::milliseconds secondRetry{750};

    ApplicationDelegate(QWidget* mainWindow, std::shared_ptr<DelayScheduler> scheduler,
                        AppCacheFolder cacheFolder = AppCacheFolder(), QObject* parent = nullptr);

    // Before the first window shows: the cache wipe, and the same again when the application is about to quit.
    void applicationWillFinishLaunching();
    // After the main window was shown: the window check now and twice more shortly after.
    void applicationDidFinishLaunching();
    void applicationWillTerminate();
    // Another launch on this library: a visible window comes forward, or the modal window on top when one is up;
    // without one, the launch's checks run again.
    void applicationShouldHandleReopen();

    // Brings the first visible, not minimised window forward, or shows the main window again when there is
    // none. Each of the three checks runs whatever the others found.
    void openMainWindowIfNeededWithRetries();
    void openMainWindowIfNeeded();

private:
    static QWidget* firstVisibleWindow();
    // The window comes forward with the keyboard, unless a modal window is up: then that one does, over its own.
    static void bringForward(QWidget* window);

    QPointer<QWidget> m_mainWindow;
    std::shared_ptr<DelayScheduler> m_scheduler;
    AppCacheFolder m_cacheFolder;
};
