#pragma once

#include <QObject>

class QMenu;

// The Help menu's support item; it only asks the root view, through a notification, to show the form.
class ContactSupportCommands {
public:
    static void install(QMenu& helpMenu);
};
