/*
 * Implements SimulatedPhone on a blocking QTcpSocket. Writes wait until the socket's buffer
 * drains, and reads feed bytes into the frame decoder until it yields a payload. Payloads are
 * wrapped with WiFiSyncFraming::encodeFrame, and JSON messages are serialised compactly before
 * that. The expect methods share nextFrame, which reports whether the peer closed so a timeout can
 * be told apart from a close. connectTo clears the decoder so bytes left from an earlier
 * connection are not read as part of the new stream.
 */
#include "simulated_phone/SimulatedPhone.h"

#include "Export/WiFiSyncFrameError.h"
#include "Export/WiFiSyncFraming.h"

#include <QDeadlineTimer>
#include <QJsonDocument>

bool SimulatedPhone::connectTo(const QHostAddress& address, quint16 port, int timeout)
{
    m_decoder.clear();
    m_socket.connectToHost(address, port);
    return m_socket.waitForConnected(timeout);
}

bool SimulatedPhone::write(const QByteArray& bytes)
{
    // A short write fails at once; otherwise the loop blocks until every buffered byte is handed
    // on, and each wait gets the full default timeout.
    if (m_socket.write(bytes) != bytes.size())
        return false;
    while (m_socket.bytesToWrite() > 0) {
        if (!m_socket.waitForBytesWritten(defaultTimeout))
            return false;
    }
    return true;
}

bool SimulatedPhone::sendFrame(const QByteArray& payload)
{
    return write(WiFiSyncFraming::encodeFrame(payload));
}

QJsonObject SimulatedPhone::control(const QString& type, const QString& key, const QString& value)
{
    // For example, control("code", "code", "1234") gives {"t":"code","code":"1234"}, while an
    // empty key gives just {"t":"code"}.
    QJsonObject object{{QStringLiteral("t"), type}};
    if (!key.isEmpty())
        object.insert(key, value);
    return object;
}

QString SimulatedPhone::typeOf(const std::optional<QJsonObject>& message)
{
    return message ? message->value(QStringLiteral("t")).toString() : QStringLiteral("(nothing)");
}

bool SimulatedPhone::sendMessage(const QJsonObject& message)
{
    return sendFrame(QJsonDocument(message).toJson(QJsonDocument::Compact));
}

bool SimulatedPhone::sendBytes(const QByteArray& bytes, const QList<qsizetype>& pieces)
{
    qsizetype offset = 0;
    for (qsizetype piece : pieces) {
        // mid clamps to the data. With 10 bytes and pieces {4, 4}, the writes are 4, then 4, then
        // the last 2 from the return line; with pieces {4, 8}, the second write takes the
        // remaining 6 and the tail write is skipped.
        if (!write(bytes.mid(offset, piece)))
            return false;
        offset += piece;
        // Gives the engine a chance to read each piece on its own.
        m_socket.waitForReadyRead(20);
    }
    return offset >= bytes.size() || write(bytes.mid(offset));
}

bool SimulatedPhone::sendFrames(const QList<QByteArray>& payloads)
{
    QByteArray bytes;
    // All frames are joined and sent in one write, so the engine may receive several frames in one
    // read.
    for (const QByteArray& payload : payloads)
        bytes += WiFiSyncFraming::encodeFrame(payload);
    return write(bytes);
}

std::optional<QByteArray> SimulatedPhone::nextFrame(int timeout, bool* closed)
{
    *closed = false;
    const QDeadlineTimer deadline(timeout);
    for (;;) {
        try {
            // Frames already buffered are returned before any new read, so several frames that
            // arrived together come out one per call.
            if (std::optional<QByteArray> payload = m_decoder.nextFrame())
                return payload;
        } catch (const WiFiSyncFrameError&) {
            return std::nullopt;
        }
        if (m_socket.bytesAvailable() > 0) {
            m_decoder.append(m_socket.read(m_socket.bytesAvailable()));
            continue;
        }
        // The state is checked only once no bytes are waiting, so data that arrived before a close
        // is still decoded first.
        if (m_socket.state() != QAbstractSocket::ConnectedState) {
            *closed = true;
            return std::nullopt;
        }
        if (deadline.hasExpired())
            return std::nullopt;
        // The wait is limited to what is left of the deadline; the loop then checks the decoder,
        // the socket state and the deadline again.
        m_socket.waitForReadyRead(int(deadline.remainingTime()));
    }
}

std::optional<QByteArray> SimulatedPhone::expectFrame(int timeout)
{
    bool closed = false;
    return nextFrame(timeout, &closed);
}

std::optional<QJsonObject> SimulatedPhone::expectMessage(int timeout)
{
    const std::optional<QByteArray> payload = expectFrame(timeout);
    if (!payload)
        return std::nullopt;
    const QJsonDocument document = QJsonDocument::fromJson(*payload);
    if (!document.isObject())
        return std::nullopt;
    return document.object();
}

bool SimulatedPhone::expectClosed(int timeout)
{
    bool closed = false;
    const std::optional<QByteArray> payload = nextFrame(timeout, &closed);
    // This is true only when no frame arrived and the socket closed; a frame arriving first, or
    // the time running out, gives false.
    return !payload && closed;
}

void SimulatedPhone::finish()
{
    m_socket.disconnectFromHost();
}
