#pragma once

#include <QObject>

class QAction;
class QMenu;

// The Help menu's support item; it only asks the root view, through a notification, to show the form.
class ContactSupportCommands {
public:
    // Returns the item, which the menu owns.
    static QAction* install(QMenu& helpMenu);
};
