/*
 * Adds the Help menu's Contact Support item and connects its trigger to the application-wide
 * notification object's request for the form.
 */
#include "Views/ContactSupportCommands.h"

#include "Platform/AppNotifications.h"

#include <QAction>
#include <QMenu>

QAction* ContactSupportCommands::install(QMenu& helpMenu)
{
    QAction* support = helpMenu.addAction(QObject::tr("Contact Support…"));
    support->setObjectName(QStringLiteral("contactSupportAction"));
    QObject::connect(support, &QAction::triggered, AppNotifications::instance(),
                     &AppNotifications::requestContactSupport);
    return support;
}
