#pragma once

#include "Models/Enumerations.h"

#include <QObject>
#include <QString>

// The application-wide notification centre: one signal per notification name, emitted on the main thread.
class AppNotifications : public QObject {
    Q_OBJECT

public:
    // The one instance, created on first use and owned by the main thread.
    static AppNotifications* instance();

    // Raw notification names, kept for logs and for anything that names a notification in text.
    static const QString& requestImportName();
    static const QString& focusSearchName();
    static const QString& requestWiFiSyncName();
    static const QString& requestContactSupportName();
    static const QString& morrowLarkContactsAccessDidChange();

signals:
    void requestImport();
    void focusSearch();
    void requestWiFiSync();
    void requestContactSupport();
    // Sent when the Contacts access state really changed (an answer to the question, or access found on coming
    // back), with the new state. Receivers refresh without asking, so an announcement never leads to another.
    void contactsAccessDidChange(MessagesContactAccessState state);
    // The application became the active one again (the user came back to it); tests emit it themselves.
    void applicationDidBecomeActive();

private:
    AppNotifications() = default;
};
