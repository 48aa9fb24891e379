#pragma once

#include <QByteArrayView>
#include <QtGlobal>

// libheif trusts the structure of a file further than a thumbnail of a received file can afford: its reading takes
// time that grows with the square of the items listed, it asserts (and so aborts the process) when a derived image
// names an item it cannot decode, it recurses once for every level of derivation, and it sizes a grid or overlay
// canvas from that item's own bytes, whatever size its properties announce. This reads the file first and says
// whether libheif may go on.
namespace HeifDecodeBudget {

// Entries that one list of the file's structure may hold: boxes in a box, items and their extents in the item
// locations. Sixteen thousand items, in under a megabyte, keep libheif reading for nine seconds, and as many boxes of
// references slow it as much, while a photo lists a few hundred items.
inline constexpr int maximumEntries = 1024;

// Whether libheif may read the file: no list of its structure holds more than maximumEntries entries, and its item
// locations can be read. Asked before libheif sees the bytes.
bool readable(QByteArrayView file);

// Levels of derivation below the decoded item: an overlay of a grid of tiles has two, and a real photo a few more at
// most.
inline constexpr int maximumDepth = 8;

// Whether libheif may decode the item: every item reached from it through derivation and auxiliary images (alpha
// and the others) exists with a type libheif decodes, no more than maximumDepth levels down, and every grid and
// overlay canvas among them lies within the pixel area; false too when such a canvas's bytes cannot be found.
bool fits(QByteArrayView file, quint32 itemID, qint64 maximumPixels);

} // namespace HeifDecodeBudget
