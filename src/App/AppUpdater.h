#pragma once

#include "Platform/UpdateFeedChecker.h"

#include <QObject>

// Owns the started update checker and mirrors whether a check may start now, for the menu item.
class AppUpdater : public QObject {
    Q_OBJECT

public:
    explicit AppUpdater(UpdateFeedChecker::Configuration configuration = UpdateFeedChecker::Configuration::build(),
                        QObject* parent = nullptr);

    // False until the checker's first value arrives through the event loop.
    bool canCheckForUpdates() const { return m_canCheckForUpdates; }
    void checkForUpdates();

    UpdateFeedChecker& checker() { return m_checker; }

signals:
    void canCheckForUpdatesChanged(bool canCheck);

private:
    void setCanCheckForUpdates(bool canCheck);

    UpdateFeedChecker m_checker;
    bool m_canCheckForUpdates = false;
};
