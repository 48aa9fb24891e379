#pragma once

class AppUpdater;
class QMenu;

// "Check for Updates…": on while the updater would take a check. Linux has no application menu, so the item
// opens the Help menu. Without an updater the item stays off.
class UpdaterCommands {
public:
    static void install(QMenu& helpMenu, AppUpdater* updater);
};
