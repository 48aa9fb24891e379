#include "Platform/HeifDecodeBudget.h"

#include "Platform/HeifCodedStream.h"

#include <QHash>
#include <QList>
#include <QSet>

#include <algorithm>
#include <limits>
#include <utility>

#include <optional>

namespace {

constexpr quint32 fourCC(const char (&code)[5])
{
    return quint32(quint8(code[0])) << 24 | quint32(quint8(code[1])) << 16 | quint32(quint8(code[2])) << 8 |
           quint32(quint8(code[3]));
}

// Big-endian fields read within a byte range; any read past its end fails the whole reader.
struct FieldReader {
    QByteArrayView bytes;
    qsizetype position = 0;
    qsizetype end = 0;
    bool failed = false;

    quint64 read(int size)
    {
        if (failed || size < 0 || size > 8 || end - position < size) {
            failed = true;
            return 0;
        }
        quint64 value = 0;
        for (int index = 0; index < size; ++index)
            value = value << 8 | quint8(bytes[position + index]);
        position += size;
        return value;
    }
    void skip(qsizetype count)
    {
        if (failed || count < 0 || end - position < count)
            failed = true;
        else
            position += count;
    }
};

struct Box {
    quint32 type = 0;
    qsizetype body = 0;
    qsizetype end = 0;
};

// The box at the position, its end clamped to the enclosing range as libheif reads a cut file.
std::optional<Box> boxAt(QByteArrayView bytes, qsizetype position, qsizetype end)
{
    FieldReader reader{bytes, position, end};
    quint64 size = reader.read(4);
    const quint32 type = quint32(reader.read(4));
    if (size == 1)
        size = reader.read(8);
    else if (size == 0)
        size = quint64(end - position);
    if (reader.failed || size < quint64(reader.position - position))
        return std::nullopt;
    const qsizetype boxEnd = size > quint64(end - position) ? end : position + qsizetype(size);
    return Box{type, reader.position, boxEnd};
}

// The boxes in the range, or nothing when there are more than any real file's structure holds.
std::optional<QList<Box>> childBoxes(QByteArrayView bytes, qsizetype position, qsizetype end)
{
    QList<Box> boxes;
    while (position < end) {
        const std::optional<Box> box = boxAt(bytes, position, end);
        if (!box)
            break;
        if (boxes.size() == HeifDecodeBudget::maximumEntries)
            return std::nullopt;
        boxes.append(*box);
        position = box->end;
    }
    return boxes;
}

struct Extent {
    quint64 offset = 0;
    quint64 length = 0;
};

struct Location {
    int constructionMethod = 0;
    quint64 baseOffset = 0;
    QList<Extent> extents;
};

// Every entry is kept where a hostile file repeats an item number, since libheif's choice among them is its own.
struct Items {
    QMultiHash<quint32, quint32> types;
    QMultiHash<quint32, Location> locations;
    // Item to the items it is derived from, and item to the auxiliary items that belong to it.
    QMultiHash<quint32, quint32> derivedFrom;
    QMultiHash<quint32, quint32> auxiliaries;
    std::optional<Box> itemData;
    // The properties of the first container, which is the one libheif reads, and each item's one-based places in
    // them, from every association box, since later versions of libheif merge them.
    std::optional<QList<Box>> properties;
    QMultiHash<quint32, int> associations;
};

bool validFieldSize(int size)
{
    return size == 0 || size == 4 || size == 8;
}

bool readItemInfo(QByteArrayView bytes, const Box& box, Items& items)
{
    FieldReader reader{bytes, box.body, box.end};
    const int version = int(reader.read(1));
    reader.skip(3);
    reader.skip(version == 0 ? 2 : 4);
    if (reader.failed)
        return true;
    const std::optional<QList<Box>> entries = childBoxes(bytes, reader.position, box.end);
    if (!entries)
        return false;
    for (const Box& entry : *entries) {
        if (entry.type != fourCC("infe"))
            continue;
        FieldReader fields{bytes, entry.body, entry.end};
        const int entryVersion = int(fields.read(1));
        fields.skip(3);
        if (entryVersion < 2)
            continue;
        const quint32 itemID = quint32(fields.read(entryVersion == 2 ? 2 : 4));
        fields.skip(2);
        const quint32 type = quint32(fields.read(4));
        if (!fields.failed)
            items.types.insert(itemID, type);
    }
    return true;
}

bool readItemLocations(QByteArrayView bytes, const Box& box, Items& items)
{
    FieldReader reader{bytes, box.body, box.end};
    const int version = int(reader.read(1));
    reader.skip(3);
    const int sizes = int(reader.read(1));
    const int moreSizes = int(reader.read(1));
    const int offsetSize = sizes >> 4;
    const int lengthSize = sizes & 0x0F;
    const int baseOffsetSize = moreSizes >> 4;
    const int indexSize = version == 1 || version == 2 ? moreSizes & 0x0F : 0;
    if (version > 2 || !validFieldSize(offsetSize) || !validFieldSize(lengthSize) || !validFieldSize(baseOffsetSize) ||
        !validFieldSize(indexSize))
        return false;
    const quint64 itemCount = reader.read(version < 2 ? 2 : 4);
    if (itemCount > quint64(HeifDecodeBudget::maximumEntries))
        return false;
    qsizetype extentTotal = 0;
    for (quint64 item = 0; item < itemCount && !reader.failed; ++item) {
        const quint32 itemID = quint32(reader.read(version < 2 ? 2 : 4));
        Location location;
        if (version >= 1)
            location.constructionMethod = int(reader.read(2) & 0x0F);
        reader.skip(2);
        location.baseOffset = reader.read(baseOffsetSize);
        const quint64 extentCount = reader.read(2);
        extentTotal += qsizetype(extentCount);
        if (extentTotal > HeifDecodeBudget::maximumEntries)
            return false;
        // Extents of no bytes at all are all the same: one that states no length.
        if (indexSize + offsetSize + lengthSize == 0 && extentCount > 0)
            location.extents.append(Extent{});
        for (quint64 extent = 0; extent < extentCount && indexSize + offsetSize + lengthSize > 0 && !reader.failed;
             ++extent) {
            reader.skip(indexSize);
            const quint64 offset = reader.read(offsetSize);
            const quint64 length = reader.read(lengthSize);
            location.extents.append({offset, length});
        }
        if (!reader.failed)
            items.locations.insert(itemID, location);
    }
    return !reader.failed;
}

struct Reference {
    quint32 type = 0;
    quint32 from = 0;
    QList<quint32> to;
    bool operator==(const Reference&) const = default;
};

// The fields of one reference, from the position on; the reader's position is then where they end. Nothing when the
// references read so far name more than maximumEntries items in all.
std::optional<Reference> readReference(FieldReader& fields, quint32 type, int idSize, qsizetype& named)
{
    Reference reference{type, quint32(fields.read(idSize)), {}};
    const quint64 count = fields.read(2);
    for (quint64 index = 0; index < count && !fields.failed; ++index) {
        const quint32 to = quint32(fields.read(idSize));
        if (fields.failed)
            break;
        if (++named > HeifDecodeBudget::maximumEntries)
            return std::nullopt;
        reference.to.append(to);
    }
    return reference;
}

bool readItemReferences(QByteArrayView bytes, const Box& box, Items& items)
{
    FieldReader reader{bytes, box.body, box.end};
    const int version = int(reader.read(1));
    reader.skip(3);
    if (reader.failed)
        return true;
    const int idSize = version == 0 ? 2 : 4;
    const std::optional<QList<Box>> boxes = childBoxes(bytes, reader.position, box.end);
    if (!boxes)
        return false;
    QList<Reference> references;
    qsizetype named = 0;
    for (const Box& child : *boxes) {
        FieldReader fields{bytes, child.body, child.end};
        const std::optional<Reference> reference = readReference(fields, child.type, idSize, named);
        if (!reference)
            return false;
        references.append(*reference);
    }
    // Each reference is a box, but libheif reads the next one right where the last one's fields end, whatever size
    // its box states. Both readings are kept, so that a reference hidden from either is still checked.
    QList<Reference> sequential;
    named = 0;
    while (reader.position < box.end && !reader.failed) {
        const quint64 size = reader.read(4);
        const quint32 type = quint32(reader.read(4));
        reader.skip(size == 1 ? 8 : 0);
        reader.skip(type == fourCC("uuid") ? 16 : 0);
        if (reader.failed)
            break;
        const std::optional<Reference> reference = readReference(reader, type, idSize, named);
        if (!reference || sequential.size() == HeifDecodeBudget::maximumEntries)
            return false;
        sequential.append(*reference);
    }
    for (const Reference& reference : sequential) {
        if (!references.contains(reference))
            references.append(reference);
    }
    for (const Reference& reference : references) {
        for (const quint32 to : reference.to) {
            // An auxiliary image names the image it belongs to.
            if (reference.type == fourCC("dimg"))
                items.derivedFrom.insert(reference.from, to);
            else if (reference.type == fourCC("auxl"))
                items.auxiliaries.insert(to, reference.from);
        }
    }
    return true;
}

bool readPropertyAssociations(QByteArrayView bytes, const Box& box, Items& items)
{
    FieldReader reader{bytes, box.body, box.end};
    const int version = int(reader.read(1));
    const bool wideIndexes = reader.read(3) & 1;
    const quint64 entryCount = reader.read(4);
    if (entryCount > quint64(HeifDecodeBudget::maximumEntries))
        return false;
    for (quint64 entry = 0; entry < entryCount && !reader.failed; ++entry) {
        const quint32 itemID = quint32(reader.read(version < 1 ? 2 : 4));
        const quint64 count = reader.read(1);
        for (quint64 association = 0; association < count && !reader.failed; ++association) {
            // The top bit says whether the property is essential.
            const quint64 value = reader.read(wideIndexes ? 2 : 1);
            if (!reader.failed)
                items.associations.insert(itemID, int(value & (wideIndexes ? 0x7FFF : 0x7F)));
        }
    }
    return true;
}

bool readItemProperties(QByteArrayView bytes, const Box& box, Items& items)
{
    const std::optional<QList<Box>> boxes = childBoxes(bytes, box.body, box.end);
    if (!boxes)
        return false;
    for (const Box& child : *boxes) {
        if (child.type == fourCC("ipco") && !items.properties) {
            items.properties = childBoxes(bytes, child.body, child.end);
            if (!items.properties)
                return false;
        } else if (child.type == fourCC("ipma") && !readPropertyAssociations(bytes, child, items)) {
            return false;
        }
    }
    return true;
}

std::optional<Items> readItems(QByteArrayView bytes)
{
    const std::optional<QList<Box>> topBoxes = childBoxes(bytes, 0, bytes.size());
    if (!topBoxes)
        return std::nullopt;
    for (const Box& top : *topBoxes) {
        if (top.type != fourCC("meta"))
            continue;
        const std::optional<QList<Box>> boxes = childBoxes(bytes, top.body + 4, top.end);
        if (!boxes)
            return std::nullopt;
        Items items;
        for (const Box& box : *boxes) {
            const bool read = box.type == fourCC("iinf")   ? readItemInfo(bytes, box, items)
                              : box.type == fourCC("iloc") ? readItemLocations(bytes, box, items)
                              : box.type == fourCC("iref") ? readItemReferences(bytes, box, items)
                              : box.type == fourCC("iprp") ? readItemProperties(bytes, box, items)
                                                           : true;
            if (!read)
                return std::nullopt;
            if (box.type == fourCC("idat") && !items.itemData)
                items.itemData = box;
        }
        return items;
    }
    return std::nullopt;
}

// The byte ranges of an item's extents, or nothing when one lies outside the file or states no length. The standard
// reads no length as all the rest, but libheif 1.15 as no bytes at all, so that it would decode other bytes than
// were checked (and hand an empty stream to a decoder that leaks on it).
std::optional<QList<std::pair<qsizetype, qsizetype>>> extentRanges(QByteArrayView bytes, const Items& items,
                                                                   const Location& location)
{
    qsizetype start = 0;
    qsizetype end = bytes.size();
    if (location.constructionMethod == 1) {
        if (!items.itemData)
            return std::nullopt;
        start = items.itemData->body;
        end = items.itemData->end;
    } else if (location.constructionMethod != 0) {
        return std::nullopt;
    }
    QList<std::pair<qsizetype, qsizetype>> ranges;
    for (const Extent& extent : location.extents) {
        const quint64 available = quint64(end - start);
        if (extent.length == 0 || location.baseOffset > available || extent.offset > available - location.baseOffset)
            return std::nullopt;
        const qsizetype from = start + qsizetype(location.baseOffset + extent.offset);
        ranges.append({from, qsizetype(std::min(extent.length, quint64(end - from)))});
    }
    return ranges;
}

// How many bytes an item's data holds, counted without gathering them; every extent may name the same bytes.
std::optional<qint64> itemLength(QByteArrayView bytes, const Items& items, const Location& location)
{
    const auto ranges = extentRanges(bytes, items, location);
    if (!ranges)
        return std::nullopt;
    qint64 length = 0;
    for (const auto& range : *ranges)
        length += range.second;
    return length;
}

// The first bytes of an item's data, gathered over its extents, or nothing when they lie outside the file.
std::optional<QByteArray> itemPrefix(QByteArrayView bytes, const Items& items, const Location& location,
                                     qsizetype wanted)
{
    const auto ranges = extentRanges(bytes, items, location);
    if (!ranges)
        return std::nullopt;
    QByteArray prefix;
    for (const auto& [from, length] : *ranges) {
        if (prefix.size() >= wanted)
            break;
        prefix.append(bytes.sliced(from, std::min(length, wanted - prefix.size())));
    }
    return prefix;
}

// The pixels of a grid or overlay canvas, or nothing when its size cannot be read or exceeds the pixel area, or when
// the overlay places an image above or left of the canvas: libheif 1.15 then copies a row from past the end of that
// image (above, or left of a canvas wider than the image reaches).
std::optional<qint64> canvasPixels(QByteArrayView bytes, const Items& items, quint32 itemID, quint32 type,
                                   qint64 maximumPixels)
{
    // The sizes follow a version, flags, and either the rows and columns of a grid or the fill colour of an overlay;
    // an overlay's offsets, one pair for each image it names, follow the sizes.
    const bool isOverlay = type == fourCC("iovl");
    const qsizetype sizesAt = isOverlay ? 10 : 4;
    const qsizetype offsets = isOverlay ? items.derivedFrom.count(itemID) : 0;
    const QList<Location> locations = items.locations.values(itemID);
    if (locations.isEmpty())
        return std::nullopt;
    qint64 pixels = 0;
    for (const Location& location : locations) {
        const std::optional<QByteArray> data = itemPrefix(bytes, items, location, sizesAt + 8 * (1 + offsets));
        if (!data || data->size() < 2)
            return std::nullopt;
        const int fieldSize = (quint8(data->at(1)) & 1) ? 4 : 2;
        FieldReader reader{QByteArrayView(*data), sizesAt, data->size()};
        const quint64 width = reader.read(fieldSize);
        const quint64 height = reader.read(fieldSize);
        if (reader.failed || width == 0 || height == 0 || width * height > quint64(maximumPixels))
            return std::nullopt;
        pixels = std::max(pixels, qint64(width * height));
        for (qsizetype offset = 0; offset < offsets; ++offset) {
            const quint64 left = reader.read(fieldSize);
            const quint64 top = reader.read(fieldSize);
            if (reader.failed)
                break;
            if ((left | top) >> (8 * fieldSize - 1))
                return std::nullopt;
        }
    }
    return pixels;
}

// The bodies of all the item's properties of the type, since libheif's choice among repeated ones is its own.
QList<QByteArrayView> propertyBodies(QByteArrayView bytes, const Items& items, quint32 itemID, quint32 type)
{
    QList<QByteArrayView> bodies;
    if (!items.properties)
        return bodies;
    for (const int place : items.associations.values(itemID)) {
        if (place >= 1 && place <= items.properties->size() && items.properties->at(place - 1).type == type) {
            const Box& property = items.properties->at(place - 1);
            bodies.append(bytes.sliced(property.body, property.end - property.body));
        }
    }
    return bodies;
}

// Whether libheif decodes the auxiliary image with the image it belongs to, which it does for alpha planes only;
// depth maps and gain maps are left alone.
bool isAlpha(QByteArrayView bytes, const Items& items, quint32 itemID)
{
    for (QByteArrayView body : propertyBodies(bytes, items, itemID, fourCC("auxC"))) {
        // The type's text follows the version and flags and ends at a zero byte.
        body = body.sliced(std::min<qsizetype>(4, body.size()));
        if (const qsizetype end = body.indexOf('\0'); end >= 0)
            body = body.first(end);
        if (body == "urn:mpeg:avc:2015:auxid:1" || body == "urn:mpeg:hevc:2015:auxid:1" ||
            body == "urn:mpeg:mpegB:cicp:systems:auxiliary:alpha")
            return true;
    }
    return false;
}

quint64 saturatedProduct(quint64 first, quint64 second)
{
    constexpr quint64 largest = quint64(std::numeric_limits<qint64>::max());
    if (first != 0 && second > largest / first)
        return largest;
    return std::min(first * second, largest);
}

// Whether a coded size stays within the announced one once that is padded to whole 64-pixel coding blocks, which
// is as far as encoders pad a picture (libheif's codes a 100-pixel-wide one 112 wide and crops it back).
bool withinAnnouncedSize(HeifCodedStream::PictureSize coded, quint64 width, quint64 height)
{
    const auto padded = [](quint64 length) { return (length + 63) / 64 * 64; };
    return coded.width <= padded(width) && coded.height <= padded(height);
}

// The pixels the decoder fills for a coded item (its largest picture as many times as pictures start in its data),
// or nothing when its data cannot be read, announces no picture size, or codes a picture larger than its spatial
// extents say. A tile that announces 64 by 64 pixels may otherwise code 5,900 by 5,900, which libheif decodes
// whole.
std::optional<qint64> codedPixels(QByteArrayView bytes, const Items& items, quint32 itemID, quint32 type)
{
    const bool isHevc = type == fourCC("hvc1");
    const QList<QByteArrayView> configurations =
        propertyBodies(bytes, items, itemID, isHevc ? fourCC("hvcC") : fourCC("av1C"));
    const QList<QByteArrayView> extents = propertyBodies(bytes, items, itemID, fourCC("ispe"));
    const QList<Location> locations = items.locations.values(itemID);
    if (configurations.isEmpty() || extents.isEmpty() || locations.isEmpty())
        return std::nullopt;
    quint64 pixels = 0;
    for (const Location& location : locations) {
        const std::optional<QByteArray> data =
            itemPrefix(bytes, items, location, HeifDecodeBudget::maximumCodedBytes + 1);
        if (!data || data->size() > HeifDecodeBudget::maximumCodedBytes)
            return std::nullopt;
        for (const QByteArrayView configuration : configurations) {
            const std::optional<HeifCodedStream::Contents> contents =
                isHevc ? HeifCodedStream::hevc(configuration, *data) : HeifCodedStream::av1(configuration, *data);
            if (!contents || contents->sizes.isEmpty())
                return std::nullopt;
            for (const HeifCodedStream::PictureSize size : contents->sizes) {
                for (const QByteArrayView extent : extents) {
                    FieldReader reader{extent, 4, extent.size()};
                    const quint64 width = reader.read(4);
                    const quint64 height = reader.read(4);
                    if (reader.failed || !withinAnnouncedSize(size, width, height))
                        return std::nullopt;
                }
                const quint64 pictures = quint64(std::max<qint64>(contents->pictures, 1));
                pixels = std::max(pixels, saturatedProduct(saturatedProduct(size.width, size.height), pictures));
            }
        }
    }
    return qint64(pixels);
}

// How many times libheif decodes each item to decode one: once for each path to it through the items derived images
// are made of and the alpha planes that belong to any of them. Nothing when that makes more than maximumDecodes in
// all. The structure has been checked to hold no cycle, so the walk ends at that bound.
std::optional<QHash<quint32, qint64>> decodeCounts(QByteArrayView bytes, const Items& items, quint32 itemID)
{
    QHash<quint32, qint64> counts;
    QHash<quint32, bool> alpha;
    int total = 0;
    QList<quint32> pending{itemID};
    while (!pending.isEmpty()) {
        const quint32 current = pending.takeLast();
        if (++total > HeifDecodeBudget::maximumDecodes)
            return std::nullopt;
        ++counts[current];
        pending.append(items.derivedFrom.values(current));
        for (const quint32 auxiliary : items.auxiliaries.values(current)) {
            if (!alpha.contains(auxiliary))
                alpha.insert(auxiliary, isAlpha(bytes, items, auxiliary));
            if (alpha.value(auxiliary))
                pending.append(auxiliary);
        }
    }
    return counts;
}

bool isCoded(quint32 type)
{
    return type == fourCC("hvc1") || type == fourCC("av01");
}

bool isCanvas(quint32 type)
{
    return type == fourCC("grid") || type == fourCC("iovl");
}

// Whether the work of all the decodes stays within the budgets: the coded bytes they read, and the pixels of the
// coded pictures and of the canvases they fill. A grid's tiles overhang its right and bottom edges (a 16-megapixel
// photo of 512-pixel tiles codes 16.5 million pixels), so each pixel budget is a quarter more than the pixel area;
// that leaves an alpha plane as large as its picture room for pictures of 8 megapixels.
bool workFits(QByteArrayView bytes, const Items& items, const QHash<quint32, qint64>& counts, qint64 maximumPixels)
{
    // The bytes are counted from the extents first, so that no more than the budget is ever gathered.
    qint64 codedBytes = 0;
    for (auto entry = counts.cbegin(); entry != counts.cend(); ++entry) {
        const QList<quint32> types = items.types.values(entry.key());
        if (std::none_of(types.cbegin(), types.cend(), isCoded))
            continue;
        for (const Location& location : items.locations.values(entry.key())) {
            const std::optional<qint64> length = itemLength(bytes, items, location);
            if (!length)
                return false;
            codedBytes += entry.value() * *length;
            if (codedBytes > HeifDecodeBudget::maximumCodedBytes)
                return false;
        }
    }
    const quint64 pixelBudget = quint64(maximumPixels) + quint64(maximumPixels) / 4;
    quint64 coded = 0;
    quint64 canvases = 0;
    for (auto entry = counts.cbegin(); entry != counts.cend(); ++entry) {
        for (const quint32 type : items.types.values(entry.key())) {
            const std::optional<qint64> pixels = isCanvas(type)
                                                     ? canvasPixels(bytes, items, entry.key(), type, maximumPixels)
                                                 : isCoded(type) ? codedPixels(bytes, items, entry.key(), type)
                                                                 : std::optional<qint64>(0);
            if (!pixels)
                return false;
            quint64& total = isCanvas(type) ? canvases : coded;
            total = std::min(total + saturatedProduct(quint64(entry.value()), quint64(*pixels)), pixelBudget + 1);
            if (total > pixelBudget)
                return false;
        }
    }
    return true;
}

// The item types libheif 1.15 decodes; it asserts on a derived image that names any other.
bool isDecodable(quint32 type)
{
    return isCoded(type) || isCanvas(type) || type == fourCC("iden");
}

// Walks every item that decoding one item reaches, each once: an item's height (the levels of derivation below
// it) is kept, so that one reached again deeper down is measured against the depth without a second walk.
class Structure {
public:
    explicit Structure(const Items& items) : m_items(items) {}

    // The item's height, or nothing when it or an item below it does not fit; the walk stops at the depth bound, so
    // a cycle is refused after a few levels.
    std::optional<int> height(quint32 item, int depth)
    {
        if (depth > HeifDecodeBudget::maximumDepth || m_visiting.contains(item))
            return std::nullopt;
        if (const auto known = m_heights.constFind(item); known != m_heights.cend()) {
            if (depth + *known > HeifDecodeBudget::maximumDepth)
                return std::nullopt;
            return *known;
        }
        const QList<quint32> types = m_items.types.values(item);
        if (types.isEmpty())
            return std::nullopt;
        for (const quint32 type : types) {
            if (!isDecodable(type))
                return std::nullopt;
        }
        m_visiting.insert(item);
        int itemHeight = 0;
        for (const quint32 next : m_items.derivedFrom.values(item) + m_items.auxiliaries.values(item)) {
            const std::optional<int> below = height(next, depth + 1);
            if (!below)
                return std::nullopt;
            itemHeight = std::max(itemHeight, *below + 1);
        }
        m_visiting.remove(item);
        m_heights.insert(item, itemHeight);
        return itemHeight;
    }

private:
    const Items& m_items;
    QSet<quint32> m_visiting;
    QHash<quint32, int> m_heights;
};

} // namespace

namespace HeifDecodeBudget {

bool readable(QByteArrayView file)
{
    return readItems(file).has_value();
}

bool fits(QByteArrayView file, quint32 itemID, qint64 maximumPixels)
{
    const std::optional<Items> items = readItems(file);
    if (!items || !Structure(*items).height(itemID, 0))
        return false;
    const std::optional<QHash<quint32, qint64>> counts = decodeCounts(file, *items, itemID);
    return counts && workFits(file, *items, *counts, maximumPixels);
}

} // namespace HeifDecodeBudget
