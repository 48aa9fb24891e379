#pragma once

#include <QByteArray>
#include <QColor>
#include <QImage>
#include <QList>
#include <QString>

#include <optional>

// Small pictures written the way cameras and phones write them, for the thumbnail tests.
namespace ThumbnailTestImages {

// A landscape picture, left half red and right half blue.
QImage halves(int width, int height);
QByteArray png(const QImage& image);
// A JPEG whose EXIF orientation says the picture must be turned 90 degrees clockwise to stand upright.
QByteArray jpegRotatedClockwise(const QImage& image);
// An HEIC file with an embedded thumbnail; empty when this libheif has no HEVC encoder.
QByteArray heic(const QImage& image);
struct HeicItems {
    quint32 primary = 0;
    quint32 thumbnail = 0;
};
// The item numbers of an HEIC file's primary picture and its first thumbnail, as libheif reads them.
std::optional<HeicItems> heicItems(const QByteArray& file);

// A GIF with a two-colour table (red, blue) of the picture's own size whose pixels are red where the picture is
// reddish and blue elsewhere; Qt writes no GIF.
QByteArray gif(const QImage& image);
// A GIF of the given logical screen with one frame of the given place and size, its pixels left out.
QByteArray gifFrame(int screenWidth, int screenHeight, int left, int top, int width, int height);
// A PDF document of one page of the size in points, filled by the picture.
QByteArray pdfPage(const QImage& image, QSizeF points);
// A JPEG written in progressive scans.
QByteArray progressiveJpeg(const QImage& image);

struct JpegComponent {
    int horizontal = 1;
    int vertical = 1;
};
// A JPEG put together marker by marker: a frame header of the kind (the second byte of its marker), size and
// components, then one scan for each list of component indices, each followed by its coded data. With one code for
// every Huffman symbol, a zero bit is a block of mid-grey, so that the data decodes as a grey picture, also when it is
// cut short; it is cut after a few bytes, so that a huge frame takes a small file.
QByteArray assembledJpeg(quint8 frameMarker, QSize size, const QList<JpegComponent>& components,
                         const QList<QList<int>>& scans);

struct JpegScan {
    QList<int> components;
    // Spectral selection and successive approximation; a sequential scan takes the whole spectrum at full precision.
    int spectralStart = 0;
    int spectralEnd = 63;
    int approximationHigh = 0;
    int approximationLow = 0;
    // The coded data; mid-grey blocks when absent.
    std::optional<QByteArray> data;
    // The AC table: 0 codes the end of a block, 1 an end-of-band run of 32,767 blocks.
    int acTable = 0;
};
// A scan of a progressive picture: its spectral selection and successive approximation, coded data (none by default)
// and AC table.
JpegScan progressiveScan(const QList<int>& components, int spectralStart, int spectralEnd, int approximationHigh,
                         int approximationLow, const QByteArray& data = {}, int acTable = 0);
// The same with each scan's parameters given.
QByteArray assembledJpegOfScans(quint8 frameMarker, QSize size, const QList<JpegComponent>& components,
                                const QList<JpegScan>& scans);
// Huffman-coded data of end-of-band runs over the blocks, for AC table 1.
QByteArray endOfBandRuns(qint64 blocks);
// The scans of libjpeg's own progressive script for pictures of one, three (YCbCr) or other counts of components,
// with no coded data.
QList<JpegScan> standardProgressiveScans(int components);
QByteArray svg();
// The SVG in a gzip member, as .svgz files hold it.
QByteArray svgz();
// The bytes in a gzip member, compressed.
QByteArray gzip(const QByteArray& bytes);
QByteArray tga(const QImage& image);
// The PNG of the picture inside a one-frame MNG.
QByteArray mng(const QImage& image);

// The picture as Qt's writer of the format writes it.
QByteArray written(const QImage& image, const char* format);
// The bytes in a zlib stream, compressed, as PNG and TIFF keep them.
QByteArray zlib(const QByteArray& bytes);
// A PNG-style chunk: length, type, data and the CRC of type and data.
QByteArray pngChunk(const char* type, const QByteArray& data);
// A PNG chunk of text of the type (tEXt, zTXt or iTXt), compressed where the type allows it.
QByteArray pngText(const char* type, const QByteArray& text, bool compressed);
// The PNG of the picture with the chunks put before its pixel data and after it.
QByteArray pngWithChunks(const QImage& image, const QByteArray& beforePixels, const QByteArray& afterPixels);
// An icon file (a cursor file when asked) whose one entry announces the size and holds the picture's bytes.
QByteArray icon(const QByteArray& picture, int width, int height, bool cursor = false);

struct TiffField {
    quint16 tag = 0;
    // 3 for 16-bit values, 4 for 32-bit ones; any other type is for a field of the given count and offset.
    quint16 type = 4;
    // Written in the entry when they fit, after the directory otherwise.
    QList<quint32> values;
    // Without values, a field whose values lie where the offset says.
    quint32 count = 0;
    quint32 offset = 0;
};
// A little-endian TIFF: its header, the data from offset 8, then one directory of the fields (sorted by tag) and the
// values that do not fit in it.
QByteArray assembledTiff(const QByteArray& data, QList<TiffField> fields);

struct SeedImage {
    QString name;
    QByteArray bytes;
    // False for formats whose readers cannot tell the size before decoding, which the decoder refuses; their
    // seeds still reach the readers' header code.
    bool decodes = true;
};

// A tiny picture in every format that reaches the thumbnail decoder, with its file name; the committed seed corpus
// of fuzz_thumbnail_decoder is these files (rewrite it by running ThumbnailDecoderTest with MORROWLARK_FUZZ_SEEDS
// set).
QList<SeedImage> everyFormat();

bool isReddish(QColor colour);
bool isBluish(QColor colour);

} // namespace ThumbnailTestImages
