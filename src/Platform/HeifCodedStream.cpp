/*
 * Reads just enough of HEVC and AV1 coded data to learn the picture sizes it announces and how
 * many pictures it starts. hevc walks the hvcC arrays and then the data's length-prefixed NAL
 * units through inspectHevcUnit, which sends each sequence parameter set to
 * hevcSequenceParameterSetSize and counts the slices that begin a picture. av1 puts the av1C OBUs
 * ahead of the data, walks the OBU headers and sends each sequence header to
 * av1SequenceHeaderSize. Both size readers use BitReader, which fails rather than read past its
 * bytes. One unreadable size makes the whole result nothing.
 */
#include "Platform/HeifCodedStream.h"

#include <QByteArray>

namespace {

// Bits from the most significant down, read within the bytes; a read past their end fails the reader.
class BitReader {
public:
    explicit BitReader(QByteArrayView bytes) : m_bytes(bytes) {}

    // Bits are read highest first, and a count of 0 gives 0. Once the reader has failed, each
    // further bit reads as 0, so callers check failed() once after a run of reads.
    quint64 bits(int count)
    {
        quint64 value = 0;
        for (int index = 0; index < count; ++index)
            value = value << 1 | bit();
        return value;
    }
    void skip(qint64 count)
    {
        // A skip that would pass the end fails the reader and leaves the position where it was.
        if (m_failed || count > qint64(m_bytes.size()) * 8 - m_position)
            m_failed = true;
        else
            m_position += count;
    }
    // An Exp-Golomb code; one of more than 31 leading zeros is beyond every field read here.
    quint64 unsignedExpGolomb()
    {
        // Example: the bits 00101 give two zeros, then the ending one, then bits(2) = 1, so the
        // value is (1 << 2) - 1 + 1 = 4. The cap keeps the shift and the bits that follow within
        // 64 bits.
        int zeros = 0;
        while (!m_failed && bit() == 0) {
            if (++zeros > 31) {
                m_failed = true;
                return 0;
            }
        }
        return (quint64(1) << zeros) - 1 + bits(zeros);
    }
    // AV1's variable-length code, which saturates from 32 leading zeros on.
    quint64 uvlc()
    {
        // The zero run is consumed in full and only judged afterwards. From 32 zeros on, the value
        // is 0xFFFFFFFF and no trailing bits are read.
        int zeros = 0;
        while (!m_failed && bit() == 0)
            ++zeros;
        if (zeros >= 32)
            return 0xFFFFFFFF;
        return (quint64(1) << zeros) - 1 + bits(zeros);
    }
    bool failed() const { return m_failed; }

private:
    quint64 bit()
    {
        // Reading past the end gives 0, which also ends the zero-counting loops above through
        // m_failed.
        if (m_failed || m_position >= qint64(m_bytes.size()) * 8) {
            m_failed = true;
            return 0;
        }
        // Positions count from the top of each byte: position 10 is byte 1 shifted right by 7 - 2
        // = 5.
        const quint64 value = (quint8(m_bytes[m_position / 8]) >> (7 - m_position % 8)) & 1;
        ++m_position;
        return value;
    }

    QByteArrayView m_bytes;
    qint64 m_position = 0;
    bool m_failed = false;
};

// The start of a NAL unit's payload without its emulation prevention bytes; the fields read here lie within the
// first 150 bytes whatever the file holds.
QByteArray rawPayloadStart(QByteArrayView nalUnit)
{
    constexpr qsizetype wanted = 256;
    QByteArray payload;
    int zeros = 0;
    // Starts at index 2, which drops the two-byte NAL header. A 3 after two zeros is an emulation
    // prevention byte, so 00 00 03 01 yields 00 00 01. At most 256 bytes are copied, however long
    // the unit is.
    for (qsizetype index = 2; index < nalUnit.size() && payload.size() < wanted; ++index) {
        const quint8 byte = quint8(nalUnit[index]);
        if (zeros >= 2 && byte == 3) {
            zeros = 0;
            continue;
        }
        payload.append(char(byte));
        zeros = byte == 0 ? zeros + 1 : 0;
    }
    return payload;
}

constexpr int hevcSequenceParameterSet = 33;
// Types below 32 are video coding layer units, whose payload starts with a slice header.
constexpr int hevcFirstNonVideoType = 32;
constexpr int av1SequenceHeader = 1;
constexpr int av1FrameHeader = 3;
constexpr int av1Frame = 6;

void inspectHevcUnit(QByteArrayView unit, std::optional<HeifCodedStream::Contents>& contents)
{
    // An unreadable parameter set empties contents. After that, every later unit is ignored and
    // the callers' loops stop.
    if (!contents || unit.size() < 2)
        return;
    // The type is the six bits after the first header bit: a first byte of 0x42 gives 33.
    const int type = (quint8(unit[0]) >> 1) & 0x3F;
    if (type == hevcSequenceParameterSet) {
        // Every parameter set's size is appended, so one in the data is checked as well as the
        // configuration's.
        const std::optional<HeifCodedStream::PictureSize> size = HeifCodedStream::hevcSequenceParameterSetSize(unit);
        if (size)
            contents->sizes.append(*size);
        else
            contents.reset();
    } else if (type < hevcFirstNonVideoType && unit.size() > 2 && (quint8(unit[2]) & 0x80)) {
        // The slice header's first bit says whether the slice begins a picture.
        ++contents->pictures;
    }
}

} // namespace

namespace HeifCodedStream {

std::optional<PictureSize> hevcSequenceParameterSetSize(QByteArrayView nalUnit)
{
    const QByteArray payload = rawPayloadStart(nalUnit);
    BitReader reader(payload);
    // The video parameter set's number, the sub-layer count and the temporal nesting flag.
    reader.skip(4);
    // Three bits give 0 to 7 sub-layers, which always fits the eight-entry arrays below.
    const int moreSubLayers = int(reader.bits(3));
    reader.skip(1);
    // The profile, tier and level of the whole stream, then what each sub-layer says of its own.
    reader.skip(96);
    bool profilePresent[8] = {};
    bool levelPresent[8] = {};
    for (int layer = 0; layer < moreSubLayers; ++layer) {
        profilePresent[layer] = reader.bits(1) != 0;
        levelPresent[layer] = reader.bits(1) != 0;
    }
    // Two reserved bits pad each unused slot: with 3 sub-layers, 10 bits are skipped.
    if (moreSubLayers > 0)
        reader.skip(2 * (8 - moreSubLayers));
    for (int layer = 0; layer < moreSubLayers; ++layer)
        reader.skip((profilePresent[layer] ? 88 : 0) + (levelPresent[layer] ? 8 : 0));
    // The parameter set's own number, read only to pass it.
    reader.unsignedExpGolomb();
    const quint64 chromaFormat = reader.unsignedExpGolomb();
    // Chroma format 3 carries the separate colour plane flag.
    if (chromaFormat == 3)
        reader.skip(1);
    const quint64 width = reader.unsignedExpGolomb();
    const quint64 height = reader.unsignedExpGolomb();
    // One check covers every read above, since a failed reader turns later reads into zeros and
    // later skips into no-ops.
    if (reader.failed())
        return std::nullopt;
    return PictureSize{width, height};
}

std::optional<PictureSize> av1SequenceHeaderSize(QByteArrayView payload)
{
    BitReader reader(payload);
    // The profile, then whether this is a still picture.
    reader.skip(4);
    const bool reducedStillPictureHeader = reader.bits(1) != 0;
    if (reducedStillPictureHeader) {
        // A reduced header holds a single five-bit level and no operating points.
        reader.skip(5);
    } else {
        const bool timingInfo = reader.bits(1) != 0;
        bool decoderModelInfo = false;
        int bufferDelayLength = 0;
        if (timingInfo) {
            // Display tick and time scale, then the ticks of each picture when they are all equal.
            reader.skip(64);
            if (reader.bits(1) != 0)
                reader.uvlc();
            decoderModelInfo = reader.bits(1) != 0;
            if (decoderModelInfo) {
                bufferDelayLength = int(reader.bits(5)) + 1;
                reader.skip(32 + 5 + 5);
            }
        }
        const bool initialDisplayDelay = reader.bits(1) != 0;
        const int operatingPoints = int(reader.bits(5)) + 1;
        // Each operating point holds 12 bits of its layers, then a five-bit level whose values
        // above 7 carry a tier bit.
        for (int point = 0; point < operatingPoints && !reader.failed(); ++point) {
            reader.skip(12);
            if (reader.bits(5) > 7)
                reader.skip(1);
            if (decoderModelInfo && reader.bits(1) != 0)
                reader.skip(2 * bufferDelayLength + 1);
            if (initialDisplayDelay && reader.bits(1) != 0)
                reader.skip(4);
        }
    }
    const int widthBits = int(reader.bits(4)) + 1;
    const int heightBits = int(reader.bits(4)) + 1;
    // Sizes are stored minus one: a widthBits of 16 and stored bits of 1919 give a width of 1920.
    const quint64 width = reader.bits(widthBits) + 1;
    const quint64 height = reader.bits(heightBits) + 1;
    if (reader.failed())
        return std::nullopt;
    return PictureSize{width, height};
}

std::optional<Contents> hevc(QByteArrayView configuration, QByteArrayView data)
{
    // The NAL units of the configuration come in arrays after 22 bytes of fields and the array count.
    constexpr qsizetype arraysAt = 23;
    if (configuration.size() < arraysAt)
        return std::nullopt;
    std::optional<Contents> contents = Contents{};
    // The array count is byte 22.
    const int arrays = quint8(configuration[arraysAt - 1]);
    qsizetype position = arraysAt;
    const auto bigEndian = [](QByteArrayView bytes, qsizetype at, int size) {
        quint32 value = 0;
        for (int index = 0; index < size; ++index)
            value = value << 8 | quint8(bytes[at + index]);
        return value;
    };
    for (int array = 0; array < arrays && contents; ++array) {
        if (configuration.size() - position < 3)
            return std::nullopt;
        // Each array is a type byte, then a two-byte unit count; each unit follows its own
        // two-byte length.
        const quint32 units = bigEndian(configuration, position + 1, 2);
        position += 3;
        for (quint32 unit = 0; unit < units && contents; ++unit) {
            if (configuration.size() - position < 2)
                return std::nullopt;
            const qsizetype length = bigEndian(configuration, position, 2);
            position += 2;
            if (configuration.size() - position < length)
                return std::nullopt;
            inspectHevcUnit(configuration.sliced(position, length), contents);
            position += length;
        }
    }
    // The data's units follow four-byte lengths. A tail shorter than four bytes, or a length past
    // the end, makes the result nothing. Empty data leaves only the configuration's sizes.
    position = 0;
    while (position < data.size() && contents) {
        if (data.size() - position < 4)
            return std::nullopt;
        const quint32 length = bigEndian(data, position, 4);
        position += 4;
        // The length is compared in 64 bits, since four bytes can state more than qsizetype's
        // positive range on 32-bit builds.
        if (quint64(data.size() - position) < length)
            return std::nullopt;
        inspectHevcUnit(data.sliced(position, length), contents);
        position += length;
    }
    return contents;
}

std::optional<Contents> av1(QByteArrayView configuration, QByteArrayView data)
{
    // Four bytes of fields come before the configuration's OBUs, which rarely exist at all.
    constexpr qsizetype obusAt = 4;
    if (configuration.size() < obusAt)
        return std::nullopt;
    QByteArray joined;
    // The configuration's OBUs are copied only when it has some; otherwise the data is walked in
    // place.
    if (configuration.size() > obusAt) {
        joined = configuration.sliced(obusAt).toByteArray();
        joined.append(data);
    }
    const QByteArrayView stream = joined.isEmpty() ? data : QByteArrayView(joined);
    Contents contents;
    qsizetype position = 0;
    while (position < stream.size()) {
        const quint8 header = quint8(stream[position]);
        const int type = (header >> 3) & 0x0F;
        const bool hasExtension = header & 0x04;
        const bool hasSize = header & 0x02;
        // The extension byte is passed over unread.
        position += hasExtension ? 2 : 1;
        quint64 length = 0;
        if (hasSize) {
            // A LEB128 size of at most eight bytes.
            int shift = 0;
            // Each byte adds seven low bits, and a ninth byte fails at shift 56. Example: 0x80
            // 0x01 gives 128.
            for (;;) {
                if (position >= stream.size() || shift == 56)
                    return std::nullopt;
                const quint8 byte = quint8(stream[position++]);
                length |= quint64(byte & 0x7F) << shift;
                shift += 7;
                if (!(byte & 0x80))
                    break;
            }
        } else if (position <= stream.size()) {
            length = quint64(stream.size() - position);
        }
        // The position is already past the end when a cut header's extension byte is missing, and
        // that also gives nothing.
        if (position > stream.size() || length > quint64(stream.size() - position))
            return std::nullopt;
        const QByteArrayView payload = stream.sliced(position, qsizetype(length));
        if (type == av1SequenceHeader) {
            const std::optional<PictureSize> size = av1SequenceHeaderSize(payload);
            if (!size)
                return std::nullopt;
            contents.sizes.append(*size);
        } else if (type == av1FrameHeader || type == av1Frame) {
            // Frame OBUs and frame header OBUs both count, so each decoded frame is counted once.
            // Empty input gives contents with no sizes.
            ++contents.pictures;
        }
        position += qsizetype(length);
    }
    return contents;
}

} // namespace HeifCodedStream
