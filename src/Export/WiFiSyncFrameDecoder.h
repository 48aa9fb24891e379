#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QtGlobal>
#include <optional>

// Cuts a received byte stream back into frame payloads. The owner appends every chunk it receives and calls
// nextFrame() until it yields nothing.
class WiFiSyncFrameDecoder {
public:
    static constexpr quint32 defaultPayloadLimit = 0x20000000;

    explicit WiFiSyncFrameDecoder(quint32 payloadLimit = defaultPayloadLimit) : m_payloadLimit(payloadLimit) {}

    void append(QByteArrayView bytes) { m_buffer.append(bytes); }
    void clear() { m_buffer = QByteArray(); }
    const QByteArray& buffer() const { return m_buffer; }
    quint32 payloadLimit() const { return m_payloadLimit; }

    // The payload of the first complete frame, removed from the buffer, or nothing while the frame is incomplete.
    // Throws WiFiSyncFrameError::payloadTooLarge for a header over the limit, leaving the buffer untouched, so the
    // owner must give up on the stream.
    std::optional<QByteArray> nextFrame();

private:
    QByteArray m_buffer;
    quint32 m_payloadLimit;
};
