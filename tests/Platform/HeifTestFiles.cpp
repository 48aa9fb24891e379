/*
 * Builds HEIF files for tests in two ways. The first has libheif encode a flat picture, then pulls
 * the coded bytes and the decoder configuration box back out of the file it wrote. The second
 * assembles ftyp, meta and mdat boxes straight from a File description. Coded pictures can then be
 * changed at the bit level: HEVC sequence parameter sets and AV1 sequence headers are read with
 * BitReader, copied field by field through BitCopier into a BitWriter, and given another picture
 * size. HEVC payloads lose their emulation prevention bytes before parsing and get them back
 * afterwards. write lays out the meta box twice, because its item locations are absolute offsets
 * into the mdat box that follows it.
 */
#include "HeifTestFiles.h"

#include <libheif/heif.h>

#include <algorithm>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <utility>

namespace HeifTestFiles {

namespace {

// Writer callback for heif_context_write. userdata is the QByteArray that written passes in, and
// each chunk is appended in the order libheif delivers it, so the array ends up holding the whole
// file. It reports success every time.
heif_error appendToByteArray(heif_context*, const void* data, size_t size, void* userdata)
{
    static_cast<QByteArray*>(userdata)->append(static_cast<const char*>(data), qsizetype(size));
    return heif_error{heif_error_Ok, heif_suberror_Unspecified, "ok"};
}

// Writes the low size bytes of value, most significant first. For example, 0x0102 with size 2
// appends 0x01 0x02, while with size 1 it appends only 0x02, so higher bytes are dropped.
void appendBigEndian(QByteArray& bytes, quint64 value, int size)
{
    for (int shift = (size - 1) * 8; shift >= 0; shift -= 8)
        bytes.append(char((value >> shift) & 0xFF));
}

// Reads four bytes starting at at as a big-endian number; at + 4 must not pass the end of bytes.
quint32 bigEndian32(const QByteArray& bytes, qsizetype at)
{
    quint32 value = 0;
    for (int index = 0; index < 4; ++index)
        value = value << 8 | quint8(bytes[at + index]);
    return value;
}

// A full box is an ordinary box whose body starts with one version byte and three zero flag bytes.
QByteArray fullBox(QByteArrayView type, int version, const QByteArray& body)
{
    return box(type, char(version) + QByteArray(3, '\0') + body);
}

// The first box of the type (header included), looking into the containers libheif writes; empty when there is
// none. Only files libheif wrote are read here, so sizes are taken as they are.
QByteArray findBox(const QByteArray& bytes, qsizetype from, qsizetype to, QByteArrayView type)
{
    // A box needs at least its 8-byte size and type header, so fewer than 8 bytes left ends the
    // search.
    while (from + 8 <= to) {
        const qsizetype size = bigEndian32(bytes, from);
        const QByteArrayView boxType = QByteArrayView(bytes).sliced(from + 4, 4);
        // A size below 8, or one that runs past the enclosing range, also stops the search instead
        // of looping or reading beyond the range.
        if (size < 8 || from + size > to)
            break;
        if (boxType == type)
            return bytes.mid(from, size);
        // meta is a full box, so its children start 4 bytes later than those of the plain
        // containers iprp and ipco. This lets a search reach an hvcC inside meta, iprp and ipco.
        const qsizetype body = from + (boxType == "meta" ? 12 : 8);
        if (boxType == "meta" || boxType == "iprp" || boxType == "ipco") {
            if (QByteArray found = findBox(bytes, body, from + size, type); !found.isEmpty())
                return found;
        }
        // A box that is neither the one sought nor a searched container is skipped whole.
        from += size;
    }
    return {};
}

// Builds the iloc box. Each item gets its id, a zero 16-bit field, an extent count, and that many
// extents, each giving an offset and a length. Items without data get zero extents.
QByteArray itemLocations(const File& file, const QList<QByteArray>& blobs, quint32 dataStart)
{
    QByteArray body("\x44\0", 2);
    appendBigEndian(body, quint64(file.items.size()), 2);
    for (const Item& item : file.items) {
        appendBigEndian(body, item.id, 2);
        appendBigEndian(body, 0, 2);
        appendBigEndian(body, item.data.isEmpty() ? 0 : quint64(item.extents), 2);
        if (item.data.isEmpty())
            continue;
        quint32 offset = dataStart;
        // A blob's offset is dataStart plus the sizes of the blobs before it, and the scan stops
        // at the first equal blob, so items with identical data share one place. For example, with
        // blobs of 100 and 40 bytes and dataStart 300, an item holding the second blob points at
        // 340.
        for (const QByteArray& blob : blobs) {
            if (blob == item.data)
                break;
            offset += quint32(blob.size());
        }
        // Every extent repeats the same offset and length, so an item with extents 3 names its
        // whole data three times over.
        for (int extent = 0; extent < item.extents; ++extent) {
            appendBigEndian(body, offset, 4);
            appendBigEndian(body, quint64(item.data.size()), 4);
        }
    }
    return fullBox("iloc", 0, body);
}

// Assembles the meta box in the order hdlr, pitm, iloc, iinf, iref, iprp. Each infe entry (version
// 2) holds the item id, a zero 16-bit field, and the type followed by a zero byte.
QByteArray meta(const File& file, const QList<QByteArray>& blobs, quint32 dataStart)
{
    const QByteArray handler = fullBox("hdlr", 0, QByteArray(4, '\0') + "pict" + QByteArray(13, '\0'));
    QByteArray primary;
    appendBigEndian(primary, file.primary, 2);
    QByteArray entries;
    appendBigEndian(entries, quint64(file.items.size()), 2);
    for (const Item& item : file.items) {
        QByteArray entry;
        appendBigEndian(entry, item.id, 2);
        entry.append(QByteArray(2, '\0') + item.type + '\0');
        entries.append(fullBox("infe", 2, entry));
    }
    QByteArray references;
    // Each reference becomes a box of its own type holding the from id, the count of targets and
    // the target ids, all 16-bit. iref is left out when there are no references.
    for (const Reference& reference : file.references) {
        QByteArray body;
        appendBigEndian(body, reference.from, 2);
        appendBigEndian(body, quint64(reference.to.size()), 2);
        for (const quint32 to : reference.to)
            appendBigEndian(body, to, 2);
        references.append(box(reference.type, body));
    }
    QByteArray associations;
    // The ipma entry count takes 4 bytes. Per item it writes a one-byte count and then one byte
    // per property index, so each index must fit in one byte.
    appendBigEndian(associations, quint64(file.items.size()), 4);
    for (const Item& item : file.items) {
        appendBigEndian(associations, item.id, 2);
        associations.append(char(item.properties.size()));
        for (const int property : item.properties)
            associations.append(char(property));
    }
    // ipco holds the property boxes in the order of File::properties, which is why
    // Item::properties counts from one.
    const QByteArray properties = box("ipco", file.properties.join()) + fullBox("ipma", 0, associations);
    return fullBox(
        "meta", 0,
        handler + fullBox("pitm", 0, primary) + itemLocations(file, blobs, dataStart) + fullBox("iinf", 0, entries) +
            (references.isEmpty() ? QByteArray() : fullBox("iref", 0, references)) + box("iprp", properties));
}

} // namespace

// Collects the written file in memory. The writer uses API version 1 with appendToByteArray as its
// callback, and &bytes reaches that callback as userdata.
QByteArray written(heif_context* context)
{
    QByteArray bytes;
    heif_writer writer{};
    writer.writer_api_version = 1;
    writer.write = &appendToByteArray;
    heif_context_write(context, &writer, &bytes);
    return bytes;
}

namespace {

// Encodes a flat picture with libheif and reads the item data and configuration box back from the
// written file. It returns nothing when the format has no encoder, when encoding fails, or when
// either part can't be found.
std::optional<CodedPicture> encodedPicture(heif_compression_format format, int width, int height)
{
    // The unique_ptr frees the context on every return path, including the early ones.
    std::unique_ptr<heif_context, void (*)(heif_context*)> context(heif_context_alloc(), &heif_context_free);
    heif_encoder* encoder = nullptr;
    if (heif_context_get_encoder_for_format(context.get(), format, &encoder).code != heif_error_Ok)
        return std::nullopt;
    heif_encoder_set_lossy_quality(encoder, 50);
    heif_image* image = nullptr;
    heif_image_create(width, height, heif_colorspace_YCbCr, heif_chroma_420, &image);
    // 4:2:0 chroma planes are half the luma size, rounded up; for example, width 5 gives a chroma
    // width of 3.
    const int chromaWidth = (width + 1) / 2;
    const int chromaHeight = (height + 1) / 2;
    // Each plane is filled with one constant value (Y 100, Cb 90, Cr 160), so the picture is
    // uniform.
    for (const auto& [channel, planeWidth, planeHeight, value] :
         {std::tuple{heif_channel_Y, width, height, 100}, std::tuple{heif_channel_Cb, chromaWidth, chromaHeight, 90},
          std::tuple{heif_channel_Cr, chromaWidth, chromaHeight, 160}}) {
        heif_image_add_plane(image, channel, planeWidth, planeHeight, 8);
        int stride = 0;
        uint8_t* plane = heif_image_get_plane(image, channel, &stride);
        // Rows are filled one at a time because the stride may be wider than the plane.
        for (int y = 0; y < planeHeight; ++y)
            memset(plane + y * stride, value, size_t(planeWidth));
    }
    heif_image_handle* handle = nullptr;
    const heif_error encoded = heif_context_encode_image(context.get(), image, encoder, nullptr, &handle);
    // Only the encode result is needed afterwards; the handle and image are released once encoding
    // returns.
    if (handle)
        heif_image_handle_release(handle);
    heif_image_release(image);
    heif_encoder_release(encoder);
    if (encoded.code != heif_error_Ok)
        return std::nullopt;
    const QByteArray file = written(context.get());
    // libheif writes the one picture's data alone in the media data box.
    const QByteArray mediaData = findBox(file, 0, file.size(), "mdat");
    // The item type and the configuration box sought follow the format: hvc1 with hvcC, or av01
    // with av1C.
    const bool isHevc = format == heif_compression_HEVC;
    CodedPicture picture{isHevc ? "hvc1" : "av01", findBox(file, 0, file.size(), isHevc ? "hvcC" : "av1C"),
                         mediaData.mid(8)};
    if (picture.configuration.isEmpty() || picture.data.isEmpty())
        return std::nullopt;
    return picture;
}

// Bits written from the most significant down.
class BitWriter {
public:
    // Appends the low count bits of value, highest first. A zero byte is added whenever m_used
    // reaches a byte boundary, and each set bit is ORed in at position m_used % 8 from the top.
    // For example, write(5, 3) on an empty writer gives the single byte 0xA0.
    void write(quint64 value, int count)
    {
        for (int bit = count - 1; bit >= 0; --bit) {
            if (m_used % 8 == 0)
                m_bytes.append('\0');
            if ((value >> bit) & 1)
                m_bytes.back() = char(quint8(m_bytes.back()) | (0x80 >> (m_used % 8)));
            ++m_used;
        }
    }
    // Fields of values and their widths in bits, one after the other.
    void write(std::initializer_list<std::pair<quint64, int>> fields)
    {
        for (const auto& [value, count] : fields)
            write(value, count);
    }
    // Unsigned Exp-Golomb: length is one less than the bit length of value + 1, written as that
    // many zeros followed by value + 1 in length + 1 bits. For example, value 3 gives 4 = 100,
    // length 2, and the bits 00100; value 0 gives the single bit 1.
    void writeExpGolomb(quint64 value)
    {
        int length = 0;
        while ((value + 1) >> (length + 1))
            ++length;
        write(0, length);
        write(value + 1, length + 1);
    }
    // The stop bit and the zeros up to the next byte, which end a parameter set or a sequence header.
    QByteArray finished()
    {
        // The rest of the last byte needs no padding, because every byte is appended as zero.
        write(1, 1);
        return m_bytes;
    }

private:
    QByteArray m_bytes;
    // Number of bits written so far; it decides when a new byte is needed and where the next bit
    // goes.
    qint64 m_used = 0;
};

// Reads bits most significant first. read indexes the bytes without a bounds check, so callers
// must stay inside the payload.
class BitReader {
public:
    explicit BitReader(const QByteArray& bytes) : m_bytes(bytes) {}
    quint64 read(int count)
    {
        quint64 value = 0;
        for (int index = 0; index < count; ++index, ++m_position)
            value = value << 1 | ((quint8(m_bytes[m_position / 8]) >> (7 - m_position % 8)) & 1);
        return value;
    }
    // Counts zeros up to the first one bit, then reads that many more bits. For example, 00100 has
    // two zeros and then 00, giving (1 << 2) - 1 + 0 = 3, which matches writeExpGolomb.
    quint64 readExpGolomb()
    {
        int zeros = 0;
        while (read(1) == 0)
            ++zeros;
        return (quint64(1) << zeros) - 1 + read(zeros);
    }
    // Copies the bits up to the stop bit that ends the payload.
    void copyRest(BitWriter& writer)
    {
        // Scans back from the last bit to the last set bit, which is the payload's stop bit. The
        // bits before it are copied, so the writer's finished can add its own stop bit after the
        // changed fields.
        qint64 stop = m_bytes.size() * 8 - 1;
        while (((quint8(m_bytes[stop / 8]) >> (7 - stop % 8)) & 1) == 0)
            --stop;
        while (m_position < stop)
            writer.write(read(1), 1);
    }

private:
    QByteArray m_bytes;
    qint64 m_position = 0;
};

// Copies fields of any width from a reader to a writer.
struct BitCopier {
    BitReader& in;
    BitWriter& out;
    // Copies in chunks of at most 32 bits; for example, bits(97) moves 32, 32, 32 and then 1. Only
    // the last chunk is returned, so callers use the result only for fields of 32 bits or fewer.
    quint64 bits(int count)
    {
        quint64 value = 0;
        for (; count > 0; count -= std::min(count, 32)) {
            value = in.read(std::min(count, 32));
            out.write(value, std::min(count, 32));
        }
        return value;
    }
    quint64 expGolomb()
    {
        const quint64 value = in.readExpGolomb();
        out.writeExpGolomb(value);
        return value;
    }
};

// Drops each 0x03 that follows two zero bytes. The zero count restarts after a dropped byte, so 00
// 00 03 00 00 03 loses both threes.
QByteArray withoutEmulationPrevention(QByteArrayView payload)
{
    QByteArray raw;
    int zeros = 0;
    for (const char byte : payload) {
        if (zeros >= 2 && byte == 3) {
            zeros = 0;
            continue;
        }
        raw.append(byte);
        zeros = byte == 0 ? zeros + 1 : 0;
    }
    return raw;
}

// Inserts 0x03 before any byte from 0 to 3 that follows two zeros; for example, 00 00 01 becomes
// 00 00 03 01. This reverses withoutEmulationPrevention.
QByteArray withEmulationPrevention(const QByteArray& raw)
{
    QByteArray payload;
    int zeros = 0;
    for (const char byte : raw) {
        if (zeros >= 2 && quint8(byte) <= 3) {
            payload.append('\3');
            zeros = 0;
        }
        payload.append(byte);
        zeros = byte == 0 ? zeros + 1 : 0;
    }
    return payload;
}

constexpr int sequenceParameterSetType = 33;

// The type is the six bits after the top bit of the first header byte.
int nalUnitType(const QByteArray& unit)
{
    return (quint8(unit[0]) >> 1) & 0x3F;
}

// Rewrites an SPS so it codes another size. It skips the 2-byte NAL header and strips emulation
// prevention, then copies the fields before the size unchanged. It drops the old width, height and
// any conformance window, and writes the new size with the window flag cleared. Everything up to
// the stop bit is then copied, and the prevention bytes and the original header are restored.
QByteArray announcingSequenceParameterSet(const QByteArray& unit, quint32 width, quint32 height)
{
    BitReader in(withoutEmulationPrevention(QByteArrayView(unit).sliced(2)));
    BitWriter out;
    BitCopier copy{in, out};
    copy.bits(4);
    // The 3-bit count of sub-layers beyond the first.
    const int moreSubLayers = int(copy.bits(3));
    // The temporal nesting flag and then 96 bits of profile, tier and level, the 32 + 32 + 32 that
    // sequenceParameterSet writes.
    copy.bits(1 + 96);
    QList<SubLayer> subLayers;
    for (int layer = 0; layer < moreSubLayers; ++layer) {
        const bool profile = copy.bits(1) != 0;
        subLayers.append({profile, copy.bits(1) != 0});
    }
    // The per-sub-layer flag pairs are padded out to eight pairs; for example, 2 extra sub-layers
    // bring 4 flag bits and then 12 padding bits.
    if (moreSubLayers > 0)
        copy.bits(2 * (8 - moreSubLayers));
    for (const SubLayer& layer : subLayers)
        copy.bits((layer.profile ? 88 : 0) + (layer.level ? 8 : 0));
    copy.expGolomb();
    // Parameter set id, then chroma format; format 3 brings one more flag bit, as
    // sequenceParameterSet writes it.
    if (copy.expGolomb() == 3)
        copy.bits(1);
    // The old width and height are read and discarded.
    in.readExpGolomb();
    in.readExpGolomb();
    out.writeExpGolomb(width);
    out.writeExpGolomb(height);
    // The conformance window is left out, so the decoder outputs the whole coded picture.
    if (in.read(1) != 0) {
        for (int side = 0; side < 4; ++side)
            in.readExpGolomb();
    }
    out.write(0, 1);
    in.copyRest(out);
    // The original two header bytes go back in front.
    return unit.left(2) + withEmulationPrevention(out.finished());
}

struct HevcUnits {
    // The configuration's fields before its arrays.
    QByteArray fields;
    QList<QByteArray> configuration;
    // The NAL units of the item data, each without its 4-byte length prefix.
    QList<QByteArray> data;
};

// Big-endian value of size bytes at at; size must be at most 4.
quint32 bigEndian(const QByteArray& bytes, qsizetype at, int size)
{
    quint32 value = 0;
    for (int index = 0; index < size; ++index)
        value = value << 8 | quint8(bytes[at + index]);
    return value;
}

// The NAL units of a picture libheif's encoder wrote, which are whole.
HevcUnits hevcUnits(const CodedPicture& picture)
{
    const QByteArray body = picture.configuration.mid(8);
    HevcUnits units{body.left(22), {}, {}};
    qsizetype position = 23;
    for (int array = 0; array < quint8(body[22]); ++array) {
        const int count = int(bigEndian(body, position + 1, 2));
        position += 3;
        for (int unit = 0; unit < count; ++unit) {
            const qsizetype length = bigEndian(body, position, 2);
            units.configuration.append(body.mid(position + 2, length));
            position += 2 + length;
        }
    }
    // The item data is read as a run of units, each with a 4-byte length prefix.
    for (position = 0; position < picture.data.size();) {
        const qsizetype length = bigEndian(picture.data, position, 4);
        units.data.append(picture.data.mid(position + 4, length));
        position += 4 + length;
    }
    return units;
}

CodedPicture pictureOf(const HevcUnits& units)
{
    // The array count equals the number of units because each unit gets an array of its own, so
    // two units of one type give two arrays.
    QByteArray configuration = units.fields + char(units.configuration.size());
    for (const QByteArray& unit : units.configuration) {
        // An array of one unit, of that unit's type, complete.
        configuration.append(char(0x80 | nalUnitType(unit)));
        appendBigEndian(configuration, 1, 2);
        appendBigEndian(configuration, quint64(unit.size()), 2);
        configuration.append(unit);
    }
    QByteArray data;
    for (const QByteArray& unit : units.data) {
        // Units go back with 4-byte lengths, the form hevcUnits reads.
        appendBigEndian(data, quint64(unit.size()), 4);
        data.append(unit);
    }
    return {"hvc1", box("hvcC", configuration), data};
}

// Seven bits per byte, least significant first, with the top bit set on every byte but the last.
// For example, 300 becomes 0xAC 0x02, and 0 gives a single zero byte.
QByteArray leb128(quint64 value)
{
    QByteArray bytes;
    do {
        bytes.append(char((value & 0x7F) | (value > 0x7F ? 0x80 : 0)));
        value >>= 7;
    } while (value != 0);
    return bytes;
}

// Only the reduced still-picture form is rewritten: profile and still flag (4 bits), the reduced
// flag, then the 5-bit level. For any other header the payload comes back empty, and announcingAv1
// writes it as an OBU of size 0.
QByteArray announcingAv1SequenceHeader(const QByteArray& payload, quint32 width, quint32 height)
{
    BitReader in(payload);
    BitWriter out;
    BitCopier copy{in, out};
    copy.bits(4);
    if (copy.bits(1) == 0)
        return {};
    copy.bits(5);
    // The width and height fields are stored as their bit counts minus one; the old size is read
    // with those widths and dropped.
    const int widthBits = int(in.read(4)) + 1;
    const int heightBits = int(in.read(4)) + 1;
    in.read(widthBits);
    in.read(heightBits);
    // The new size is always written in 16-bit fields as value minus one, so width and height must
    // lie from 1 to 65536.
    out.write({{15, 4}, {15, 4}, {width - 1, 16}, {height - 1, 16}});
    in.copyRest(out);
    return out.finished();
}

// The OBUs of the data with each sequence header rewritten; libaom gives every OBU a size field.
QByteArray announcingAv1(const QByteArray& data, quint32 width, quint32 height)
{
    QByteArray rewritten;
    for (qsizetype position = 0; position < data.size();) {
        const quint8 header = quint8(data[position]);
        // A header byte with bit 0x04 set is followed by one more header byte before the size
        // field.
        const qsizetype sizeAt = position + ((header & 0x04) ? 2 : 1);
        quint64 length = 0;
        qsizetype payloadAt = sizeAt;
        // Decodes the LEB128 size that follows the header.
        for (int shift = 0;; shift += 7) {
            const quint8 byte = quint8(data[payloadAt++]);
            length |= quint64(byte & 0x7F) << shift;
            if (!(byte & 0x80))
                break;
        }
        QByteArray payload = data.mid(payloadAt, qsizetype(length));
        if (((header >> 3) & 0x0F) == 1)
            payload = announcingAv1SequenceHeader(payload, width, height);
        // Header bytes are kept, and the size is recomputed for the payload that may have changed
        // length; for example, a payload grown from 12 to 13 bytes gets size 0x0D.
        rewritten.append(data.mid(position, sizeAt - position) + leb128(quint64(payload.size())) + payload);
        // Advances by the original length, so the next OBU is found in the unchanged input.
        position = payloadAt + qsizetype(length);
    }
    return rewritten;
}

} // namespace

std::optional<CodedPicture> hevcPicture(int width, int height)
{
    return encodedPicture(heif_compression_HEVC, width, height);
}

std::optional<CodedPicture> av1Picture(int width, int height)
{
    return encodedPicture(heif_compression_AV1, width, height);
}

// For AV1 the av1C box is kept as it is and only the OBUs in the data are rewritten. For HEVC a
// sequence parameter set is rewritten whether it sits in the configuration or in the data.
CodedPicture announcing(const CodedPicture& picture, quint32 width, quint32 height)
{
    if (picture.itemType == "av01")
        return {picture.itemType, picture.configuration, announcingAv1(picture.data, width, height)};
    HevcUnits units = hevcUnits(picture);
    for (QList<QByteArray>* list : {&units.configuration, &units.data}) {
        for (QByteArray& unit : *list) {
            if (nalUnitType(unit) == sequenceParameterSetType)
                unit = announcingSequenceParameterSet(unit, width, height);
        }
    }
    return pictureOf(units);
}

// The parameter sets are put before the picture's own units, and the configuration is rebuilt with
// no arrays.
CodedPicture withParameterSetsInData(const CodedPicture& picture)
{
    HevcUnits units = hevcUnits(picture);
    units.data = units.configuration + units.data;
    units.configuration.clear();
    return pictureOf(units);
}

QByteArray sequenceParameterSet(const QList<SubLayer>& subLayers, int chromaFormat, quint32 width, quint32 height)
{
    BitWriter out;
    // Video parameter set 0, the sub-layers, temporal nesting, then the stream's profile, tier and level (Main,
    // level 3), whose bits matter to nothing read here.
    out.write({{0, 4}, {quint64(subLayers.size()), 3}, {1, 1}, {0x01600000, 32}, {0, 32}, {0x5A, 32}});
    for (const SubLayer& layer : subLayers) {
        out.write(layer.profile, 1);
        out.write(layer.level, 1);
    }
    // The flag pairs are padded to eight pairs, the layout announcingSequenceParameterSet reads
    // back.
    if (!subLayers.isEmpty())
        out.write(0, 2 * (8 - int(subLayers.size())));
    for (const SubLayer& layer : subLayers) {
        // Eleven bytes, that is 88 bits, of profile per sub-layer, plus one byte of level.
        for (int word = 0; layer.profile && word < 11; ++word)
            out.write(0xA5, 8);
        if (layer.level)
            out.write(0x5A, 8);
    }
    out.writeExpGolomb(0);
    out.writeExpGolomb(quint64(chromaFormat));
    // Chroma format 3 adds one more flag bit, written as 0.
    if (chromaFormat == 3)
        out.write(0, 1);
    out.writeExpGolomb(width);
    out.writeExpGolomb(height);
    // The stop bit follows the size directly, and a fixed 2-byte NAL header goes in front.
    return QByteArray("\x42\x01", 2) + withEmulationPrevention(out.finished());
}

QByteArray av1SequenceHeader(const SequenceHeader& header)
{
    BitWriter out;
    // Profile 0, then the still-picture and reduced-header flags, which both take
    // reducedStillPicture.
    out.write({{0, 3}, {header.reducedStillPicture, 1}, {header.reducedStillPicture, 1}});
    if (header.reducedStillPicture) {
        // The reduced form carries only the 5-bit level before the frame size.
        out.write(8, 5);
    } else {
        out.write(header.timingInfo, 1);
        // Display tick and time scale, then equal picture intervals of a number of ticks coded as uvlc (4: two
        // zeros, a one, then 01).
        if (header.timingInfo)
            out.write({{1001, 32}, {60000, 32}, {1, 1}, {0b00101, 5}, {header.decoderModel, 1}});
        // Buffer delays of 10 bits, the decoding tick, removal and presentation time lengths.
        if (header.decoderModel)
            out.write({{9, 5}, {90000, 32}, {31, 5}, {31, 5}});
        // The display delay flag, then the operating point count minus one in 5 bits, so
        // operatingPoints must lie from 1 to 32.
        out.write({{header.initialDisplayDelay, 1}, {quint64(header.operatingPoints - 1), 5}});
        for (int point = 0; point < header.operatingPoints; ++point) {
            // A level above 7, which brings a tier bit.
            out.write({{quint64(point), 12}, {9, 5}, {0, 1}});
            if (header.decoderModel)
                out.write({{1, 1}, {500, 10}, {500, 10}, {0, 1}});
            if (header.initialDisplayDelay)
                out.write({{1, 1}, {9, 4}});
        }
    }
    // The same 16-bit size fields, written as value minus one, that announcingAv1SequenceHeader
    // writes, so width and height must be at least 1.
    out.write({{15, 4}, {15, 4}, {header.width - 1, 16}, {header.height - 1, 16}});
    return out.finished();
}

QByteArray write(const File& file)
{
    QList<QByteArray> blobs;
    for (const Item& item : file.items) {
        // Each distinct data is kept once, in the order of its first use, and this order fixes its
        // offset in iloc.
        if (!item.data.isEmpty() && !blobs.contains(item.data))
            blobs.append(item.data);
    }
    const QByteArray type = box("ftyp", QByteArray("heic\0\0\0\0mif1heic", 16));
    // The offsets are absolute, so the meta box is written twice: its size does not depend on them.
    const qsizetype metaSize = meta(file, blobs, 0).size();
    // Data starts after ftyp, meta and the 8-byte mdat header; for example, a 24-byte ftyp and a
    // 300-byte meta give dataStart 332.
    const quint32 dataStart = quint32(type.size() + metaSize + 8);
    return type + meta(file, blobs, dataStart) + box("mdat", blobs.join());
}

QByteArray box(QByteArrayView type, const QByteArray& body)
{
    QByteArray bytes;
    // The 4-byte size counts the 8-byte header as well as the body.
    appendBigEndian(bytes, quint64(8 + body.size()), 4);
    return bytes + type.toByteArray() + body;
}

QByteArray imageSpatialExtents(quint32 width, quint32 height)
{
    QByteArray body;
    appendBigEndian(body, width, 4);
    appendBigEndian(body, height, 4);
    return fullBox("ispe", 0, body);
}

QByteArray auxiliaryType(const QByteArray& urn)
{
    return fullBox("auxC", 0, urn + '\0');
}

// Version and flags are zero here, so the output width and height take 16 bits each. Rows and
// columns are stored minus one in a byte each; for example, 2 by 3 becomes 1 and 2, so each must
// lie from 1 to 256.
QByteArray gridData(int rows, int columns, quint16 width, quint16 height)
{
    QByteArray data(2, '\0');
    data.append(char(rows - 1));
    data.append(char(columns - 1));
    appendBigEndian(data, width, 2);
    appendBigEndian(data, height, 2);
    return data;
}

QByteArray overlayData(quint16 width, quint16 height, int imageCount)
{
    // QList<QPoint>(imageCount) holds default points, so every image lies at (0, 0).
    return overlayData(width, height, QList<QPoint>(imageCount), false);
}

QByteArray overlayData(quint32 width, quint32 height, const QList<QPoint>& offsets, bool wideFields)
{
    // Version, flags, and a fill colour of four 16-bit components come before the canvas size.
    const int fieldSize = wideFields ? 4 : 2;
    QByteArray data(2, '\0');
    // Flags 1 switch the size and offset fields to 32 bits.
    data[1] = char(wideFields ? 1 : 0);
    data.append(QByteArray(8, '\0'));
    appendBigEndian(data, width, fieldSize);
    appendBigEndian(data, height, fieldSize);
    for (const QPoint offset : offsets) {
        // Offsets are cast to quint32 and cut to the field size, so -1 becomes 0xFFFF in 16-bit
        // fields.
        appendBigEndian(data, quint32(offset.x()), fieldSize);
        appendBigEndian(data, quint32(offset.y()), fieldSize);
    }
    return data;
}

} // namespace HeifTestFiles
