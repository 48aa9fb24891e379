#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QList>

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

// A grey picture of the size coded by libheif's HEVC encoder; nothing when this libheif has none.
std::optional<CodedPicture> hevcPicture(int width, int height);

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
// The data of a grid item and of an overlay item whose images all lie at the origin.
QByteArray gridData(int rows, int columns, quint16 width, quint16 height);
QByteArray overlayData(quint16 width, quint16 height, int imageCount);

} // namespace HeifTestFiles
