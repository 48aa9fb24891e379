#include "App/AppUpdater.h"

AppUpdater::AppUpdater(UpdateFeedChecker::Configuration configuration, QObject* parent)
    : QObject(parent), m_checker(std::move(configuration))
{
    connect(&m_checker, &UpdateFeedChecker::canCheckForUpdatesChanged, this, &AppUpdater::setCanCheckForUpdates,
            Qt::QueuedConnection);
    // The value that start() publishes arrives through the event loop like every later one.
    m_checker.start();
}

void AppUpdater::checkForUpdates()
{
    m_checker.checkForUpdates();
}

void AppUpdater::setCanCheckForUpdates(bool canCheck)
{
    if (canCheck == m_canCheckForUpdates)
        return;
    m_canCheckForUpdates = canCheck;
    emit canCheckForUpdatesChanged(canCheck);
}
