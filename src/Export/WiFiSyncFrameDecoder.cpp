/*
 * Reads frames back out of the buffered stream: a 4-byte big-endian length, then that many payload
 * bytes, each handed out only once it has fully arrived.
 */
#include "Export/WiFiSyncFrameDecoder.h"

#include "Export/WiFiSyncFrameError.h"

std::optional<QByteArray> WiFiSyncFrameDecoder::nextFrame()
{
    if (m_buffer.size() < 4)
        return std::nullopt;
    quint32 length = 0;
    // Most significant byte first: header bytes 00 00 01 02 give (1 << 8) | 2 = 258.
    for (int index = 0; index < 4; ++index)
        length = (length << 8) | static_cast<quint8>(m_buffer.at(index));
    // Checked before waiting for the payload, so a huge declared length fails at once instead of
    // being buffered.
    if (length > m_payloadLimit)
        throw WiFiSyncFrameError::payloadTooLarge(length);
    const qint64 frameSize = qint64(length) + 4;
    if (m_buffer.size() < frameSize)
        return std::nullopt;
    if (m_buffer.size() == frameSize) {
        // A buffer holding exactly one frame hands its storage over instead of copying a large payload.
        QByteArray payload = std::move(m_buffer);
        m_buffer = QByteArray();
        payload.remove(0, 4);
        return payload;
    }
    QByteArray payload(m_buffer.constData() + 4, length);
    m_buffer = QByteArray(m_buffer.constData() + frameSize, m_buffer.size() - frameSize);
    return payload;
}
