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
QByteArray svg();
// The SVG in a gzip member, as .svgz files hold it.
QByteArray svgz();
// The bytes in a gzip member, compressed.
QByteArray gzip(const QByteArray& bytes);
QByteArray tga(const QImage& image);
// The PNG of the picture inside a one-frame MNG.
QByteArray mng(const QImage& image);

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
