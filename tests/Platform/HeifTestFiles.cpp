#include "HeifTestFiles.h"

#include <libheif/heif.h>

#include <cstring>
#include <memory>

namespace HeifTestFiles {

namespace {

heif_error appendToByteArray(heif_context*, const void* data, size_t size, void* userdata)
{
    static_cast<QByteArray*>(userdata)->append(static_cast<const char*>(data), qsizetype(size));
    return heif_error{heif_error_Ok, heif_suberror_Unspecified, "ok"};
}

void appendBigEndian(QByteArray& bytes, quint64 value, int size)
{
    for (int shift = (size - 1) * 8; shift >= 0; shift -= 8)
        bytes.append(char((value >> shift) & 0xFF));
}

quint32 bigEndian32(const QByteArray& bytes, qsizetype at)
{
    quint32 value = 0;
    for (int index = 0; index < 4; ++index)
        value = value << 8 | quint8(bytes[at + index]);
    return value;
}

QByteArray fullBox(QByteArrayView type, int version, const QByteArray& body)
{
    return box(type, char(version) + QByteArray(3, '\0') + body);
}

// The first box of the type (header included), looking into the containers libheif writes; empty when there is
// none. Only files libheif wrote are read here, so sizes are taken as they are.
QByteArray findBox(const QByteArray& bytes, qsizetype from, qsizetype to, QByteArrayView type)
{
    while (from + 8 <= to) {
        const qsizetype size = bigEndian32(bytes, from);
        const QByteArrayView boxType = QByteArrayView(bytes).sliced(from + 4, 4);
        if (size < 8 || from + size > to)
            break;
        if (boxType == type)
            return bytes.mid(from, size);
        const qsizetype body = from + (boxType == "meta" ? 12 : 8);
        if (boxType == "meta" || boxType == "iprp" || boxType == "ipco") {
            if (QByteArray found = findBox(bytes, body, from + size, type); !found.isEmpty())
                return found;
        }
        from += size;
    }
    return {};
}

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
        for (const QByteArray& blob : blobs) {
            if (blob == item.data)
                break;
            offset += quint32(blob.size());
        }
        for (int extent = 0; extent < item.extents; ++extent) {
            appendBigEndian(body, offset, 4);
            appendBigEndian(body, quint64(item.data.size()), 4);
        }
    }
    return fullBox("iloc", 0, body);
}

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
    for (const Reference& reference : file.references) {
        QByteArray body;
        appendBigEndian(body, reference.from, 2);
        appendBigEndian(body, quint64(reference.to.size()), 2);
        for (const quint32 to : reference.to)
            appendBigEndian(body, to, 2);
        references.append(box(reference.type, body));
    }
    QByteArray associations;
    appendBigEndian(associations, quint64(file.items.size()), 4);
    for (const Item& item : file.items) {
        appendBigEndian(associations, item.id, 2);
        associations.append(char(item.properties.size()));
        for (const int property : item.properties)
            associations.append(char(property));
    }
    const QByteArray properties = box("ipco", file.properties.join()) + fullBox("ipma", 0, associations);
    return fullBox(
        "meta", 0,
        handler + fullBox("pitm", 0, primary) + itemLocations(file, blobs, dataStart) + fullBox("iinf", 0, entries) +
            (references.isEmpty() ? QByteArray() : fullBox("iref", 0, references)) + box("iprp", properties));
}

} // namespace

QByteArray written(heif_context* context)
{
    QByteArray bytes;
    heif_writer writer{};
    writer.writer_api_version = 1;
    writer.write = &appendToByteArray;
    heif_context_write(context, &writer, &bytes);
    return bytes;
}

std::optional<CodedPicture> hevcPicture(int width, int height)
{
    std::unique_ptr<heif_context, void (*)(heif_context*)> context(heif_context_alloc(), &heif_context_free);
    heif_encoder* encoder = nullptr;
    if (heif_context_get_encoder_for_format(context.get(), heif_compression_HEVC, &encoder).code != heif_error_Ok)
        return std::nullopt;
    heif_encoder_set_lossy_quality(encoder, 50);
    heif_image* image = nullptr;
    heif_image_create(width, height, heif_colorspace_YCbCr, heif_chroma_420, &image);
    const int chromaWidth = (width + 1) / 2;
    const int chromaHeight = (height + 1) / 2;
    for (const auto& [channel, planeWidth, planeHeight, value] :
         {std::tuple{heif_channel_Y, width, height, 100}, std::tuple{heif_channel_Cb, chromaWidth, chromaHeight, 90},
          std::tuple{heif_channel_Cr, chromaWidth, chromaHeight, 160}}) {
        heif_image_add_plane(image, channel, planeWidth, planeHeight, 8);
        int stride = 0;
        uint8_t* plane = heif_image_get_plane(image, channel, &stride);
        for (int y = 0; y < planeHeight; ++y)
            memset(plane + y * stride, value, size_t(planeWidth));
    }
    heif_image_handle* handle = nullptr;
    const heif_error encoded = heif_context_encode_image(context.get(), image, encoder, nullptr, &handle);
    if (handle)
        heif_image_handle_release(handle);
    heif_image_release(image);
    heif_encoder_release(encoder);
    if (encoded.code != heif_error_Ok)
        return std::nullopt;
    const QByteArray file = written(context.get());
    // libheif writes the one picture's data alone in the media data box.
    const QByteArray mediaData = findBox(file, 0, file.size(), "mdat");
    CodedPicture picture{"hvc1", findBox(file, 0, file.size(), "hvcC"), mediaData.mid(8)};
    if (picture.configuration.isEmpty() || picture.data.isEmpty())
        return std::nullopt;
    return picture;
}

QByteArray write(const File& file)
{
    QList<QByteArray> blobs;
    for (const Item& item : file.items) {
        if (!item.data.isEmpty() && !blobs.contains(item.data))
            blobs.append(item.data);
    }
    const QByteArray type = box("ftyp", QByteArray("heic\0\0\0\0mif1heic", 16));
    // The offsets are absolute, so the meta box is written twice: its size does not depend on them.
    const qsizetype metaSize = meta(file, blobs, 0).size();
    const quint32 dataStart = quint32(type.size() + metaSize + 8);
    return type + meta(file, blobs, dataStart) + box("mdat", blobs.join());
}

QByteArray box(QByteArrayView type, const QByteArray& body)
{
    QByteArray bytes;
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
    // Version, flags and a fill colour of four 16-bit components come before the canvas size.
    QByteArray data(10, '\0');
    appendBigEndian(data, width, 2);
    appendBigEndian(data, height, 2);
    data.append(QByteArray(4 * imageCount, '\0'));
    return data;
}

} // namespace HeifTestFiles
