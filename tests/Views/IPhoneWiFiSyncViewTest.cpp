/*
 * Drives `IPhoneWiFiSyncView` through the states of a `MorrowlarkWiFiSyncServer` and checks the
 * panel, button label and texts each state shows. The fixture builds a server on localhost with a
 * ready-made host name and an exporter that returns no archives. The view gets that server, a
 * close callback that only counts calls, and a download code. By default the code's image is a
 * solid black square one QR symbol wide, so layout does not depend on a real encoder. Most tests
 * set states with `setStateForPreview` and read widgets immediately. The retry test waits for the
 * server to bind a real port.
 */
#include "Views/IPhoneWiFiSyncView.h"
#include "support/TestSupport.h"

#include <QFrame>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QStackedWidget>
#include <QTest>
#include <gtest/gtest.h>

namespace {

using State = MorrowlarkWiFiSyncServer::State;
using Kind = MorrowlarkWiFiSyncServer::State::Kind;

// Turns an event into the state built from it by `State::fromEvent`, so each case reads as the
// event that leads to it.
State of(const WiFiSyncEvent& event)
{
    return State::fromEvent(event);
}

class IPhoneWiFiSyncViewTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        MorrowlarkWiFiSyncServer::Options options;
        options.engine.address = QHostAddress::LocalHost;
        // The host name comes as an already finished future, so it is available immediately.
        options.hostName = [] { return QtFuture::makeReadyFuture(QStringLiteral("Test Mac")); };
        // The exporter ignores progress and cancellation and returns an empty `WiFiSyncArchives`,
        // so no real data is produced.
        server = std::make_unique<MorrowlarkWiFiSyncServer>(
            [](const WiFiSyncProgress&, const WiFiSyncCancellation&) { return WiFiSyncArchives(); }, options);
    }

    // A default `DownloadCode` has no `qrImage` function, and only then are the fake encoder and
    // link filled in. A code passed with its own function is used as is, even one that yields no
    // image.
    void makeView(IPhoneWiFiSyncView::DownloadCode code = {})
    {
        if (!code.qrImage) {
            code.qrImage = [](const QString&, int scale) {
                // 21 × scale pixels per side matches the smallest QR symbol size, so the waiting
                // panel is laid out as for a real code of that size.
                QImage image(21 * scale, 21 * scale, QImage::Format_RGB32);
                image.fill(Qt::black);
                return std::optional<QImage>(image);
            };
            code.link = QUrl(QStringLiteral("https://example.org/app"));
        }
        // The close callback only increments `closes`, which tests read to see how many times the
        // view asked to close.
        view = std::make_unique<IPhoneWiFiSyncView>(
            *server, [this] { ++closes; }, code);
        view->show();
    }

    // Reads the object name of the page shown by the first `QStackedWidget` in the view. Panels
    // are identified by these names throughout.
    QString currentPanel() const { return view->findChild<QStackedWidget*>()->currentWidget()->objectName(); }
    // Looks a child up by object name anywhere under the view. The result is null if no widget of
    // that type carries the name.
    template <typename T> T* child(const char* name) const { return view->findChild<T*>(QLatin1String(name)); }
    QString closeTitle() const { return child<QPushButton>("wifiSyncCloseButton")->text(); }

    std::unique_ptr<MorrowlarkWiFiSyncServer> server;
    std::unique_ptr<IPhoneWiFiSyncView> view;
    int closes = 0;
};

} // namespace

TEST_F(IPhoneWiFiSyncViewTest, EachStateShowsItsPanelAndTheButtonSaysCancelOnlyWhileASendIsUnderWay)
{
    makeView();
    struct Case {
        State state;
        const char* panel;
        const char* button;
    };
    // `State{}` and `waitingForPhone` share the waiting panel but differ in the button label, so
    // the label cannot be derived from the panel alone. Cancel appears only in the waiting,
    // pairing, preparing and sending states.
    const QList<Case> cases = {
        {State{}, "wifiSyncWaitingPanel", "Close"},
        {of(WiFiSyncEvent::waitingForPhone()), "wifiSyncWaitingPanel", "Cancel"},
        {of(WiFiSyncEvent::pairing(QStringLiteral("Ann"), QStringLiteral("0427"))), "wifiSyncPairingPanel", "Cancel"},
        {of(WiFiSyncEvent::preparing(2, 5)), "wifiSyncPreparingPanel", "Cancel"},
        {of(WiFiSyncEvent::sending(1, 3, QStringLiteral("Notes"))), "wifiSyncSendingPanel", "Cancel"},
        {of(WiFiSyncEvent::finished(3, 0)), "wifiSyncFinishedPanel", "Close"},
        {of(WiFiSyncEvent::failed(QStringLiteral("Too bad."))), "wifiSyncFailedPanel", "Close"},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.panel);
        // Each state is applied to the same view in turn, so this also checks that switching
        // between panels leaves nothing from the previous state behind.
        server->setStateForPreview(test.state);
        EXPECT_EQ(currentPanel(), QLatin1String(test.panel));
        EXPECT_EQ(closeTitle(), QLatin1String(test.button));
    }
    EXPECT_TRUE(child<QLabel>("wifiSyncQRCode"));
    // Width is fixed at exactly 480, while height only has a floor of 440, so the view may grow
    // taller but not wider.
    EXPECT_EQ(view->width(), 480);
    EXPECT_GE(view->height(), 440);
}

TEST_F(IPhoneWiFiSyncViewTest, TheWaitingPanelShowsItsDividerAndEveryLineAboveTheBottomBar)
{
    makeView();
    const auto* divider = child<QFrame>("wifiSyncWaitingDivider");
    ASSERT_TRUE(divider);
    EXPECT_EQ(divider->width(), 260);
    // The download code makes this the tallest panel; none of it may slip under the bottom bar.
    const int barTop = child<QFrame>("wifiSyncDivider")->mapTo(view.get(), QPoint(0, 0)).y();
    // `findChildren` is recursive, so nested widgets, the QR label included, are all checked.
    for (const QWidget* part : child<QWidget>("wifiSyncWaitingPanel")->findChildren<QWidget*>()) {
        // `QRect::bottom()` is top + height − 1, so the check compares each part's last pixel row
        // with the bar's first row.
        const QRect area(part->mapTo(view.get(), QPoint(0, 0)), part->size());
        EXPECT_LE(area.bottom(), barTop) << part->metaObject()->className();
        EXPECT_GE(area.top(), 0);
    }
}

TEST_F(IPhoneWiFiSyncViewTest, ProgressNeverDividesByZeroAndCountsReadAsWritten)
{
    makeView();
    // With a total of 0 the view shows the spinner and hides the counted bar and the count label,
    // so no ratio over zero is ever taken.
    server->setStateForPreview(of(WiFiSyncEvent::preparing(0, 0)));
    EXPECT_TRUE(child<QProgressBar>("wifiSyncPreparingSpinner")->isVisible());
    EXPECT_FALSE(child<QProgressBar>("wifiSyncPreparingBar")->isVisible());
    EXPECT_FALSE(child<QLabel>("wifiSyncPreparingCount")->isVisible());

    server->setStateForPreview(of(WiFiSyncEvent::preparing(2, 5)));
    const auto* preparing = child<QProgressBar>("wifiSyncPreparingBar");
    EXPECT_TRUE(preparing->isVisible());
    // Computing the percentage from value and maximum leaves the bar's range free. 2 of 5 must
    // give 40 whether the range is 5 (2/5) or 1000 (400/1000).
    EXPECT_EQ(preparing->value() * 100 / preparing->maximum(), 40);
    EXPECT_EQ(child<QLabel>("wifiSyncPreparingCount")->text(), QStringLiteral("Preparing 2 of 5…"));

    const auto* sending = child<QProgressBar>("wifiSyncSendingBar");
    server->setStateForPreview(of(WiFiSyncEvent::sending(1, 1, QStringLiteral("A"))));
    // 1 of 1 must fill the bar completely.
    EXPECT_EQ(sending->value(), sending->maximum());
    EXPECT_EQ(child<QLabel>("wifiSyncSendingLine")->text(), QStringLiteral("Sending 1 of 1 — A…"));
    // A zero total still gives the sending bar a maximum of 1, not 0.
    server->setStateForPreview(of(WiFiSyncEvent::sending(0, 0, QStringLiteral("A"))));
    EXPECT_EQ(sending->maximum(), 1);

    // Eight repeats make a title far wider than the label. The line must wrap once and then end in
    // an ellipsis, while the count prefix stays intact.
    const QString longTitle = QStringLiteral("A very long conversation title ").repeated(8);
    server->setStateForPreview(of(WiFiSyncEvent::sending(2, 9, longTitle)));
    const QString line = child<QLabel>("wifiSyncSendingLine")->text();
    // Exactly one newline holds the text to two lines.
    EXPECT_EQ(line.count(QLatin1Char('\n')), 1) << line.toStdString();
    EXPECT_TRUE(line.endsWith(QStringLiteral("…")));
    EXPECT_TRUE(line.startsWith(QStringLiteral("Sending 2 of 9 — A very long")));
}

TEST_F(IPhoneWiFiSyncViewTest, FinishedTitlesAndSkippedCounts)
{
    makeView();
    struct Case {
        int count;
        int skipped;
        QString title;
        QString skippedLine;
    };
    const QList<Case> cases = {
        {1, 0, QStringLiteral("Sent 1 conversation to your iPhone. 🎉"), QString()},
        {0, 0, QStringLiteral("Sent 0 conversations to your iPhone. 🎉"), QString()},
        {3, 1, QStringLiteral("Sent 3 conversations to your iPhone. 🎉"),
         QStringLiteral("1 conversation couldn't be prepared and wasn't sent.")},
        {2, 4, QStringLiteral("Sent 2 conversations to your iPhone. 🎉"),
         QStringLiteral("4 conversations couldn't be prepared and weren't sent.")},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.title.toStdString());
        server->setStateForPreview(of(WiFiSyncEvent::finished(test.count, test.skipped)));
        EXPECT_EQ(child<QLabel>("wifiSyncFinishedTitle")->text(), test.title);
        const QLabel* skipped = child<QLabel>("wifiSyncSkippedLine");
        // `isVisible` is meaningful here only because `makeView` showed the view; in a hidden
        // window every child reports false. The skipped line must be hidden exactly when no text
        // is expected.
        EXPECT_EQ(skipped->isVisible(), !test.skippedLine.isEmpty());
        if (!test.skippedLine.isEmpty()) {
            EXPECT_EQ(skipped->text(), test.skippedLine);
        }
    }
}

TEST_F(IPhoneWiFiSyncViewTest, DeviceNamesAndFailuresAreShownAsPlainTextAndALongNameIsElided)
{
    makeView();
    // Markup in a device name must come through as literal characters under `PlainText`, wrapped
    // in curly quotes.
    server->setStateForPreview(of(WiFiSyncEvent::pairing(QStringLiteral("<b>Ann</b>"), QStringLiteral("0427"))));
    const QLabel* title = child<QLabel>("wifiSyncDeviceTitle");
    EXPECT_EQ(title->textFormat(), Qt::PlainText);
    EXPECT_EQ(title->text(), QStringLiteral("“<b>Ann</b>” wants to connect"));
    // The pairing code is shown through `spacedOut`, one space between characters.
    EXPECT_EQ(child<QLabel>("wifiSyncCode")->text(), QStringLiteral("0 4 2 7"));

    server->setStateForPreview(
        of(WiFiSyncEvent::pairing(QStringLiteral("Phone").repeated(60), QStringLiteral("1234"))));
    EXPECT_TRUE(title->text().contains(QStringLiteral("…” wants to connect")));
    EXPECT_LE(title->fontMetrics().horizontalAdvance(title->text()), 400);

    // An entity like `&amp;` must stay as typed, which only plain text guarantees.
    server->setStateForPreview(of(WiFiSyncEvent::failed(QStringLiteral("<i>No</i> &amp;"))));
    EXPECT_EQ(child<QLabel>("wifiSyncFailureMessage")->textFormat(), Qt::PlainText);
    EXPECT_EQ(child<QLabel>("wifiSyncFailureMessage")->text(), QStringLiteral("<i>No</i> &amp;"));
}

TEST_F(IPhoneWiFiSyncViewTest, WithoutAQRImageTheCodeIsLeftOutAndTheTextsStay)
{
    // Brace-initialises `DownloadCode` as its image function and link. Because the function is
    // set, `makeView` keeps this one, which returns no image.
    makeView(
        {[](const QString&, int) { return std::optional<QImage>(); }, QUrl(QStringLiteral("https://example.org"))});
    // Without an image the QR label is not created at all, rather than left empty.
    EXPECT_EQ(child<QLabel>("wifiSyncQRCode"), nullptr);
    bool hint = false;
    // The hint is found by scanning every label's text, since the test does not look it up by
    // object name.
    for (const QLabel* label : view->findChildren<QLabel*>())
        hint = hint || label->text() == QStringLiteral("Point the iPhone's camera here to download it.");
    EXPECT_TRUE(hint);
}

TEST_F(IPhoneWiFiSyncViewTest, EscapeClosesInEveryStateAndReturnTriesAgainAfterAFailure)
{
    makeView();
    server->setStateForPreview(of(WiFiSyncEvent::sending(1, 1, QStringLiteral("A"))));
    // Escape closes while a send is running, the same as Cancel.
    QTest::keyClick(view.get(), Qt::Key_Escape);
    server->setStateForPreview(of(WiFiSyncEvent::failed(QStringLiteral("Lost."))));
    QTest::keyClick(view.get(), Qt::Key_Escape);
    // One close per Escape press, in both the sending and the failed state.
    EXPECT_EQ(closes, 2);

    // In the failed state Return acts as Try Again. The server goes back to `waitingForPhone` and
    // runs, the waiting panel returns, and no close is counted.
    QTest::keyClick(view.get(), Qt::Key_Return);
    EXPECT_EQ(server->state().kind, Kind::waitingForPhone);
    EXPECT_TRUE(server->isRunning());
    EXPECT_EQ(currentPanel(), QStringLiteral("wifiSyncWaitingPanel"));
    EXPECT_EQ(closes, 2);

    // Try Again after a failure replaces the running engine with a fresh one, which listens anew.
    ASSERT_TRUE(TestSupport::waitUntil([&] { return server->listeningPort() != 0; }));
    server->setStateForPreview(of(WiFiSyncEvent::failed(QStringLiteral("Lost."))));
    // The visible Try Again button must do what Return did; a non-zero port afterwards shows that
    // a new engine is bound.
    child<QPushButton>("wifiSyncTryAgainButton")->click();
    EXPECT_EQ(server->state().kind, Kind::waitingForPhone);
    EXPECT_TRUE(TestSupport::waitUntil([&] { return server->listeningPort() != 0; }));
    // Stops the server before teardown. Members are destroyed in reverse order, so the view goes
    // first and then the server.
    server->stop();
}

TEST(IPhoneWiFiSyncViewTextTest, SpacedOutJoinsUserPerceivedCharacters)
{
    EXPECT_EQ(IPhoneWiFiSyncView::spacedOut(QStringLiteral("0427")), QStringLiteral("0 4 2 7"));
    // Empty input gives empty output, with no stray spaces.
    EXPECT_EQ(IPhoneWiFiSyncView::spacedOut(QString()), QString());
    // Splits by user-perceived characters. The "e" plus combining acute accent is one unit, and
    // the thumbs-up plus skin-tone modifier is another, so exactly one space goes between them.
    EXPECT_EQ(IPhoneWiFiSyncView::spacedOut(QStringLiteral("e\u0301👍🏽")), QStringLiteral("e\u0301 👍🏽"));
}
