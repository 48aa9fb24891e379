#include "Platform/PngMetadataBudget.h"

// Lets the input of a stream be read-only bytes.
#define ZLIB_CONST
#include <zlib.h>

#include <algorithm>
#include <array>
#include <climits>

namespace {

constexpr QByteArrayView signature("\x89PNG\r\n\x1A\n", 8);

quint32 bigEndian32(QByteArrayView bytes, qsizetype at)
{
    return quint32(quint8(bytes[at])) << 24 | quint32(quint8(bytes[at + 1])) << 16 |
           quint32(quint8(bytes[at + 2])) << 8 | quint32(quint8(bytes[at + 3]));
}

// The bytes the zlib stream inflates to, counted up to one more than the limit; a corrupt stream counts what it gave
// before the fault, as libpng's inflating does.
qint64 inflatedBytes(QByteArrayView compressed, qint64 limit)
{
    limit = std::max<qint64>(limit, 0);
    z_stream stream{};
    if (inflateInit(&stream) != Z_OK)
        return limit + 1;
    std::array<Bytef, 16 * 1024> scratch;
    stream.next_in = reinterpret_cast<const Bytef*>(compressed.data());
    stream.avail_in = uInt(compressed.size());
    qint64 total = 0;
    int status = Z_OK;
    while (status == Z_OK && total <= limit) {
        stream.next_out = scratch.data();
        stream.avail_out = uInt(scratch.size());
        status = inflate(&stream, Z_NO_FLUSH);
        total += qint64(scratch.size() - stream.avail_out);
    }
    inflateEnd(&stream);
    return std::min(total, limit + 1);
}

// The end of the text that starts at the position and ends at a zero byte, or the end of the bytes.
qsizetype afterZeroTerminated(QByteArrayView bytes, qsizetype position)
{
    const qsizetype zero = bytes.indexOf('\0', std::min(position, bytes.size()));
    return zero < 0 ? bytes.size() : zero + 1;
}

// The chunks that libpng reads whole into a buffer of the length they declare.
bool isReadWhole(QByteArrayView type)
{
    return type == "tEXt" || type == "zTXt" || type == "iTXt" || type == "sPLT" || type == "pCAL" || type == "sCAL";
}

// The bytes libpng inflates from the data of a chunk of the type, counted up to one more than the limit.
qint64 inflatedTextBytes(QByteArrayView type, QByteArrayView data, qint64 limit)
{
    if (type == "zTXt") {
        // The keyword, its zero byte and the compression method come before the compressed text.
        return inflatedBytes(data.sliced(std::min(afterZeroTerminated(data, 0) + 1, data.size())), limit);
    }
    if (type != "iTXt")
        return 0;
    // An international text: the keyword, the compression flag and method, the language and the translated keyword
    // come first.
    const qsizetype flag = afterZeroTerminated(data, 0);
    if (flag >= data.size() || data[flag] == '\0')
        return 0;
    return inflatedBytes(data.sliced(afterZeroTerminated(data, afterZeroTerminated(data, flag + 2))), limit);
}

} // namespace

namespace PngMetadataBudget {

bool isPng(QByteArrayView bytes)
{
    return bytes.startsWith(signature);
}

std::optional<QSize> announcedSize(QByteArrayView png)
{
    // The chunk's length and type come before the width and height.
    constexpr qsizetype sizeEnd = 8 + 8 + 8;
    if (!isPng(png) || png.size() < sizeEnd || png.sliced(12, 4) != "IHDR" || bigEndian32(png, 16) > INT_MAX ||
        bigEndian32(png, 20) > INT_MAX)
        return std::nullopt;
    return QSize(int(bigEndian32(png, 16)), int(bigEndian32(png, 20)));
}

bool fits(QByteArrayView png)
{
    if (!isPng(png))
        return false;
    qint64 total = 0;
    int chunks = 0;
    qsizetype position = signature.size();
    constexpr qsizetype headerBytes = 8;
    constexpr qsizetype checksumBytes = 4;
    while (png.size() - position >= headerBytes) {
        const qint64 length = bigEndian32(png, position);
        const QByteArrayView type = png.sliced(position + 4, 4);
        const qsizetype dataStart = position + headerBytes;
        const QByteArrayView data = png.sliced(dataStart, qsizetype(std::min<qint64>(length, png.size() - dataStart)));
        if (isReadWhole(type)) {
            total += length;
            if (++chunks > maximumChunks || total > maximumBytes)
                return false;
            total += inflatedTextBytes(type, data, maximumBytes - total);
            if (total > maximumBytes)
                return false;
        }
        if (type == "IEND" || length > png.size() - dataStart)
            break;
        position = dataStart + qsizetype(length) + checksumBytes;
    }
    return true;
}

} // namespace PngMetadataBudget
