#pragma once

#include "App/AppSettings.h"
#include "App/AppViewModel.h"
#include "App/DeviceAuthenticator.h"
#include "App/RootController.h"
#include "App/TimerDelayScheduler.h"
#include "Database/ArchiveStore.h"

#include <QTemporaryDir>
#include <QWidget>
#include <functional>
#include <memory>

#include <gtest/gtest.h>

// An authenticator that always lets the user in.
class AcceptingAuthenticator : public DeviceAuthenticator {
public:
    QFuture<LocalDeviceAuthenticationResult> authenticate(const QString& reason) override;
};

// A view model and a root controller over a real temporary library, names off, real timers.
class LibraryViewFixture : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Stores a conversation of the user with the people of the labels, one incoming message per text, a day apart.
    void store(const QString& id, const QString& title, const QList<QString>& labels, const QList<QString>& texts);
    void refresh();
    bool waitUntil(const std::function<bool()>& condition);
    // Runs the event loop for a while, at least one full turn however busy the machine.
    static void settle(int milliseconds = 50);

    template <typename T> T* find(QWidget& root, const char* name)
    {
        T* found = root.findChild<T*>(QString::fromLatin1(name));
        EXPECT_NE(found, nullptr) << name;
        return found;
    }

    QTemporaryDir m_folder;
    std::shared_ptr<AppSettings> m_settings;
    std::shared_ptr<ArchiveStore> m_store;
    std::shared_ptr<TimerDelayScheduler> m_scheduler;
    std::unique_ptr<AppViewModel> m_model;
    AcceptingAuthenticator m_authenticator;
    std::unique_ptr<RootController> m_root;
};
