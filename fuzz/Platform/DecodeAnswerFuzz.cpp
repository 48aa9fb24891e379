// The application's reading of a decoding worker's answers, which are as hostile as the files the worker decoded: the
// first four bytes give the pixel size asked for, the rest is a stream of answers.

#include "Platform/DecodeExchange.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArrayView bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    if (bytes.size() < 4)
        return 0;
    const QSize requested(1 + quint8(bytes[0]) + 256 * (quint8(bytes[1]) & 0x0F),
                          1 + quint8(bytes[2]) + 256 * (quint8(bytes[3]) & 0x0F));
    qsizetype at = 4;
    while (at + DecodeExchange::headerBytes <= bytes.size()) {
        const DecodeExchange::Header header = DecodeExchange::readHeader(bytes.sliced(at, DecodeExchange::headerBytes));
        at += DecodeExchange::headerBytes;
        if (header.length > quint32(bytes.size() - at))
            break;
        const QByteArrayView payload = bytes.sliced(at, qsizetype(header.length));
        at += qsizetype(header.length);
        if (header.kind == quint32(DecodeExchange::Kind::identity)) {
            const std::optional<QString> identity = DecodeExchange::readIdentity(payload);
            if (identity && identity->toUtf8() != payload)
                __builtin_trap();
        } else if (header.kind == quint32(DecodeExchange::Kind::picture)) {
            if (header.length > DecodeExchange::maximumPictureBytes(requested))
                continue;
            const std::optional<QImage> picture = DecodeExchange::readPicture(payload, requested);
            if (picture && !picture->isNull() &&
                qint64(picture->width()) * picture->height() > DecodeExchange::maximumPicturePixels(requested))
                __builtin_trap();
        } else {
            DecodeExchange::readSize(payload);
        }
    }
    return 0;
}
