/*
 * Builds and checks the messages exchanged by the application and a decoding worker: an eight-byte
 * little-endian header (kind, then length), then a payload holding a size, a picture or an
 * identity. The writers append fixed four-byte numbers. The readers check each length before
 * reading bytes, and reject whatever falls outside what the request allows. The picture bound
 * comes from the requested size through maximumPicturePixels, which maximumPictureBytes and
 * readPicture share.
 */
#include "Platform/DecodeExchange.h"

#include <QtEndian>

#include <cstring>

namespace {

// Thumbnails are a few hundred pixels across; the cap keeps every bound below in 32 bits.
constexpr int maximumSide = 4096;

void appendNumber(QByteArray& bytes, quint32 value)
{
    const quint32 stored = qToLittleEndian(value);
    bytes.append(reinterpret_cast<const char*>(&stored), sizeof stored);
}

// Callers must have checked that four bytes exist at the offset.
quint32 numberAt(QByteArrayView bytes, qsizetype at)
{
    return qFromLittleEndian<quint32>(bytes.data() + at);
}

} // namespace

namespace DecodeExchange {

bool acceptableSize(QSize size)
{
    return size.width() >= 1 && size.height() >= 1 && size.width() <= maximumSide && size.height() <= maximumSide;
}

QByteArray message(Kind kind, QByteArrayView payload)
{
    QByteArray bytes;
    bytes.reserve(headerBytes + payload.size());
    appendNumber(bytes, quint32(kind));
    appendNumber(bytes, quint32(payload.size()));
    bytes.append(payload.data(), payload.size());
    return bytes;
}

Header readHeader(QByteArrayView eightBytes)
{
    if (eightBytes.size() < headerBytes)
        return {};
    return {numberAt(eightBytes, 0), numberAt(eightBytes, 4)};
}

QByteArray sizePayload(QSize pixelSize)
{
    QByteArray bytes;
    // A negative side becomes zero, which readSize then refuses because acceptableSize needs at
    // least one pixel.
    appendNumber(bytes, quint32(std::max(0, pixelSize.width())));
    appendNumber(bytes, quint32(std::max(0, pixelSize.height())));
    return bytes;
}

std::optional<QSize> readSize(QByteArrayView payload)
{
    if (payload.size() < 8)
        return std::nullopt;
    const quint32 width = numberAt(payload, 0);
    const quint32 height = numberAt(payload, 4);
    // Checked before the int conversion, so a huge quint32 cannot turn negative as an int.
    if (width > quint32(maximumSide) || height > quint32(maximumSide))
        return std::nullopt;
    const QSize size{int(width), int(height)};
    if (!acceptableSize(size))
        return std::nullopt;
    return size;
}

qint64 maximumPicturePixels(QSize requested)
{
    if (!acceptableSize(requested))
        return 0;
    const qint64 width = requested.width();
    const qint64 height = requested.height();
    // For 100 by 50 this gives 4·5000 + 2·150 + 4 = 20,304 pixels. Even 4096 by 4096 gives
    // 67,125,252 pixels, whose 268,501,016 bytes fit in quint32.
    return 4 * width * height + 2 * (width + height) + 4;
}

quint32 maximumPictureBytes(QSize requested)
{
    // An unacceptable size gives 0 pixels, so only 8 bytes, and readPicture refuses any nonempty
    // picture.
    return quint32(8 + 4 * maximumPicturePixels(requested));
}

QByteArray picturePayload(const QImage& picture)
{
    if (picture.isNull())
        return {};
    const QImage converted = picture.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    if (converted.isNull())
        return {};
    // The payload packs exactly four bytes per pixel a row, leaving out whatever padding the image
    // keeps at a line's end.
    const qsizetype rowBytes = qsizetype(converted.width()) * 4;
    QByteArray bytes;
    bytes.reserve(8 + rowBytes * converted.height());
    appendNumber(bytes, quint32(converted.width()));
    appendNumber(bytes, quint32(converted.height()));
    for (int row = 0; row < converted.height(); ++row)
        bytes.append(reinterpret_cast<const char*>(converted.constScanLine(row)), rowBytes);
    return bytes;
}

std::optional<QImage> readPicture(QByteArrayView payload, QSize requested)
{
    if (payload.isEmpty())
        return QImage();
    if (payload.size() < 8)
        return std::nullopt;
    const quint32 width = numberAt(payload, 0);
    const quint32 height = numberAt(payload, 4);
    // Sides may exceed the request's sides here; the pixel count below is the real bound, and
    // 16,384 squared still fits in qint64.
    if (width == 0 || height == 0 || width > quint32(maximumSide) * 4 || height > quint32(maximumSide) * 4)
        return std::nullopt;
    const qint64 pixels = qint64(width) * height;
    // The length must match exactly: a 100 by 50 picture needs 8 + 20,000 bytes, no more and no
    // fewer.
    if (pixels > maximumPicturePixels(requested) || payload.size() != 8 + pixels * 4)
        return std::nullopt;
    QImage picture(int(width), int(height), QImage::Format_ARGB32_Premultiplied);
    if (picture.isNull())
        return std::nullopt;
    const qsizetype rowBytes = qsizetype(width) * 4;
    for (int row = 0; row < picture.height(); ++row)
        std::memcpy(picture.scanLine(row), payload.data() + 8 + row * rowBytes, size_t(rowBytes));
    return picture;
}

std::optional<QString> readIdentity(QByteArrayView payload)
{
    // A NUL would cut the path short wherever it is used as a C string.
    if (payload.size() > qsizetype(maximumIdentityBytes) || payload.contains('\0'))
        return std::nullopt;
    QString text = QString::fromUtf8(payload);
    // Invalid UTF-8 comes back with replacement characters, which no real path's identity holds.
    if (text.toUtf8() != payload)
        return std::nullopt;
    return text;
}

} // namespace DecodeExchange
