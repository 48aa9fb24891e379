#include "Platform/JpegLayout.h"

#include <QList>

#include <algorithm>
#include <cstring>
#include <limits>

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
    int identifier = 0;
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
        const Component component{quint8(segment[fixedBytes + 3 * index]), sampling >> 4, sampling & 0x0F};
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

struct Sampling {
    int widest = 1;
    int tallest = 1;
};

Sampling samplingOf(const Frame& frame)
{
    Sampling sampling;
    for (const Component& component : frame.components) {
        sampling.widest = std::max(sampling.widest, component.horizontal);
        sampling.tallest = std::max(sampling.tallest, component.vertical);
    }
    return sampling;
}

constexpr qint64 blockSide = 8;

// A component's blocks across and down, which cover its share of the picture without padding.
QSize blocksOf(const Frame& frame, const Component& component)
{
    const Sampling sampling = samplingOf(frame);
    return QSize(int(roundedUp(qint64(frame.size.width()) * component.horizontal, sampling.widest * blockSide) /
                     (sampling.widest * blockSide)),
                 int(roundedUp(qint64(frame.size.height()) * component.vertical, sampling.tallest * blockSide) /
                     (sampling.tallest * blockSide)));
}

qint64 coefficientBytesOf(const Frame& frame)
{
    constexpr qint64 blockBytes = 64 * 2;
    qint64 bytes = 0;
    for (const Component& component : frame.components) {
        const QSize blocks = blocksOf(frame, component);
        bytes += roundedUp(blocks.width(), component.horizontal) * roundedUp(blocks.height(), component.vertical) *
                 blockBytes;
    }
    return bytes;
}

// The blocks libjpeg walks in a scan whose header is the segment: those of its one component, unpadded, or whole
// units of every component it interleaves. Nothing when libjpeg would refuse the header: a length that is not exact,
// no component or more than four, or one the frame does not have.
std::optional<qint64> blocksOfScan(const Frame& frame, QByteArrayView segment)
{
    if (segment.size() < 3)
        return std::nullopt;
    const int count = quint8(segment[2]);
    if (count < 1 || count > 4 || segment.size() != 6 + 2 * count || bigEndian16(segment, 0) != segment.size())
        return std::nullopt;
    qint64 blocksInUnit = 0;
    qint64 blocksAlone = 0;
    for (int index = 0; index < count; ++index) {
        const int identifier = quint8(segment[3 + 2 * index]);
        const auto component =
            std::find_if(frame.components.cbegin(), frame.components.cend(),
                         [identifier](const Component& candidate) { return candidate.identifier == identifier; });
        if (component == frame.components.cend())
            return std::nullopt;
        blocksInUnit += component->horizontal * component->vertical;
        const QSize blocks = blocksOf(frame, *component);
        blocksAlone = qint64(blocks.width()) * blocks.height();
    }
    if (count == 1)
        return blocksAlone;
    const Sampling sampling = samplingOf(frame);
    const qint64 units =
        roundedUp(frame.size.width(), sampling.widest * blockSide) / (sampling.widest * blockSide) *
        (roundedUp(frame.size.height(), sampling.tallest * blockSide) / (sampling.tallest * blockSide));
    return units * blocksInUnit;
}

} // namespace

std::optional<JpegLayout> JpegLayout::read(QByteArrayView file)
{
    if (file.size() < 2 || quint8(file[0]) != 0xFF || quint8(file[1]) != startOfPicture)
        return std::nullopt;
    std::optional<Frame> frame;
    int scans = 0;
    qint64 blocksWalked = 0;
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
            const std::optional<qint64> blocks = frame ? blocksOfScan(*frame, segment) : std::nullopt;
            if (!blocks)
                return std::nullopt;
            // Counting stops at a bound no picture reaches, so that the sum cannot overflow however many scans come.
            blocksWalked = std::min(blocksWalked + *blocks, std::numeric_limits<qint64>::max() / 2);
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
    layout.blocksWalked = blocksWalked;
    return layout;
}

bool JpegLayout::decodingWorkFits() const
{
    return scans <= maximumScans && blocksWalked <= maximumBlocksWalked;
}
