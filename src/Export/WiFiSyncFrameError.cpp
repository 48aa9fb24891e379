/*
 * Builds the sentence shown for each error kind, inserting the declared or payload length.
 */
#include "Export/WiFiSyncFrameError.h"

QString WiFiSyncFrameError::errorDescription() const
{
    switch (m_kind) {
    case Kind::payloadTooLarge:
        return QStringLiteral("A received frame declares %1 bytes, more than this connection accepts.").arg(m_length);
    case Kind::payloadTooLargeToSend:
        return QStringLiteral("A file of %1 bytes is too large to send in one frame.").arg(m_length);
    }
    return {};
}
