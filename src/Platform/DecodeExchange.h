#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QImage>
#include <QSize>
#include <QString>

#include <optional>

// The messages between the application and a decoding worker over their stream socket: a kind and a payload length
// of four bytes each (little-endian), then the payload. The application asks and the worker answers, one message at a
// time. A worker's answers are as hostile as the files it decoded, since a decoder that a file took over speaks for it,
// so the application reads each within what its request allows and takes anything else as the worker's end.
namespace DecodeExchange {

enum class Kind : quint32 {
    // To the worker: a file's path (UTF-8), answered with identity.
    look = 1,
    // To the worker: decode the file last looked at to cover a pixel size (sizePayload), answered with picture.
    decode = 2,
    // To the worker: the file last looked at is not wanted; no answer.
    skip = 3,
    // To the worker: a pixel size (sizePayload) and the bytes of a picture after it, answered with picture.
    decodeBytes = 4,
    // From the worker: what identifies the file looked at (its real path, modification time and size), empty when
    // nothing is there.
    identity = 16,
    // From the worker: the picture (picturePayload), or an empty payload when the bytes gave none.
    picture = 17,
};

inline constexpr qsizetype headerBytes = 8;
// A path's real path with two numbers; Linux paths are at most 4,096 bytes.
inline constexpr quint32 maximumIdentityBytes = 16 * 1024;
// What the worker reads of one request: the largest file a thumbnail is made of, with its size before it.
inline constexpr quint32 maximumRequestBytes = 64 * 1024 * 1024 + 16;

struct Header {
    quint32 kind = 0;
    quint32 length = 0;
};

QByteArray message(Kind kind, QByteArrayView payload = {});
Header readHeader(QByteArrayView eightBytes);

// Whether a pixel size may be asked for: at least one pixel and at most 4,096 each way.
bool acceptableSize(QSize pixelSize);
QByteArray sizePayload(QSize pixelSize);
// A size of at least one pixel each way from the first eight bytes; nothing otherwise.
std::optional<QSize> readSize(QByteArrayView payload);

// The most pixels a picture may have that answers a request for the pixel size: a picture covers the size without
// being enlarged, and one that would cover more than four times its area keeps only the centred part of the size's
// shape, so no answer exceeds four times the area and the rounding of each side.
qint64 maximumPicturePixels(QSize requested);
// The largest payload of a picture answering a request for the pixel size.
quint32 maximumPictureBytes(QSize requested);

// The picture as premultiplied ARGB, its width and height first; empty for a null picture.
QByteArray picturePayload(const QImage& picture);
// The picture of an answer to a request for the pixel size: a null image for an empty payload, nothing for a payload
// that is not a picture within what the request allows.
std::optional<QImage> readPicture(QByteArrayView payload, QSize requested);

// The text of an identity answer; nothing when it is not UTF-8 without NUL.
std::optional<QString> readIdentity(QByteArrayView payload);

} // namespace DecodeExchange
