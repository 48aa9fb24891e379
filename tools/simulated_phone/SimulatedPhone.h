#pragma once

#include "Export/WiFiSyncFrameDecoder.h"

#include <QByteArray>
#include <QHostAddress>
#include <QJsonObject>
#include <QTcpSocket>
#include <optional>

// The phone side of the sync protocol over a real socket, with blocking calls that each give up after a timeout,
// so a test or a person can play the phone against a running engine.
class SimulatedPhone {
public:
    // Long enough that only a hang reaches it, however busy the machine that runs the engine.
    static constexpr int defaultTimeout = 60'000;

    // The control message {"t": type}, with one more string member when a key is given.
    static QJsonObject control(const QString& type, const QString& key = {}, const QString& value = {});
    // The "t" of a message, or "(nothing)" when there was none.
    static QString typeOf(const std::optional<QJsonObject>& message);

    bool connectTo(const QHostAddress& address, quint16 port, int timeout = defaultTimeout);

    // One frame in one write.
    bool sendFrame(const QByteArray& payload);
    bool sendMessage(const QJsonObject& message);
    // The bytes written in pieces of the given sizes, each pushed out before the next; what is left goes last.
    bool sendBytes(const QByteArray& bytes, const QList<qsizetype>& pieces = {});
    // Several frames in one write.
    bool sendFrames(const QList<QByteArray>& payloads);

    // The next frame's payload, or nothing when none came in time or the stream ended.
    std::optional<QByteArray> expectFrame(int timeout = defaultTimeout);
    // The next frame as a control message, or nothing when it is missing or not a JSON object.
    std::optional<QJsonObject> expectMessage(int timeout = defaultTimeout);
    // The next frame's bytes, e.g. an archive's data.
    std::optional<QByteArray> expectData(int timeout = defaultTimeout) { return expectFrame(timeout); }
    // True when the engine closes the connection in time with no further frame.
    bool expectClosed(int timeout = defaultTimeout);

    // Ends the stream after what was written (a FIN).
    void finish();
    void abort() { m_socket.abort(); }
    bool isConnected() const { return m_socket.state() == QAbstractSocket::ConnectedState; }
    QString errorString() const { return m_socket.errorString(); }

private:
    bool write(const QByteArray& bytes);
    // Reads until the decoder yields a frame, the stream ends or the time is up.
    std::optional<QByteArray> nextFrame(int timeout, bool* closed);

    QTcpSocket m_socket;
    WiFiSyncFrameDecoder m_decoder;
};
