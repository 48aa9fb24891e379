#include "Platform/JpegLayout.h"

#include <QList>

#include <algorithm>
#include <cstring>

namespace {

constexpr quint8 startOfPicture = 0xD8;
constexpr quint8 endOfPicture = 0xD9;
constexpr quint8 startOfScan = 0xDA;

bool isFrameHeader(quint8 marker)
{
    // 0xC4 defines Huffman tables, 0xC8 is reserved and 0xCC defines arithmetic conditioning.
    return marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
}

bool isSequentialFrame(quint8 marker)
{
    return marker == 0xC0 || marker == 0xC1 || marker == 0xC9;
}

int bigEndian16(QByteArrayView bytes, qsizetype at)
{
    return quint8(bytes[at]) << 8 | quint8(bytes[at + 1]);
}

// The next marker from the position, found as libjpeg finds one: bytes other than 0xFF are skipped, a run of 0xFF is
// one prefix, and a stuffed zero, a restart marker or the temporary marker is data. The position ends past the
// marker; nothing when the bytes end first.
std::optional<quint8> nextMarker(QByteArrayView bytes, qsizetype& position)
{
    while (position < bytes.size()) {
        const void* prefix = std::memchr(bytes.data() + position, 0xFF, size_t(bytes.size() - position));
        if (!prefix)
            break;
        position = static_cast<const char*>(prefix) - bytes.data() + 1;
        while (position < bytes.size() && quint8(bytes[position]) == 0xFF)
            ++position;
        if (position == bytes.size())
            break;
        const quint8 code = quint8(bytes[position++]);
        if (code != 0x00 && code != 0x01 && (code < 0xD0 || code > 0xD7))
            return code;
    }
    position = bytes.size();
    return std::nullopt;
}

struct Component {
    int horizontal = 1;
    int vertical = 1;
};

struct Frame {
    quint8 marker = 0;
    QSize size;
    QList<Component> components;
};

// The frame header's fields, which libjpeg refuses unless its length is exact, the picture is not empty and every
// sampling factor lies from 1 to 4.
std::optional<Frame> readFrame(quint8 marker, QByteArrayView segment)
{
    constexpr qsizetype fixedBytes = 8;
    if (segment.size() < fixedBytes)
        return std::nullopt;
    Frame frame{marker, QSize(bigEndian16(segment, 5), bigEndian16(segment, 3)), {}};
    const int count = quint8(segment[7]);
    if (frame.size.isEmpty() || count == 0 || segment.size() != fixedBytes + 3 * count ||
        bigEndian16(segment, 0) != segment.size())
        return std::nullopt;
    for (int index = 0; index < count; ++index) {
        const int sampling = quint8(segment[fixedBytes + 3 * index + 1]);
        const Component component{sampling >> 4, sampling & 0x0F};
        if (component.horizontal < 1 || component.horizontal > 4 || component.vertical < 1 || component.vertical > 4)
            return std::nullopt;
        frame.components.append(component);
    }
    return frame;
}

qint64 roundedUp(qint64 value, qint64 unit)
{
    return (value + unit - 1) / unit * unit;
}

qint64 coefficientBytesOf(const Frame& frame)
{
    constexpr qint64 blockSide = 8;
    constexpr qint64 blockBytes = 64 * 2;
    int widest = 1;
    int tallest = 1;
    for (const Component& component : frame.components) {
        widest = std::max(widest, component.horizontal);
        tallest = std::max(tallest, component.vertical);
    }
    qint64 bytes = 0;
    for (const Component& component : frame.components) {
        const qint64 columns =
            roundedUp(qint64(frame.size.width()) * component.horizontal, widest * blockSide) / (widest * blockSide);
        const qint64 rows =
            roundedUp(qint64(frame.size.height()) * component.vertical, tallest * blockSide) / (tallest * blockSide);
        bytes += roundedUp(columns, component.horizontal) * roundedUp(rows, component.vertical) * blockBytes;
    }
    return bytes;
}

} // namespace

std::optional<JpegLayout> JpegLayout::read(QByteArrayView file)
{
    if (file.size() < 2 || quint8(file[0]) != 0xFF || quint8(file[1]) != startOfPicture)
        return std::nullopt;
    std::optional<Frame> frame;
    int scans = 0;
    bool firstScanHoldsEveryComponent = false;
    qsizetype position = 2;
    while (const std::optional<quint8> marker = nextMarker(file, position)) {
        if (*marker == endOfPicture)
            break;
        if (*marker == startOfPicture)
            return std::nullopt;
        if (file.size() - position < 2)
            break;
        // libjpeg goes on right after a length below two, which counts only itself.
        const int length = std::max(bigEndian16(file, position), 2);
        const QByteArrayView segment = file.sliced(position, std::min<qsizetype>(length, file.size() - position));
        if (isFrameHeader(*marker)) {
            if (frame)
                return std::nullopt;
            frame = readFrame(*marker, segment);
            if (!frame)
                return std::nullopt;
        } else if (*marker == startOfScan) {
            if (!frame || segment.size() < 3)
                return std::nullopt;
            if (++scans == 1)
                firstScanHoldsEveryComponent = quint8(segment[2]) == frame->components.size();
        }
        // The coded data of a scan ends at the next marker, which the next search finds.
        position += segment.size();
    }
    if (!frame || scans == 0)
        return std::nullopt;
    JpegLayout layout;
    layout.size = frame->size;
    layout.scans = scans;
    layout.decodesInOnePass = isSequentialFrame(frame->marker) && scans == 1 && firstScanHoldsEveryComponent;
    layout.coefficientBytes = coefficientBytesOf(*frame);
    return layout;
}
