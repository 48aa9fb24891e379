/*
 * Adds a "Check for Updates…" action to the given menu. With no updater the action stays disabled;
 * otherwise its enabled state follows canCheckForUpdatesChanged, and triggering it starts a check.
 */
#include "Views/UpdaterCommands.h"

#include "App/AppUpdater.h"

#include <QAction>
#include <QMenu>

void UpdaterCommands::install(QMenu& helpMenu, AppUpdater* updater)
{
    QAction* check = helpMenu.addAction(QObject::tr("Check for Updates…"));
    check->setObjectName(QStringLiteral("checkForUpdatesAction"));
    check->setMenuRole(QAction::ApplicationSpecificRole);
    if (!updater) {
        check->setEnabled(false);
        return;
    }
    check->setEnabled(updater->canCheckForUpdates());
    QObject::connect(updater, &AppUpdater::canCheckForUpdatesChanged, check, &QAction::setEnabled);
    QObject::connect(check, &QAction::triggered, updater, &AppUpdater::checkForUpdates);
}
