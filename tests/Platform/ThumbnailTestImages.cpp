/*
 * Builds small test pictures and whole image files in many formats, all as in-memory byte arrays.
 * everyFormat feeds most encoders the red-left, blue-right picture from halves(), so readers can
 * be checked with isReddish and isBluish. Qt's writers, libheif and zlib make some files; the GIF,
 * JPEG, TGA, MNG, icon, TIFF, SVGZ and PNG-chunk bytes are laid out field by field with the local
 * endian helpers and CRC-32. The JPEG builders share one path: assembledJpeg and
 * standardProgressiveScans produce JpegScan lists, which assembledJpegOfScans turns into segments,
 * filling any scan without data from greyScanData.
 */
#include "ThumbnailTestImages.h"

#include "HeifTestFiles.h"

#include <QBuffer>
#include <QImageWriter>
#include <QPainter>
#include <QPdfWriter>

#include <libheif/heif.h>
#include <zlib.h>

#include <algorithm>
#include <memory>

namespace ThumbnailTestImages {

// Fills the left width/2 columns red and the rest blue, so an odd width gives blue the extra
// column: width 5 gives two red and three blue.
QImage halves(int width, int height)
{
    QImage image(width, height, QImage::Format_RGB32);
    QPainter painter(&image);
    painter.fillRect(0, 0, width / 2, height, Qt::red);
    painter.fillRect(width / 2, 0, width - width / 2, height, Qt::blue);
    return image;
}

// Encodes as PNG into an in-memory buffer; the array grows as the buffer is written, and stays
// empty if saving fails.
QByteArray png(const QImage& image)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

QByteArray pdfPage(const QImage& image, QSizeF points)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QPdfWriter writer(&buffer);
    writer.setPageSize(QPageSize(points, QPageSize::Point));
    writer.setPageMargins(QMarginsF());
    // At 72 dots an inch one device unit is one point, so a target rectangle given in points
    // covers the whole margin-free page.
    writer.setResolution(72);
    QPainter painter(&writer);
    painter.drawImage(QRectF(QPointF(), points), image);
    // Ending the painter finishes the PDF into the buffer before the bytes are returned.
    painter.end();
    return bytes;
}

// Writes the picture as JPEG, then splices in an APP1 Exif segment whose orientation value 6 asks
// viewers to turn the stored picture a quarter turn clockwise.
QByteArray jpegRotatedClockwise(const QImage& image)
{
    QByteArray jpeg;
    QBuffer buffer(&jpeg);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPEG", 95);
    // Big-endian TIFF header, one IFD entry: Orientation (0x0112), SHORT, count 1, value 6.
    const QByteArray exif = QByteArray("Exif\0\0", 6) + QByteArray("MM\0*\0\0\0\x08", 8) + QByteArray("\0\x01", 2) +
                            QByteArray("\x01\x12\0\x03\0\0\0\x01\0\x06\0\0", 12) + QByteArray("\0\0\0\0", 4);
    // The segment length counts its own two bytes but not the marker: 32 bytes of Exif data give
    // 34.
    const int length = int(exif.size()) + 2;
    QByteArray segment("\xFF\xE1", 2);
    segment.append(char(length >> 8));
    segment.append(char(length & 0xFF));
    segment.append(exif);
    // The segment goes straight after the two-byte start-of-image marker, ahead of the encoder's
    // own segments.
    return jpeg.left(2) + segment + jpeg.mid(2);
}

QByteArray heic(const QImage& source)
{
    heif_context* context = heif_context_alloc();
    heif_encoder* encoder = nullptr;
    // With no HEVC encoder available to libheif, an empty array comes back, and everyFormat then
    // leaves HEIC out.
    if (heif_context_get_encoder_for_format(context, heif_compression_HEVC, &encoder).code != heif_error_Ok) {
        heif_context_free(context);
        return {};
    }
    heif_encoder_set_lossy_quality(encoder, 90);
    // libheif's interleaved RGB plane takes three bytes a pixel, so the picture is first converted
    // to that layout.
    const QImage rgb = source.convertToFormat(QImage::Format_RGB888);
    heif_image* image = nullptr;
    heif_image_create(rgb.width(), rgb.height(), heif_colorspace_RGB, heif_chroma_interleaved_RGB, &image);
    heif_image_add_plane(image, heif_channel_interleaved, rgb.width(), rgb.height(), 8);
    int stride = 0;
    uint8_t* plane = heif_image_get_plane(image, heif_channel_interleaved, &stride);
    // Copied row by row because the plane's stride may be wider than three bytes times the row's
    // width.
    for (int y = 0; y < rgb.height(); ++y)
        memcpy(plane + y * stride, rgb.constScanLine(y), size_t(rgb.width() * 3));
    heif_image_handle* handle = nullptr;
    heif_context_encode_image(context, image, encoder, nullptr, &handle);
    heif_image_handle* thumbnail = nullptr;
    // A thumbnail item is added with a bounding size of half the longer side: 64 by 32 gives 32.
    heif_context_encode_thumbnail(context, image, handle, encoder, nullptr, std::max(rgb.width(), rgb.height()) / 2,
                                  &thumbnail);
    const QByteArray bytes = HeifTestFiles::written(context);
    // Handles are released only when encoding produced them.
    if (thumbnail)
        heif_image_handle_release(thumbnail);
    if (handle)
        heif_image_handle_release(handle);
    heif_image_release(image);
    heif_encoder_release(encoder);
    heif_context_free(context);
    return bytes;
}

// Reads a HEIF file from memory and reports the primary image's ID and its thumbnail's ID, or
// nothing when the file cannot be parsed, has no primary image or has no thumbnail.
std::optional<HeicItems> heicItems(const QByteArray& file)
{
    // The context reads the bytes without copying them, so file must outlive the context, which
    // ends with this function.
    std::unique_ptr<heif_context, void (*)(heif_context*)> context(heif_context_alloc(), &heif_context_free);
    HeicItems items;
    heif_image_handle* primary = nullptr;
    if (heif_context_read_from_memory_without_copy(context.get(), file.constData(), size_t(file.size()), nullptr)
                .code != heif_error_Ok ||
        heif_context_get_primary_image_ID(context.get(), &items.primary).code != heif_error_Ok ||
        heif_context_get_primary_image_handle(context.get(), &primary).code != heif_error_Ok)
        return std::nullopt;
    // At most one thumbnail ID is fetched, so any count other than one means the primary has none.
    const int thumbnails = heif_image_handle_get_list_of_thumbnail_IDs(primary, &items.thumbnail, 1);
    // Released before the count is checked so the handle is freed on both outcomes.
    heif_image_handle_release(primary);
    if (thumbnails != 1)
        return std::nullopt;
    return items;
}

namespace {

// Writes the low sixteen bits, low byte first: 0x1234 gives 34 12.
void appendLittleEndian16(QByteArray& bytes, int value)
{
    bytes.append(char(value & 0xFF));
    bytes.append(char((value >> 8) & 0xFF));
}

void appendLittleEndian32(QByteArray& bytes, quint32 value)
{
    for (int shift = 0; shift < 32; shift += 8)
        bytes.append(char((value >> shift) & 0xFF));
}

void appendBigEndian32(QByteArray& bytes, quint32 value)
{
    for (int shift = 24; shift >= 0; shift -= 8)
        bytes.append(char((value >> shift) & 0xFF));
}

// Bitwise CRC-32 as used by PNG chunks and gzip trailers: start from all ones, fold in each byte
// low bit first with the reflected polynomial, and invert at the end.
quint32 crc32(QByteArrayView bytes)
{
    quint32 crc = 0xFFFFFFFF;
    for (const char byte : bytes) {
        crc ^= quint8(byte);
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc >> 1) ^ (0xEDB88320 & (0U - (crc & 1)));
    }
    return ~crc;
}

// Writes through Qt's image writer for the named format; if no plugin handles it or writing fails,
// the array comes back empty.
QByteArray written(const QImage& image, const char* format, bool progressive)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, format);
    writer.setProgressiveScanWrite(progressive);
    writer.write(image);
    return bytes;
}

// LZW image data with a clear code before every pixel, so that every code keeps the starting width of three
// bits and no table entry is ever used: slow to read, but valid for every decoder.
QByteArray gifPixelData(const QList<int>& indices)
{
    // With two-bit pixel values, clear is 4 and end is 5, and codes start three bits wide.
    constexpr int minimumCodeSize = 2;
    constexpr int clearCode = 1 << minimumCodeSize;
    constexpr int endCode = clearCode + 1;
    QList<int> codes;
    // Indices {0, 1} give codes 4, 0, 4, 1, 5.
    for (const int index : indices)
        codes << clearCode << index;
    codes << endCode;
    QByteArray packed;
    quint32 buffer = 0;
    int bits = 0;
    for (const int code : codes) {
        // Codes are packed low bit first: each lands above the bits still waiting, and whole bytes
        // leave from the bottom.
        buffer |= quint32(code) << bits;
        bits += minimumCodeSize + 1;
        while (bits >= 8) {
            packed.append(char(buffer & 0xFF));
            buffer >>= 8;
            bits -= 8;
        }
    }
    // Five codes make fifteen bits; one byte leaves and the seven bits left over become a last
    // partial byte.
    if (bits > 0)
        packed.append(char(buffer & 0xFF));
    // The data starts with the minimum code size, then sub-blocks of at most 255 bytes each led by
    // its length, and ends with a zero-length block.
    QByteArray data(1, char(minimumCodeSize));
    for (qsizetype at = 0; at < packed.size(); at += 255) {
        const QByteArray block = packed.mid(at, 255);
        data.append(char(block.size()));
        data.append(block);
    }
    data.append('\0');
    return data;
}

// Lays out a GIF89a stream with one image: logical screen, global table, image descriptor at the
// given rectangle, LZW data and trailer, with no graphic control extension.
QByteArray gifWith(int screenWidth, int screenHeight, int left, int top, int width, int height,
                   const QList<int>& indices)
{
    QByteArray bytes("GIF89a");
    appendLittleEndian16(bytes, screenWidth);
    appendLittleEndian16(bytes, screenHeight);
    // A global table of two colours: red and blue.
    bytes.append(char(0x80));
    bytes.append('\0');
    bytes.append('\0');
    bytes.append(QByteArray("\xFF\0\0\0\0\xFF", 6));
    // 0x2C opens the image descriptor; the zero after the rectangle means no local table and no
    // interlacing.
    bytes.append(char(0x2C));
    appendLittleEndian16(bytes, left);
    appendLittleEndian16(bytes, top);
    appendLittleEndian16(bytes, width);
    appendLittleEndian16(bytes, height);
    bytes.append('\0');
    bytes.append(gifPixelData(indices));
    // 0x3B is the trailer that ends the stream.
    bytes.append(char(0x3B));
    return bytes;
}

} // namespace

// Maps each pixel, row by row, to index 0 when isReddish holds and to 1 otherwise, so any colour
// that is not red comes out blue.
QByteArray gif(const QImage& image)
{
    QList<int> indices;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x)
            indices.append(isReddish(image.pixelColor(x, y)) ? 0 : 1);
    }
    return gifWith(image.width(), image.height(), 0, 0, image.width(), image.height(), indices);
}

QByteArray gifFrame(int screenWidth, int screenHeight, int left, int top, int width, int height)
{
    // Codes a single pixel of index 0 for a frame at the given rectangle within the given screen.
    return gifWith(screenWidth, screenHeight, left, top, width, height, {0});
}

QByteArray progressiveJpeg(const QImage& image)
{
    return written(image, "jpeg", true);
}

namespace {

void appendBigEndian16(QByteArray& bytes, int value)
{
    bytes.append(char((value >> 8) & 0xFF));
    bytes.append(char(value & 0xFF));
}

// Marker, then a big-endian length that counts the two length bytes but not the marker: a body of
// 65 bytes gives 67.
QByteArray jpegSegment(quint8 marker, const QByteArray& body)
{
    QByteArray segment(1, char(0xFF));
    segment.append(char(marker));
    appendBigEndian16(segment, int(body.size()) + 2);
    return segment + body;
}

// Rounds a positive quotient up: 17 over 8 gives 3.
int ceilingOf(qint64 value, qint64 divisor)
{
    return int((value + divisor - 1) / divisor);
}

// Coded data of mid-grey blocks for a scan: two zero bits a block (no difference of the DC value, end of block), the
// last byte filled with ones; no more than a few bytes.
QByteArray greyScanData(QSize size, const QList<JpegComponent>& components, const QList<int>& scan)
{
    // The largest sampling factors set the size of a minimum coded unit: 8 times widest by 8 times
    // tallest pixels.
    int widest = 1;
    int tallest = 1;
    for (const JpegComponent& component : components) {
        widest = std::max(widest, component.horizontal);
        tallest = std::max(tallest, component.vertical);
    }
    qint64 blocks = 0;
    // A scan of one component is not interleaved, so its blocks cover the component's own scaled
    // size: 16 by 8 pixels, widest and tallest 2, this component 1 by 1, give ceil(16/2) = 8 by
    // ceil(8/2) = 4 samples, one block.
    if (scan.size() == 1) {
        const JpegComponent& component = components.at(scan.first());
        blocks = qint64(ceilingOf(ceilingOf(qint64(size.width()) * component.horizontal, widest), 8)) *
                 ceilingOf(ceilingOf(qint64(size.height()) * component.vertical, tallest), 8);
    } else {
        // An interleaved scan counts whole units times the blocks each listed component adds to a
        // unit: 16 by 8 pixels with factors 2x2, 1x1, 1x1 give one unit of 4 + 1 + 1 = 6 blocks.
        qint64 blocksInUnit = 0;
        for (const int index : scan)
            blocksInUnit += components.at(index).horizontal * components.at(index).vertical;
        blocks = qint64(ceilingOf(size.width(), 8 * widest)) * ceilingOf(size.height(), 8 * tallest) * blocksInUnit;
    }
    constexpr qint64 mostBytes = 16;
    const qint64 bits = blocks * 2;
    if (bits == 0)
        return {};
    // Past 64 blocks only sixteen zero bytes are written, which code 64 blocks.
    if (bits > mostBytes * 8)
        return QByteArray(mostBytes, '\0');
    QByteArray data(ceilingOf(bits, 8), '\0');
    // Unused bits of the last byte are set to ones: six blocks make 12 bits, bytes 00 0F, the last
    // being 0xFF shifted right by 12 - 8 = 4.
    data.back() = char(0xFF >> (bits - (data.size() - 1) * 8));
    return data;
}

} // namespace

// Builds a JPEG under frameMarker whose scans each take the listed component indices over the
// whole spectrum with no approximation, using AC table 0 and generated grey data.
QByteArray assembledJpeg(quint8 frameMarker, QSize size, const QList<JpegComponent>& components,
                         const QList<QList<int>>& scans)
{
    QList<JpegScan> sequential;
    for (const QList<int>& scan : scans)
        sequential.append(JpegScan{scan, 0, 63, 0, 0, std::nullopt, 0});
    return assembledJpegOfScans(frameMarker, size, components, sequential);
}

JpegScan progressiveScan(const QList<int>& components, int spectralStart, int spectralEnd, int approximationHigh,
                         int approximationLow, const QByteArray& data, int acTable)
{
    return {components, spectralStart, spectralEnd, approximationHigh, approximationLow, data, acTable};
}

// Emits start of image, the tables, the frame header, each scan's header and data in order, then
// end of image; component identifiers are indices plus one throughout.
QByteArray assembledJpegOfScans(quint8 frameMarker, QSize size, const QList<JpegComponent>& components,
                                const QList<JpegScan>& scans)
{
    QByteArray bytes("\xFF\xD8", 2);
    // One quantisation table of ones; one Huffman table of each class, whose one code of one bit is a DC difference
    // of nothing or the end of a block, and where a scan asks for it a second AC table whose one code is an
    // end-of-band run of 2^14 blocks and more.
    bytes.append(jpegSegment(0xDB, QByteArray(1, '\0') + QByteArray(64, '\x01')));
    const auto oneCode = [](char symbol) {
        // A Huffman table body: sixteen counts of codes by length with a single code of length
        // one, then its symbol; that code is the single bit 0.
        return QByteArray(1, '\x01') + QByteArray(15, '\0') + QByteArray(1, symbol);
    };
    // Class and id bytes: 0x00 is DC table 0, 0x10 AC table 0 and 0x11 AC table 1; symbol 0 means
    // a DC difference of no bits or end of block, 0xE0 an end-of-band run with fourteen extra
    // bits.
    QByteArray tables = QByteArray(1, '\x00') + oneCode('\0') + QByteArray(1, '\x10') + oneCode('\0');
    if (std::any_of(scans.begin(), scans.end(), [](const JpegScan& scan) { return scan.acTable == 1; }))
        tables += QByteArray(1, '\x11') + oneCode('\xE0');
    bytes.append(jpegSegment(0xC4, tables));
    // Frame header: 8-bit samples, height before width, then for each component its identifier,
    // sampling factors with horizontal in the high nibble, and quantisation table 0.
    QByteArray frame(1, char(8));
    appendBigEndian16(frame, size.height());
    appendBigEndian16(frame, size.width());
    frame.append(char(components.size()));
    for (qsizetype index = 0; index < components.size(); ++index) {
        frame.append(char(index + 1));
        frame.append(char(components[index].horizontal << 4 | components[index].vertical));
        frame.append('\0');
    }
    bytes.append(jpegSegment(frameMarker, frame));
    for (const JpegScan& scan : scans) {
        QByteArray header(1, char(scan.components.size()));
        for (const int index : scan.components) {
            header.append(char(index + 1));
            // The table byte holds DC table 0 in its high nibble and the scan's AC table in the
            // low nibble.
            header.append(char(scan.acTable));
        }
        header.append(char(scan.spectralStart));
        header.append(char(scan.spectralEnd));
        // Successive approximation: the previous bit position in the high nibble, the current in
        // the low.
        header.append(char(scan.approximationHigh << 4 | scan.approximationLow));
        bytes.append(jpegSegment(0xDA, header));
        // A scan without its own data gets grey blocks sized from the frame and the scan's
        // components.
        bytes.append(scan.data.value_or(greyScanData(size, components, scan.components)));
    }
    return bytes + QByteArray("\xFF\xD9", 2);
}

QByteArray endOfBandRuns(qint64 blocks)
{
    // Each run is the one-bit code and fourteen extra bits of ones: 32,767 blocks in fifteen bits. A run may reach
    // past the last block.
    constexpr qint64 run = 32767;
    // Rounds up to whole runs: 40,000 blocks need two runs, 30 bits, so four bytes with the last
    // two bits left zero.
    const qint64 bits = (blocks + run - 1) / run * 15;
    QByteArray data((bits + 7) / 8, '\0');
    for (qint64 bit = 0; bit < bits; ++bit) {
        // Bit 0 of each fifteen is the zero of the one-bit code and the rest are set, filling each
        // byte from its top bit; two runs give 7F FE FF FC.
        if (bit % 15 != 0)
            data[bit / 8] = char(quint8(data[bit / 8]) | 0x80 >> (bit % 8));
    }
    // A whole byte of ones in coded data would be taken for the start of a marker.
    QByteArray stuffed;
    for (const char byte : data) {
        stuffed.append(byte);
        // So the example's FF becomes FF 00, five bytes in all.
        if (quint8(byte) == 0xFF)
            stuffed.append('\0');
    }
    return stuffed;
}

// Three components get a fixed ten-scan script, coding the third component's AC before the
// second's. Any other count gets a DC scan at Al 1, then per component AC 1–5 and 6–63 at Al 2, AC
// refinement from 2 to 1, a DC refinement, and AC refinement from 1 to 0.
QList<JpegScan> standardProgressiveScans(int components)
{
    QList<int> all;
    for (int index = 0; index < components; ++index)
        all.append(index);
    if (components == 3) {
        return {progressiveScan(all, 0, 0, 0, 1),  progressiveScan({0}, 1, 5, 0, 2),  progressiveScan({2}, 1, 63, 0, 1),
                progressiveScan({1}, 1, 63, 0, 1), progressiveScan({0}, 6, 63, 0, 2), progressiveScan({0}, 1, 63, 2, 1),
                progressiveScan(all, 0, 0, 1, 0),  progressiveScan({2}, 1, 63, 1, 0), progressiveScan({1}, 1, 63, 1, 0),
                progressiveScan({0}, 1, 63, 1, 0)};
    }
    // One component gives six scans; two give ten.
    QList<JpegScan> scans{progressiveScan(all, 0, 0, 0, 1)};
    for (const int index : all)
        scans.append(progressiveScan({index}, 1, 5, 0, 2));
    for (const int index : all)
        scans.append(progressiveScan({index}, 6, 63, 0, 2));
    for (const int index : all)
        scans.append(progressiveScan({index}, 1, 63, 2, 1));
    scans.append(progressiveScan(all, 0, 0, 1, 0));
    for (const int index : all)
        scans.append(progressiveScan({index}, 1, 63, 1, 0));
    return scans;
}

// A 16 by 8 SVG with a red left half and a blue right half, the same layout as halves(16, 8).
QByteArray svg()
{
    return QByteArrayLiteral("<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"16\" height=\"8\">"
                             "<rect width=\"8\" height=\"8\" fill=\"red\"/>"
                             "<rect x=\"8\" width=\"8\" height=\"8\" fill=\"blue\"/></svg>\n");
}

QByteArray svgz()
{
    const QByteArray text = svg();
    // A gzip member holding one stored (uncompressed) deflate block.
    QByteArray bytes("\x1F\x8B\x08\0\0\0\0\0\0\xFF", 10);
    // Byte 0x01 marks the final block and the stored type; LEN and its ones' complement NLEN
    // follow, so the text must stay under 65,536 bytes.
    bytes.append(char(0x01));
    appendLittleEndian16(bytes, int(text.size()));
    appendLittleEndian16(bytes, int(~text.size() & 0xFFFF));
    bytes.append(text);
    // The gzip trailer: CRC-32 of the uncompressed text, then its length.
    appendLittleEndian32(bytes, crc32(text));
    appendLittleEndian32(bytes, quint32(text.size()));
    return bytes;
}

QByteArray gzip(const QByteArray& bytes)
{
    z_stream stream{};
    // Sixteen more than the window's bits writes a gzip member.
    deflateInit2(&stream, Z_BEST_COMPRESSION, Z_DEFLATED, 16 + MAX_WBITS, 9, Z_DEFAULT_STRATEGY);
    // deflateBound leaves room for the whole output, so one Z_FINISH call can finish the stream.
    QByteArray compressed(qsizetype(deflateBound(&stream, uLong(bytes.size()))), Qt::Uninitialized);
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.constData()));
    stream.avail_in = uInt(bytes.size());
    stream.next_out = reinterpret_cast<Bytef*>(compressed.data());
    stream.avail_out = uInt(compressed.size());
    deflate(&stream, Z_FINISH);
    // Cut to the bytes actually written.
    compressed.truncate(qsizetype(stream.total_out));
    deflateEnd(&stream);
    return compressed;
}

QByteArray tga(const QImage& image)
{
    // Uncompressed true colour, 24 bits a pixel, rows from the top. The unused colour map's first index is 1 so
    // that the header does not also read as a cursor's.
    QByteArray bytes(QByteArray("\0\0\x02\x01", 4) + QByteArray(8, '\0'));
    appendLittleEndian16(bytes, image.width());
    appendLittleEndian16(bytes, image.height());
    bytes.append(char(24));
    bytes.append(char(0x20));
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QColor colour = image.pixelColor(x, y);
            // Each pixel is stored blue, green, red.
            bytes.append(char(colour.blue()));
            bytes.append(char(colour.green()));
            bytes.append(char(colour.red()));
        }
    }
    // The footer of version 2, which Qt's reader requires: no extension or developer area, then the signature.
    return bytes + QByteArray(8, '\0') + QByteArray("TRUEVISION-XFILE.\0", 18);
}

QByteArray mng(const QImage& image)
{
    QByteArray header;
    // MHDR starts with the frame's width and height, then the five fields named below.
    appendBigEndian32(header, quint32(image.width()));
    appendBigEndian32(header, quint32(image.height()));
    // Ticks per second, layer count, frame count, play time and a simplicity profile of a single still image.
    for (const quint32 value : {1U, 1U, 1U, 1U, 1U})
        appendBigEndian32(header, value);
    // The PNG's chunks, without its signature, make the MNG's one frame.
    return QByteArray("\x8AMNG\r\n\x1A\n", 8) + pngChunk("MHDR", header) + png(image).mid(8) +
           pngChunk("MEND", QByteArray());
}

QByteArray written(const QImage& image, const char* format)
{
    // Writes through Qt's writer with progressive scans off.
    return written(image, format, false);
}

QByteArray zlib(const QByteArray& bytes)
{
    // compressBound sizes the buffer for the worst case; compress2 then sets length to the bytes
    // used, and the array is cut to that.
    uLongf length = compressBound(uLong(bytes.size()));
    QByteArray compressed(qsizetype(length), Qt::Uninitialized);
    compress2(reinterpret_cast<Bytef*>(compressed.data()), &length, reinterpret_cast<const Bytef*>(bytes.constData()),
              uLong(bytes.size()), Z_BEST_COMPRESSION);
    compressed.truncate(qsizetype(length));
    return compressed;
}

// A PNG chunk: the data's length (not counting type or CRC), the type, the data, then a CRC-32
// over type and data together.
QByteArray pngChunk(const char* type, const QByteArray& data)
{
    QByteArray body = QByteArray(type, 4) + data;
    QByteArray result;
    appendBigEndian32(result, quint32(data.size()));
    result.append(body);
    appendBigEndian32(result, crc32(body));
    return result;
}

QByteArray pngText(const char* type, const QByteArray& text, bool compressed)
{
    const QByteArrayView kind(type);
    // tEXt text is never compressed, whatever the flag; zTXt and iTXt text goes through zlib when
    // compressed is set.
    const QByteArray body = compressed && kind != "tEXt" ? zlib(text) : text;
    if (kind == "zTXt")
        return pngChunk(type, QByteArray("Comment\0\0", 9) + body);
    if (kind == "iTXt") {
        // The compression flag and method, then an empty language and translated keyword.
        const QByteArray flags = compressed ? QByteArray("\x01\0", 2) : QByteArray("\0\0", 2);
        // The XMP keyword and its zero, the flags, the two empty strings' terminators, then the
        // text.
        return pngChunk(type, QByteArray("XML:com.adobe.xmp\0", 18) + flags + QByteArray("\0\0", 2) + body);
    }
    // Any other type, tEXt among them, gets keyword Comment, a zero, then the text.
    return pngChunk(type, QByteArray("Comment\0", 8) + body);
}

// Splices raw chunk bytes into a Qt-written PNG: afterPixels ahead of IEND, beforePixels ahead of
// the first IDAT.
QByteArray pngWithChunks(const QImage& image, const QByteArray& beforePixels, const QByteArray& afterPixels)
{
    QByteArray bytes = png(image);
    // Each chunk's type follows its four bytes of length.
    bytes.insert(bytes.indexOf("IEND") - 4, afterPixels);
    bytes.insert(bytes.indexOf("IDAT") - 4, beforePixels);
    return bytes;
}

// Wraps one picture in an icon or cursor file: a six-byte header (reserved, type 1 for an icon or
// 2 for a cursor, one image), a sixteen-byte directory entry, then the picture.
QByteArray icon(const QByteArray& picture, int width, int height, bool cursor)
{
    QByteArray bytes;
    appendLittleEndian16(bytes, 0);
    appendLittleEndian16(bytes, cursor ? 2 : 1);
    appendLittleEndian16(bytes, 1);
    // Width and height, no palette, a reserved byte, then the planes (a cursor's hot spot) and bits a pixel.
    bytes.append(char(width & 0xFF));
    bytes.append(char(height & 0xFF));
    bytes.append(QByteArray(2, '\0'));
    // For a cursor these two fields are a hot spot at 0,0; for an icon, one plane and 32 bits a
    // pixel.
    appendLittleEndian16(bytes, cursor ? 0 : 1);
    appendLittleEndian16(bytes, cursor ? 0 : 32);
    appendLittleEndian32(bytes, quint32(picture.size()));
    // With eighteen bytes written so far, the picture starts at 22, right after this entry's last
    // four bytes.
    appendLittleEndian32(bytes, quint32(bytes.size() + 4));
    return bytes + picture;
}

// Lays out a little-endian TIFF: header, raw data from offset 8, one directory, then the values
// too long to fit in an entry.
QByteArray assembledTiff(const QByteArray& data, QList<TiffField> fields)
{
    // Entries must be in ascending tag order, so the copied fields are sorted; duplicate tags are
    // kept.
    std::sort(fields.begin(), fields.end(), [](const TiffField& a, const TiffField& b) { return a.tag < b.tag; });
    QByteArray bytes("II*\0", 4);
    // The directory follows the data at an even offset: five bytes of data put it at 8 + 5 + 1 =
    // 14.
    const quint32 directory = quint32(8 + data.size() + data.size() % 2);
    appendLittleEndian32(bytes, directory);
    bytes.append(data);
    bytes.resize(directory);
    QByteArray values;
    // Long values follow the entry count, twelve bytes an entry and the four-byte next-directory
    // offset: three entries at 14 put them at 14 + 2 + 36 + 4 = 56.
    const quint32 valuesStart = directory + 2 + quint32(fields.size()) * 12 + 4;
    appendLittleEndian16(bytes, int(fields.size()));
    for (const TiffField& field : fields) {
        appendLittleEndian16(bytes, field.tag);
        appendLittleEndian16(bytes, field.type);
        QByteArray written;
        for (const quint32 value : field.values) {
            // Type 3 values are written as 16 bits, every other type as 32.
            if (field.type == 3)
                appendLittleEndian16(written, int(value));
            else
                appendLittleEndian32(written, value);
        }
        // A field with no values writes its count and offset as given, so an entry can point
        // anywhere; otherwise the count is the number of values.
        appendLittleEndian32(bytes, field.values.isEmpty() ? field.count : quint32(field.values.size()));
        if (field.values.isEmpty()) {
            appendLittleEndian32(bytes, field.offset);
        } else if (written.size() <= 4) {
            bytes.append(written.leftJustified(4, '\0'));
        } else {
            appendLittleEndian32(bytes, valuesStart + quint32(values.size()));
            values.append(written);
        }
    }
    // A next-directory offset of zero ends the chain.
    appendLittleEndian32(bytes, 0);
    return bytes + values;
}

// Collects one file per format, named by extension, mostly from a 16 by 8 halves picture; the ICNS
// sample is square at 16 by 16.
QList<SeedImage> everyFormat()
{
    const QImage picture = halves(16, 8);
    QList<SeedImage> files{
        {QStringLiteral("tiny.png"), png(picture)},
        {QStringLiteral("tiny.jpg"), written(picture, "jpeg")},
        {QStringLiteral("progressive.jpg"), progressiveJpeg(picture)},
        {QStringLiteral("rotated.jpg"), jpegRotatedClockwise(picture)},
        {QStringLiteral("tiny.gif"), gif(picture)},
        {QStringLiteral("tiny.bmp"), written(picture, "bmp")},
        {QStringLiteral("tiny.ico"), written(picture, "ico")},
        {QStringLiteral("tiny.cur"), written(picture, "cur")},
        {QStringLiteral("tiny.pbm"), written(picture, "pbm")},
        {QStringLiteral("tiny.pgm"), written(picture, "pgm")},
        {QStringLiteral("tiny.ppm"), written(picture, "ppm")},
        {QStringLiteral("tiny.xbm"), written(picture, "xbm")},
        {QStringLiteral("tiny.xpm"), written(picture, "xpm")},
        {QStringLiteral("tiny.tiff"), written(picture, "tiff")},
        {QStringLiteral("tiny.webp"), written(picture, "webp")},
        {QStringLiteral("tiny.wbmp"), written(picture, "wbmp")},
        {QStringLiteral("tiny.tga"), tga(picture)},
        {QStringLiteral("tiny.svg"), svg()},
        {QStringLiteral("tiny.svgz"), svgz()},
        {QStringLiteral("tiny.pdf"), pdfPage(picture, {16, 8})},
        {QStringLiteral("tiny.icns"), written(halves(16, 16), "icns"), false},
        {QStringLiteral("tiny.mng"), mng(picture), false},
    };
    // HEIC joins only when heic() produced bytes, that is when an HEVC encoder is available; its
    // picture is 64 by 32.
    if (const QByteArray photo = heic(halves(64, 32)); !photo.isEmpty())
        files.append({QStringLiteral("tiny.heic"), photo});
    return files;
}

bool isReddish(QColor colour)
{
    // Accepts colours near pure red, red above 180 and blue below 90, so a red pixel that a lossy
    // format returns slightly off still counts.
    return colour.red() > 180 && colour.blue() < 90;
}

bool isBluish(QColor colour)
{
    // The same test with red and blue swapped.
    return colour.blue() > 180 && colour.red() < 90;
}

} // namespace ThumbnailTestImages
