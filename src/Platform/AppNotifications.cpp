/*
 * Provides the process-wide notification object and the text names of its notifications.
 * instance() builds the object once, in a function-local static, and moves it to the application's
 * thread. Under a GUI application it also turns a change to the active state into
 * applicationDidBecomeActive. Each name getter returns a reference to a static string, valid for
 * the life of the program.
 */
#include "Platform/AppNotifications.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QThread>

AppNotifications* AppNotifications::instance()
{
    // The lambda runs only once, so an instance first requested before the application object
    // exists is never moved or connected afterwards.
    static AppNotifications* const shared = [] {
        auto* created = new AppNotifications;
        // Receivers connect from anywhere, but the centre itself belongs to the main thread.
        if (QCoreApplication* app = QCoreApplication::instance(); app && created->thread() != app->thread())
            created->moveToThread(app->thread());
        if (auto* gui = qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
            QObject::connect(gui, &QGuiApplication::applicationStateChanged, created,
                             [created](Qt::ApplicationState state) {
                                 // Only the change to active is forwarded; going inactive or
                                 // hidden emits nothing.
                                 if (state == Qt::ApplicationActive)
                                     emit created->applicationDidBecomeActive();
                             });
        }
        return created;
    }();
    return shared;
}

const QString& AppNotifications::requestImportName()
{
    static const QString name = QStringLiteral("com.morrowlark.app.requestImport");
    return name;
}

const QString& AppNotifications::focusSearchName()
{
    static const QString name = QStringLiteral("com.morrowlark.app.focusSearch");
    return name;
}

const QString& AppNotifications::requestWiFiSyncName()
{
    static const QString name = QStringLiteral("com.morrowlark.app.requestWiFiSync");
    return name;
}

const QString& AppNotifications::requestContactSupportName()
{
    static const QString name = QStringLiteral("com.morrowlark.app.requestContactSupport");
    return name;
}

const QString& AppNotifications::morrowLarkContactsAccessDidChange()
{
    static const QString name = QStringLiteral("com.morrowlark.app.contactsAccessDidChange");
    return name;
}
