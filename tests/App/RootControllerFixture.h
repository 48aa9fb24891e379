#pragma once

#include "App/RootController.h"
#include "Platform/AppNotifications.h"
#include "ViewModelFixture.h"
#include "support/FakeDeviceAuthenticator.h"

#include <QSemaphore>
#include <memory>

// The root controller over the four-conversation library, launched and locked, with a scripted prompt.
class RootControllerFixture : public ViewModelFixture {
protected:
    void SetUp() override;
    void TearDown() override;

    // Unlocks from the welcome screen and waits until the library shows.
    void unlockToLibrary();
    // Puts a job that waits on a latch at the head of the store's queue, so that what follows stays pending.
    void holdStore();
    // Opens the latch and waits until the store and every continuation have run out.
    void releaseStore();
    void drainStore();
    // What a locked window shows: no list, no selection, no banner, not the library.
    void expectLocked();

    FakeDeviceAuthenticator m_authenticator;
    std::unique_ptr<RootController> m_controller;
    std::shared_ptr<QSemaphore> m_latch;
};
