#pragma once

#include <QByteArrayView>
#include <QtGlobal>

// libheif trusts the structure of a file further than a thumbnail of a received file can afford: its reading takes
// time that grows with the square of the items listed, it asserts (and so aborts the process) when a derived image
// names an item it cannot decode, it recurses once for every level of derivation, and it sizes a grid or overlay
// canvas, and each coded picture, from the item's own bytes, whatever size its properties announce. This reads the
// file first and says whether libheif may go on.
namespace HeifDecodeBudget {

// Entries that one list of the file's structure may hold: boxes in a box, items and their extents in the item
// locations, items named by references. Sixteen thousand items, in under a megabyte, keep libheif reading for nine
// seconds, and as many boxes of references slow it as much, while a photo lists a few hundred items.
inline constexpr int maximumEntries = 1024;

// Whether libheif may read the file: no list of its structure holds more than maximumEntries entries, and its item
// locations can be read. Asked before libheif sees the bytes.
bool readable(QByteArrayView file);

// Levels of derivation below the decoded item: an overlay of a grid of tiles has two, and a real photo a few more at
// most.
inline constexpr int maximumDepth = 8;

// Images that decoding one item may decode in all, itself included. Each decode costs libheif a few milliseconds
// however small the image, so that a thousand references to one tile of 96 by 96 pixels take seconds, while a
// 12-megapixel photo of 512-pixel tiles decodes 49 images.
inline constexpr int maximumDecodes = 128;

// Coded bytes that the decodes of one item may read in all, each reading its item's data anew: as much as the
// largest file read at all.
inline constexpr qsizetype maximumCodedBytes = 64 * 1024 * 1024;

// Whether libheif may decode the item. Every item reached from it through derivation and auxiliary images (alpha
// and the others) exists with a type libheif decodes, no more than maximumDepth levels down. Of the items libheif
// decodes with it (those it is derived from and their alpha planes), every grid and overlay canvas lies within the
// pixel area, no overlay places an image above its canvas, and every coded picture codes no larger a size than its
// spatial extents announce, padded to whole 64-pixel blocks, in parameter sets or sequence headers that can be read.
// Counting an item once for every path that leads to it, there are at most maximumDecodes decodes, they read at most
// maximumCodedBytes, and their coded pictures, like their canvases, hold at most a quarter more than the pixel area.
// False too when the bytes of such an item cannot be found.
bool fits(QByteArrayView file, quint32 itemID, qint64 maximumPixels);

} // namespace HeifDecodeBudget
