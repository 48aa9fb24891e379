#include "Platform/AvahiServiceAdvertiser.h"
#include "ScreenshotScene.h"
#include "Views/IPhoneWiFiSyncView.h"

#include <QVBoxLayout>

namespace {

using State = MorrowlarkWiFiSyncServer::State;

// The send window over a server that is never started, showing the given state
// as the engine would report it.
std::unique_ptr<QWidget> sendWindow(const State& state)
{
    auto window = std::make_unique<QWidget>();
    MorrowlarkWiFiSyncServer::Options options;
    options.engine.address = QHostAddress::LocalHost;
    auto* server = new MorrowlarkWiFiSyncServer(
        [](const WiFiSyncProgress&, const WiFiSyncCancellation&) { return WiFiSyncArchives(); }, options, window.get());
    server->setStateForPreview(state);
    auto* layout = new QVBoxLayout(window.get());
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new IPhoneWiFiSyncView(
        *server, [] {}, IPhoneWiFiSyncView::DownloadCode::companionApp()));
    window->setFixedSize(window->sizeHint());
    return window;
}

void add(const char* name, const WiFiSyncEvent& report)
{
    const State state = State::fromEvent(report);
    registerScreenshotScene(QLatin1String(name),
                            [state](ScreenshotContext&) -> std::unique_ptr<QWidget> { return sendWindow(state); });
}

const bool registered = [] {
    add("wifi-sync-waiting", WiFiSyncEvent::waitingForPhone());
    add("wifi-sync-pairing", WiFiSyncEvent::pairing(QStringLiteral("Ann’s iPhone"), QStringLiteral("0427")));
    add("wifi-sync-preparing", WiFiSyncEvent::preparing(2, 5));
    add("wifi-sync-sending",
        WiFiSyncEvent::sending(4, 12, QStringLiteral("Weekend Plans With The Whole Family And Friends")));
    add("wifi-sync-finished", WiFiSyncEvent::finished(11, 1));
    add("wifi-sync-failed", WiFiSyncEvent::failed(QStringLiteral(
                                "The connection to your iPhone was interrupted before the transfer finished.")));
    // The failure a machine without a running Avahi daemon shows, which says how to start it there: with systemd,
    // and by hand where systemd does not run the machine.
    add("wifi-sync-no-avahi", WiFiSyncEvent::failed(QStringLiteral("Couldn't start Wi-Fi sharing: ") +
                                                    AvahiServiceAdvertiser::daemonNotRunningMessage(true)));
    add("wifi-sync-no-avahi-without-systemd",
        WiFiSyncEvent::failed(QStringLiteral("Couldn't start Wi-Fi sharing: ") +
                              AvahiServiceAdvertiser::daemonNotRunningMessage(false)));
    return true;
}();

} // namespace
