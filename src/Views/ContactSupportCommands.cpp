#include "Views/ContactSupportCommands.h"

#include "Platform/AppNotifications.h"

#include <QAction>
#include <QMenu>

void ContactSupportCommands::install(QMenu& helpMenu)
{
    QAction* support = helpMenu.addAction(QObject::tr("Contact Support…"));
    support->setObjectName(QStringLiteral("contactSupportAction"));
    QObject::connect(support, &QAction::triggered, AppNotifications::instance(),
                     &AppNotifications::requestContactSupport);
}
