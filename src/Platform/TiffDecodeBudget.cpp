#include "Platform/TiffDecodeBudget.h"

#include "Platform/JpegLayout.h"

#include <QHash>

#include <algorithm>
#include <array>
#include <cmath>
#include <optional>

namespace {

constexpr quint16 imageWidth = 256;
constexpr quint16 imageLength = 257;
constexpr quint16 bitsPerSample = 258;
constexpr quint16 compression = 259;
constexpr quint16 stripOffsets = 273;
constexpr quint16 samplesPerPixel = 277;
constexpr quint16 stripByteCounts = 279;
constexpr quint16 tileWidth = 322;
constexpr quint16 tileLength = 323;
constexpr quint16 tileOffsets = 324;
constexpr quint16 tileByteCounts = 325;
constexpr std::array readTags{imageWidth,      imageLength, bitsPerSample, compression, stripOffsets,  samplesPerPixel,
                              stripByteCounts, tileWidth,   tileLength,    tileOffsets, tileByteCounts};

constexpr quint16 jpegCompression = 7;
constexpr quint16 jbigCompression = 34661;

// Bytes of one value of each field type, from BYTE (1) to IFD8 (18); libtiff ignores a field of any other type.
int typeBytes(quint16 type)
{
    constexpr std::array<int, 19> sizes{0, 1, 1, 2, 4, 8, 1, 1, 2, 4, 8, 4, 8, 4, 0, 0, 8, 8, 8};
    return type < sizes.size() ? sizes[type] : 0;
}

struct Field {
    quint16 type = 0;
    quint32 count = 0;
    // Where the values lie: in the entry itself when they fit its four bytes.
    qsizetype values = 0;
};

// The fields of a classic TIFF's first directory that this reads, in the file's byte order.
class Directory {
public:
    static std::optional<Directory> read(QByteArrayView file)
    {
        constexpr qsizetype headerBytes = 8;
        constexpr qsizetype entryBytes = 12;
        if (file.size() < headerBytes || (!file.startsWith("II") && !file.startsWith("MM")))
            return std::nullopt;
        Directory directory(file);
        if (directory.unsigned16(2) != 42)
            return std::nullopt;
        const qint64 start = directory.unsigned32(4);
        if (start > file.size() - 2)
            return std::nullopt;
        const int entries = directory.unsigned16(qsizetype(start));
        if (entries * entryBytes > file.size() - start - 2)
            return std::nullopt;
        for (int index = 0; index < entries; ++index) {
            const qsizetype entry = qsizetype(start) + 2 + index * entryBytes;
            const quint16 tag = directory.unsigned16(entry);
            const Field field{directory.unsigned16(entry + 2), directory.unsigned32(entry + 4), entry + 8};
            const qint64 bytes = qint64(field.count) * typeBytes(field.type);
            const bool inEntry = bytes <= 4;
            if (!inEntry)
                directory.m_valueBytes += bytes;
            if (std::find(readTags.begin(), readTags.end(), tag) != readTags.end()) {
                if (directory.m_fields.contains(tag))
                    return std::nullopt;
                directory.m_fields.insert(
                    tag, inEntry ? field : Field{field.type, field.count, qsizetype(directory.unsigned32(entry + 8))});
            }
        }
        return directory;
    }

    // Bytes that the values outside the entries take, each counted once for every field that names it.
    qint64 valueBytes() const { return m_valueBytes; }

    bool has(quint16 tag) const { return m_fields.contains(tag); }
    quint32 count(quint16 tag) const { return m_fields.value(tag).count; }

    // The value at the index of an unsigned whole-number field, the fallback when the field is absent; nothing when
    // the value cannot be read.
    std::optional<quint32> number(quint16 tag, quint32 index, std::optional<quint32> fallback = std::nullopt) const
    {
        const auto found = m_fields.constFind(tag);
        if (found == m_fields.constEnd())
            return fallback;
        const Field& field = *found;
        const int bytes = typeBytes(field.type);
        const qint64 at = field.values + qint64(index) * bytes;
        if (index >= field.count || (field.type != 1 && field.type != 3 && field.type != 4) ||
            at > m_file.size() - bytes)
            return std::nullopt;
        if (bytes == 1)
            return quint8(m_file[qsizetype(at)]);
        return bytes == 2 ? unsigned16(qsizetype(at)) : unsigned32(qsizetype(at));
    }

private:
    explicit Directory(QByteArrayView file) : m_file(file), m_littleEndian(file.startsWith("II")) {}

    quint32 unsigned32(qsizetype at) const
    {
        quint32 value = 0;
        for (int index = 0; index < 4; ++index) {
            const quint32 byte = quint8(m_file[at + (m_littleEndian ? 3 - index : index)]);
            value = value << 8 | byte;
        }
        return value;
    }
    quint16 unsigned16(qsizetype at) const
    {
        const quint16 first = quint8(m_file[at]);
        const quint16 second = quint8(m_file[at + 1]);
        return quint16(m_littleEndian ? second << 8 | first : first << 8 | second);
    }

    QByteArrayView m_file;
    bool m_littleEndian = true;
    QHash<quint16, Field> m_fields;
    qint64 m_valueBytes = 0;
};

// Whether every strip or tile of a JPEG-compressed picture holds a JPEG that libjpeg decodes in one pass, which
// libtiff then decodes once; the ranges, read here, take no more bytes in all than the file.
bool jpegPiecesDecodeInOnePass(QByteArrayView file, const Directory& directory, bool tiled)
{
    const quint16 offsetsTag = tiled ? tileOffsets : stripOffsets;
    const quint16 countsTag = tiled ? tileByteCounts : stripByteCounts;
    const quint32 pieces = directory.count(offsetsTag);
    if (pieces == 0 || directory.count(countsTag) != pieces)
        return false;
    qint64 total = 0;
    for (quint32 index = 0; index < pieces; ++index) {
        const std::optional<quint32> offset = directory.number(offsetsTag, index);
        const std::optional<quint32> bytes = directory.number(countsTag, index);
        if (!offset || !bytes)
            return false;
        total += *bytes;
        if (total > file.size())
            return false;
        if (*bytes == 0)
            continue;
        if (*offset >= file.size())
            return false;
        const QByteArrayView piece = file.sliced(*offset, std::min<qint64>(*bytes, file.size() - *offset));
        const std::optional<JpegLayout> layout = JpegLayout::read(piece);
        if (!layout || !layout->decodesInOnePass)
            return false;
    }
    return true;
}

} // namespace

namespace TiffDecodeBudget {

bool fits(QByteArrayView file, qint64 maximumPixels)
{
    const std::optional<Directory> directory = Directory::read(file);
    if (!directory || directory->valueBytes() > file.size())
        return false;
    const std::optional<quint32> width = directory->number(imageWidth, 0);
    const std::optional<quint32> height = directory->number(imageLength, 0);
    const std::optional<quint32> method = directory->number(compression, 0, 1);
    const std::optional<quint32> samples = directory->number(samplesPerPixel, 0, 1);
    const std::optional<quint32> bits = directory->number(bitsPerSample, 0, 1);
    if (!width || !height || !method || !samples || !bits || *method == jbigCompression)
        return false;
    // Whole strips and tiles are decoded, so a tile's padding beyond the picture counts.
    const bool tiled = directory->has(tileWidth) || directory->has(tileLength);
    double columns = *width;
    double rows = *height;
    if (tiled) {
        const std::optional<quint32> across = directory->number(tileWidth, 0);
        const std::optional<quint32> down = directory->number(tileLength, 0);
        if (!across || !down || *across == 0 || *down == 0)
            return false;
        columns = std::ceil(columns / *across) * *across;
        rows = std::ceil(rows / *down) * *down;
    }
    const double decodedBytes = columns * rows * *samples * *bits / 8;
    if (decodedBytes > double(maximumPixels) * maximumBytesPerPixel)
        return false;
    return *method != jpegCompression || jpegPiecesDecodeInOnePass(file, *directory, tiled);
}

} // namespace TiffDecodeBudget
