#pragma once

#include "Utilities/MorrowlarkError.h"

#include <QString>
#include <QtGlobal>

// A frame of the phone connection that cannot be read or written: a received header declaring more than the
// receiver accepts, or a payload too long for the 32-bit length field.
class WiFiSyncFrameError : public MorrowlarkError {
public:
    enum class Kind { payloadTooLarge, payloadTooLargeToSend };

    static WiFiSyncFrameError payloadTooLarge(quint32 declaredLength)
    {
        return {Kind::payloadTooLarge, declaredLength};
    }
    static WiFiSyncFrameError payloadTooLargeToSend(qint64 length) { return {Kind::payloadTooLargeToSend, length}; }

    Kind kind() const { return m_kind; }
    // The declared length of a received header, or the byte count of a payload to send.
    qint64 length() const { return m_length; }
    QString errorDescription() const override;

    bool operator==(const WiFiSyncFrameError& other) const
    {
        return m_kind == other.m_kind && m_length == other.m_length;
    }

private:
    WiFiSyncFrameError(Kind kind, qint64 length) : m_kind(kind), m_length(length) {}

    Kind m_kind;
    qint64 m_length;
};
