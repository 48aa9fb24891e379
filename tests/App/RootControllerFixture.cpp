/*
 * Gives each test a RootController built over ViewModelFixture's model, a fake authenticator and a
 * fake clock, already past its launch task. Helpers unlock the controller to the library, block
 * the store's work thread with a semaphore and later release it, and drain queued store work.
 * Another helper checks that a locked session exposes no library data or main screen.
 */
#include "RootControllerFixture.h"

#include "Database/ArchiveStoreCore.h"

using namespace std::chrono_literals;

void RootControllerFixture::SetUp()
{
    ViewModelFixture::SetUp();
    m_controller = std::make_unique<RootController>(*m_model, m_authenticator, *m_clock);
    m_controller->runLaunchTask();
    m_clock->advance(1s);
}

void RootControllerFixture::TearDown()
{
    // The latch is released first so that a store job still blocked from holdStore can finish
    // before the controller and the base fixture are torn down.
    if (m_latch)
        m_latch->release();
    m_latch.reset();
    m_controller.reset();
    ViewModelFixture::TearDown();
}

void RootControllerFixture::unlockToLibrary()
{
    m_authenticator.queueAnswer(LocalDeviceAuthenticationResult::authenticated());
    // This call consumes the queued authenticated answer and must end on the main screen with the
    // model's threads loaded.
    QFuture<bool> shown = m_controller->continueWithoutImporting();
    ASSERT_TRUE(AppTestSupport::waitFor(shown));
    ASSERT_TRUE(shown.result());
    ASSERT_EQ(m_controller->screen(), RootScreen::main);
    ASSERT_FALSE(m_model->threads().isEmpty());
}

void RootControllerFixture::holdStore()
{
    // The semaphore starts with zero permits, so the queued job waits until releaseStore or
    // TearDown releases one. The job holds its own shared pointer, so the semaphore outlives the
    // reset of m_latch.
    auto latch = std::make_shared<QSemaphore>(0);
    m_latch = latch;
    m_store->run([latch](ArchiveStoreCore&) { latch->acquire(); });
}

void RootControllerFixture::releaseStore()
{
    if (m_latch)
        m_latch->release();
    m_latch.reset();
    drainStore();
}

void RootControllerFixture::drainStore()
{
    // A result can queue further store work (a refresh after an import), so wait a few rounds.
    for (int round = 0; round < 4; ++round)
        ASSERT_TRUE(AppTestSupport::waitFor(m_store->run([](ArchiveStoreCore&) {})));
}

void RootControllerFixture::expectLocked()
{
    EXPECT_FALSE(m_controller->isSessionUnlocked());
    EXPECT_FALSE(m_model->isSessionUnlocked());
    EXPECT_TRUE(m_model->threads().isEmpty());
    EXPECT_EQ(m_model->selectedThreadID(), std::nullopt);
    EXPECT_FALSE(m_model->selectedThread());
    EXPECT_TRUE(m_model->librarySearchResults().isEmpty());
    EXPECT_TRUE(m_model->threadSearchResults().isEmpty());
    EXPECT_EQ(m_model->activityStatusBanner(), std::nullopt);
    EXPECT_NE(m_controller->screen(), RootScreen::main);
    EXPECT_NE(m_controller->screen(), RootScreen::privacyTransition);
    EXPECT_FALSE(m_controller->isImportPanelVisible());
}
