/*
 * Builds one outgoing frame: the payload length as four big-endian bytes, then the payload itself.
 */
#include "Export/WiFiSyncFraming.h"

#include "Export/WiFiSyncFrameError.h"

namespace WiFiSyncFraming {

QByteArray encodeFrame(QByteArrayView payload)
{
    // Checked first, so a payload the 32-bit header cannot hold throws before anything is reserved
    // or copied.
    if (payload.size() > maximumPayloadLength)
        throw WiFiSyncFrameError::payloadTooLargeToSend(payload.size());
    const auto length = static_cast<quint32>(payload.size());
    QByteArray frame;
    frame.reserve(payload.size() + 4);
    // Most significant byte first: a length of 258 gives 00 00 01 02, which WiFiSyncFrameDecoder
    // reads back.
    frame.append(static_cast<char>((length >> 24) & 0xFF));
    frame.append(static_cast<char>((length >> 16) & 0xFF));
    frame.append(static_cast<char>((length >> 8) & 0xFF));
    frame.append(static_cast<char>(length & 0xFF));
    frame.append(payload);
    return frame;
}

} // namespace WiFiSyncFraming
