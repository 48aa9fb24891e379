#include "Views/UpdateCheckWindow.h"
#include "support/LocalHttpsServer.h"
#include "support/TestSupport.h"

#include <QDesktopServices>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

namespace {

using Outcome = UpdateFeedChecker::Outcome;
using Face = UpdateCheckWindow::Face;

// Catches what the window hands to the desktop instead of opening a browser.
class UrlCatcher : public QObject {
    Q_OBJECT

public:
    UrlCatcher() { QDesktopServices::setUrlHandler(QStringLiteral("https"), this, "open"); }
    ~UrlCatcher() override { QDesktopServices::unsetUrlHandler(QStringLiteral("https")); }

    QList<QUrl> opened;

public slots:
    void open(const QUrl& url) { opened.append(url); }
};

UpdateFeedChecker::Configuration configuration(const QString& address, const QSslConfiguration& tls = {})
{
    UpdateFeedChecker::Configuration result;
    result.feedAddress = address;
    result.currentVersion = QStringLiteral("1.9");
    if (!tls.isNull())
        result.tls = tls;
    return result;
}

QString text(const UpdateCheckWindow& window, const char* name)
{
    const auto* label = window.findChild<QLabel*>(QString::fromLatin1(name));
    return label && label->isVisibleTo(&window) ? label->text() : QString();
}

// The names of the buttons on show, in layout order.
QStringList buttons(const UpdateCheckWindow& window)
{
    QStringList shown;
    for (const char* name : {"updateCheckCancel", "updateCheckClose", "updateCheckViewReleasePage"}) {
        const auto* button = window.findChild<QPushButton*>(QString::fromLatin1(name));
        if (button && button->isVisibleTo(&window))
            shown << button->text();
    }
    return shown;
}

TEST(UpdateCheckWindowTest, EachFaceHasItsTexts)
{
    const struct {
        Outcome outcome;
        const char* headline;
        const char* detail;
        QStringList buttons;
    } cases[] = {
        {Outcome::updateAvailable(QStringLiteral("1.10"), QUrl(QStringLiteral("https://example.org/1.10"))),
         "A new version of Morrowlark is available.",
         "Morrowlark 1.10 is available. You have 1.9.",
         {QStringLiteral("Close"), QStringLiteral("View Release Page")}},
        {Outcome::upToDate(),
         "You’re up to date.",
         "Morrowlark 1.9 is the newest version available.",
         {QStringLiteral("Close")}},
        {Outcome::failed(UpdateFeedChecker::Failure::transport),
         "Couldn’t check for updates.",
         "Check your internet connection and try again.",
         {QStringLiteral("Close")}},
        {Outcome::failed(UpdateFeedChecker::Failure::malformed),
         "Couldn’t check for updates.",
         "The update information couldn’t be read.",
         {QStringLiteral("Close")}},
    };
    UpdateFeedChecker checker(configuration(QString()));
    UpdateCheckWindow window(checker);
    EXPECT_FALSE(window.isModal());
    window.setChecking();
    EXPECT_EQ(text(window, "updateCheckHeadline"), QStringLiteral("Checking for updates…"));
    EXPECT_TRUE(window.findChild<QProgressBar*>(QStringLiteral("updateCheckProgress"))->isVisibleTo(&window));
    EXPECT_EQ(buttons(window), QStringList{QStringLiteral("Cancel")});
    for (const auto& entry : cases) {
        SCOPED_TRACE(entry.detail);
        window.setOutcome(entry.outcome);
        EXPECT_EQ(text(window, "updateCheckHeadline"), QString::fromUtf8(entry.headline));
        EXPECT_EQ(text(window, "updateCheckDetail"), QString::fromUtf8(entry.detail));
        EXPECT_EQ(buttons(window), entry.buttons);
        EXPECT_FALSE(window.findChild<QProgressBar*>(QStringLiteral("updateCheckProgress"))->isVisibleTo(&window));
        EXPECT_EQ(window.findChild<QLabel*>(QStringLiteral("updateCheckDetail"))->textFormat(), Qt::PlainText);
    }
}

TEST(UpdateCheckWindowTest, ViewReleasePageOpensTheFeedsLinkAndCloses)
{
    UrlCatcher catcher;
    UpdateFeedChecker checker(configuration(QString()));
    UpdateCheckWindow window(checker);
    window.setOutcome(Outcome::updateAvailable(QStringLiteral("2.0"), QUrl(QStringLiteral("https://example.org/r/2"))));
    window.show();
    QTest::mouseClick(window.findChild<QPushButton*>(QStringLiteral("updateCheckViewReleasePage")), Qt::LeftButton);
    EXPECT_EQ(catcher.opened, QList<QUrl>{QUrl(QStringLiteral("https://example.org/r/2"))});
    EXPECT_FALSE(window.isVisible());
}

class UpdateCheckWindowServerTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        s_server = std::make_unique<LocalHttpsServer>();
        s_server->addFile(QStringLiteral("feed.xml"),
                          "<rss version=\"2.0\" xmlns:ml=\"urn:morrowlark:appcast\"><channel><item>"
                          "<ml:version>1.10</ml:version><link>https://example.org/1.10</link></item></channel></rss>");
    }
    static void TearDownTestSuite() { s_server.reset(); }
    void SetUp() override { ASSERT_EQ(s_server->startFailure(), QString()); }

    static inline std::unique_ptr<LocalHttpsServer> s_server;
};

TEST_F(UpdateCheckWindowServerTest, ACheckBringsUpTheWindowAndItsOutcome)
{
    UpdateFeedChecker checker(
        configuration(s_server->address(QStringLiteral("/file/feed.xml")), s_server->sslConfiguration()));
    checker.start();
    UpdateCheckWindow window(checker);
    EXPECT_FALSE(window.isVisible());
    checker.checkForUpdates();
    EXPECT_TRUE(window.isVisible());
    EXPECT_EQ(window.face(), Face::checking);
    ASSERT_TRUE(TestSupport::waitUntil([&window] { return window.face() != Face::checking; }));
    EXPECT_EQ(text(window, "updateCheckDetail"), QStringLiteral("Morrowlark 1.10 is available. You have 1.9."));

    // A second check comes up in the same window.
    window.close();
    checker.checkForUpdates();
    EXPECT_TRUE(window.isVisible());
    EXPECT_EQ(window.face(), Face::checking);
    ASSERT_TRUE(TestSupport::waitUntil([&window] { return window.face() != Face::checking; }));
}

TEST_F(UpdateCheckWindowServerTest, CancelEndsTheCheckSilently)
{
    UpdateFeedChecker checker(configuration(s_server->address(QStringLiteral("/hang")), s_server->sslConfiguration()));
    checker.start();
    UpdateCheckWindow window(checker);
    QSignalSpy finished(&checker, &UpdateFeedChecker::checkFinished);
    for (const bool byEscape : {false, true}) {
        SCOPED_TRACE(byEscape ? "Escape" : "Cancel");
        checker.checkForUpdates();
        ASSERT_TRUE(window.isVisible());
        EXPECT_FALSE(checker.canCheckForUpdates());
        if (byEscape)
            QTest::keyClick(&window, Qt::Key_Escape);
        else
            QTest::mouseClick(window.findChild<QPushButton*>(QStringLiteral("updateCheckCancel")), Qt::LeftButton);
        EXPECT_FALSE(window.isVisible());
        EXPECT_TRUE(checker.canCheckForUpdates());
    }
    QTest::qWait(100);
    EXPECT_TRUE(finished.isEmpty());
}

} // namespace

#include "UpdateCheckWindowTest.moc"
