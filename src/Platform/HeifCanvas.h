#pragma once

#include <QByteArrayView>
#include <QtGlobal>

// libheif allocates the canvas of a grid or overlay image from the size written in that item's own bytes, whatever
// size its properties announce, so a few hundred hostile bytes could ask for gigabytes. This reads those sizes
// from the file first.
namespace HeifCanvas {

// Whether every grid and overlay canvas that decoding the item allocates (the item, the items it is derived from,
// and the auxiliary images such as alpha that belong to any of them) lies within the pixel area; false too when
// such a canvas's bytes cannot be found.
bool canvasesFit(QByteArrayView file, quint32 itemID, qint64 maximumPixels);

} // namespace HeifCanvas
