/*
 * Checks that AppUpdater's canCheckForUpdates flag follows its UpdateFeedChecker only after the
 * value has crossed the event loop, so the updater can lag the checker in both directions. A local
 * listener that never answers keeps a started check pending long enough to see the flag off, and a
 * feed address that is not https keeps the flag off for good.
 */
#include "App/AppUpdater.h"
#include "support/TestSupport.h"

#include <QSignalSpy>
#include <QTcpServer>

#include <gtest/gtest.h>

namespace {

// Port 1 is only a placeholder; a check that is actually started uses the silent listener's port.
UpdateFeedChecker::Configuration usableConfiguration(quint16 port = 1)
{
    UpdateFeedChecker::Configuration configuration;
    configuration.feedAddress = QStringLiteral("https://127.0.0.1:%1/feed.xml").arg(port);
    configuration.currentVersion = QStringLiteral("1.0");
    return configuration;
}

TEST(AppUpdaterTest, TheFlagIsOffAtFirstAndFollowsTheCheckerThroughTheEventLoop)
{
    // A listener that never answers holds the check open.
    QTcpServer silent;
    ASSERT_TRUE(silent.listen(QHostAddress::LocalHost));
    AppUpdater updater(usableConfiguration(silent.serverPort()));
    QSignalSpy flag(&updater, &AppUpdater::canCheckForUpdatesChanged);
    EXPECT_TRUE(updater.checker().canCheckForUpdates());
    // The checker is ready at once, but the updater still reports false until the queued change
    // arrives.
    EXPECT_FALSE(updater.canCheckForUpdates());
    ASSERT_TRUE(flag.wait(TestSupport::hangGuardMilliseconds));
    EXPECT_TRUE(updater.canCheckForUpdates());

    // A started check turns it off again, once the value has travelled.
    updater.checkForUpdates();
    // The checker's change has not travelled yet, so the updater still reports true right after
    // starting a check.
    EXPECT_TRUE(updater.canCheckForUpdates());
    ASSERT_TRUE(flag.wait(TestSupport::hangGuardMilliseconds));
    EXPECT_FALSE(updater.canCheckForUpdates());
    updater.checker().cancel();
    ASSERT_TRUE(flag.wait(TestSupport::hangGuardMilliseconds));
    EXPECT_TRUE(updater.canCheckForUpdates());
}

TEST(AppUpdaterTest, AnUnusableFeedKeepsTheFlagOff)
{
    UpdateFeedChecker::Configuration configuration = usableConfiguration();
    // Plain http makes the feed unusable, and no change signal arrives within 200 ms.
    configuration.feedAddress = QStringLiteral("http://127.0.0.1:1/feed.xml");
    AppUpdater updater(configuration);
    QSignalSpy flag(&updater, &AppUpdater::canCheckForUpdatesChanged);
    EXPECT_FALSE(flag.wait(200));
    EXPECT_FALSE(updater.canCheckForUpdates());
}

} // namespace
