#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QPoint>

#include <optional>

struct heif_context;

// HEIF files put together box by box, so that tests can build what hostile files hold: overlays of items that do
// not exist, tiles whose coded size contradicts the size they announce, long chains of derived images.
namespace HeifTestFiles {

// The file libheif writes for the context.
QByteArray written(heif_context* context);

// One picture as an encoder coded it: its item type, its decoder configuration property (a whole box) and the
// item's data.
struct CodedPicture {
    QByteArray itemType;
    QByteArray configuration;
    QByteArray data;
};

// A grey picture of the size coded by libheif's HEVC or AV1 encoder; nothing when this libheif has none.
std::optional<CodedPicture> hevcPicture(int width, int height);
std::optional<CodedPicture> av1Picture(int width, int height);

// The picture with every HEVC sequence parameter set, or AV1 sequence header, rewritten to announce another size (an
// AV1 one as libaom writes it for a still picture). The decoder then fills a picture of that size from the same
// coded bytes.
CodedPicture announcing(const CodedPicture& picture, quint32 width, quint32 height);
// The HEVC parameter sets moved from the configuration into the item's data, where the decoder reads them as well.
CodedPicture withParameterSetsInData(const CodedPicture& picture);

// An HEVC sequence parameter set NAL unit with the fields up to the picture size and nothing after them; each
// sub-layer beyond the first may carry a profile and a level of its own.
struct SubLayer {
    bool profile = false;
    bool level = false;
};
QByteArray sequenceParameterSet(const QList<SubLayer>& subLayers, int chromaFormat, quint32 width, quint32 height);

// The payload of an AV1 sequence header up to the largest frame size.
struct SequenceHeader {
    bool reducedStillPicture = false;
    bool timingInfo = false;
    bool decoderModel = false;
    bool initialDisplayDelay = false;
    int operatingPoints = 1;
    quint32 width = 0;
    quint32 height = 0;
};
QByteArray av1SequenceHeader(const SequenceHeader& header);

struct Item {
    quint32 id = 0;
    QByteArray type;
    QByteArray data;
    // One-based places in File::properties.
    QList<int> properties;
    // Extents that each name all of the data, which a decoder then reads as many times over.
    int extents = 1;
};
struct Reference {
    QByteArray type;
    quint32 from = 0;
    QList<quint32> to;
};
struct File {
    quint32 primary = 1;
    QList<QByteArray> properties;
    QList<Item> items;
    QList<Reference> references;
};
// The file, its items' data in one media data box where items with the same data share the bytes.
QByteArray write(const File& file);

QByteArray box(QByteArrayView type, const QByteArray& body);
QByteArray imageSpatialExtents(quint32 width, quint32 height);
QByteArray auxiliaryType(const QByteArray& urn);
// The data of a grid item, of an overlay item whose images all lie at the origin, and of one whose images lie at the
// offsets, in fields of 32 bits rather than 16 when asked.
QByteArray gridData(int rows, int columns, quint16 width, quint16 height);
QByteArray overlayData(quint16 width, quint16 height, int imageCount);
QByteArray overlayData(quint32 width, quint32 height, const QList<QPoint>& offsets, bool wideFields);

} // namespace HeifTestFiles
