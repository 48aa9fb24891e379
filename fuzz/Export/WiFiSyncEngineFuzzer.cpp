#include "Export/WiFiSyncEngineCore.h"
#include "Export/WiFiSyncFraming.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <cstdint>
#include <cstdlib>
#include <set>

namespace {

// Completes frames as soon as the engine queues them and answers every provider run with two small files, so
// phone bytes can drive a whole send. Closed connections must never see another frame.
class ImmediateTransport : public WiFiSyncTransport {
public:
    std::optional<QString> startListener() override { return std::nullopt; }
    void closeListener() override { listening = false; }
    void sendFrame(ConnectionID connection, const QByteArray& frame) override
    {
        if (closed.count(connection) != 0 || frame.size() < 4)
            std::abort();
        const QJsonObject message = QJsonDocument::fromJson(frame.mid(4)).object();
        const QString type = message.value(QStringLiteral("t")).toString();
        // After the third wrong code nothing may be accepted, pipelined or not.
        if (type == QLatin1String("accepted") && lockedOut)
            std::abort();
        if (type == QLatin1String("error") &&
            message.value(QStringLiteral("message")).toString() == QLatin1String("Too many wrong codes."))
            lockedOut = true;
        ++inFlight;
    }
    void closeConnection(ConnectionID connection) override { closed.insert(connection); }
    void startProvider(quint64 generation) override { pendingGeneration = generation; }
    void cancelProvider(quint64) override {}
    void armTimer(quint64 timer, std::chrono::milliseconds) override { lastTimer = timer; }

    bool listening = true;
    std::set<ConnectionID> closed;
    int inFlight = 0;
    bool lockedOut = false;
    quint64 pendingGeneration = 0;
    quint64 lastTimer = 0;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 1 || size > 256 * 1024)
        return 0;
    ImmediateTransport transport;
    WiFiSyncEngineCore core(
        transport, [](const WiFiSyncEvent&) {}, {}, [] { return 7U; });
    core.start();
    // Connection ids are never reused, as on the network.
    WiFiSyncTransport::ConnectionID lastID = 1;
    WiFiSyncTransport::ConnectionID connection = 1;
    WiFiSyncTransport::ConnectionID newcomer = 0;
    core.connectionOpened(connection);

    // The first byte picks the chunk size; a chunk starting with 0xFF is a control step instead of phone bytes.
    const std::size_t chunk = std::size_t(data[0] % 64) + 1;
    for (std::size_t offset = 1; offset < size; offset += chunk) {
        const std::size_t length = std::min(chunk, size - offset);
        const auto* bytes = reinterpret_cast<const char*>(data + offset);
        if (static_cast<quint8>(bytes[0]) == 0xFF && length > 1) {
            switch (bytes[1] % 4) {
            case 0:
                core.connectionDropped(connection);
                connection = ++lastID;
                core.connectionOpened(connection);
                break;
            case 1:
                core.timerFired(transport.lastTimer);
                break;
            case 2:
                newcomer = ++lastID;
                core.connectionOpened(newcomer);
                break;
            default:
                core.providerFailed(transport.pendingGeneration, QStringLiteral("failed"));
                break;
            }
        } else {
            core.bytesReceived(connection, QByteArrayView(bytes, qsizetype(length)));
        }
        while (transport.inFlight > 0) {
            --transport.inFlight;
            core.frameSent(connection);
            core.frameSent(newcomer);
        }
        if (transport.pendingGeneration != 0) {
            core.providerFinished(
                transport.pendingGeneration,
                {{{QStringLiteral("Morrowlark-a.morrowlarkarchive"), "A"}, {QStringLiteral("b"), QByteArray()}}});
            transport.pendingGeneration = 0;
        }
    }
    core.stop();
    return 0;
}
