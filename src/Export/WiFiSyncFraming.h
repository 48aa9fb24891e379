#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QtGlobal>

// Frames of the phone connection: a 4-byte big-endian payload length followed by the payload.
namespace WiFiSyncFraming {

inline constexpr qint64 maximumPayloadLength = 0xFFFFFFFFLL;

// The payload behind its length; throws WiFiSyncFrameError::payloadTooLargeToSend for a payload the 32-bit
// length cannot express, before anything is copied.
QByteArray encodeFrame(QByteArrayView payload);

} // namespace WiFiSyncFraming
