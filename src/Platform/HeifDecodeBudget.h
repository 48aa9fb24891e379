#pragma once

#include <QByteArrayView>
#include <QtGlobal>

// libheif trusts the structure of a file further than a thumbnail of a received file can afford: its reading takes
// time that grows with the square of the items listed, and it sizes a grid or overlay canvas from that item's own
// bytes, whatever size its properties announce. This reads the file first and says whether libheif may go on.
namespace HeifDecodeBudget {

// Entries that one list of the file's structure may hold: boxes in a box, items and their extents in the item
// locations. Sixteen thousand items, in under a megabyte, keep libheif reading for nine seconds, and as many boxes of
// references slow it as much, while a photo lists a few hundred items.
inline constexpr int maximumEntries = 1024;

// Whether libheif may read the file: no list of its structure holds more than maximumEntries entries, and its item
// locations can be read. Asked before libheif sees the bytes.
bool readable(QByteArrayView file);

// Whether every grid and overlay canvas that decoding the item allocates (the item, the items it is derived from,
// and the auxiliary images such as alpha that belong to any of them) lies within the pixel area; false too when
// such a canvas's bytes cannot be found.
bool fits(QByteArrayView file, quint32 itemID, qint64 maximumPixels);

} // namespace HeifDecodeBudget
