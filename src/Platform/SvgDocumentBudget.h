#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QtGlobal>

#include <optional>

// Qt's SVG reader costs what a document's structure makes it cost, not what its pixels do: it inflates a compressed
// document whole, builds a node of some hundred bytes for every element, expands an entity and applies an attribute
// default wherever they are used, applies every matching style rule to every node, and opens any local file that an
// image or a style sheet instruction names, where a FIFO holds it for ever. This reads a document first and says
// whether Qt may go on.
namespace SvgDocumentBudget {

// Bytes of a document, compressed or inflated. Icons and drawings take a few kilobytes and a detailed illustration
// under a megabyte, while a megabyte of the costliest content keeps Qt about half a second and under a hundred
// megabytes.
inline constexpr qsizetype maximumBytes = 1024 * 1024;

// Elements of a document: a node takes Qt a few microseconds and a few hundred bytes, and an illustration holds a few
// thousand.
inline constexpr int maximumElements = 50'000;

// Style work of a document, counted as a declaration applied to a node. Qt checks every rule that is not keyed to an
// element's name or identifier against every node, which takes it a sixteenth of the time it takes to apply a
// declaration, and applies a rule's declarations once for each of its selectors that matches. An illustration with a
// class of its own for each of two thousand colours on four thousand nodes comes to half a million.
inline constexpr qint64 maximumStyleWork = 1'000'000;

// Work of drawing a document once, in units of about a nanosecond of a desktop core's time: 0.5 s at most. Icons,
// emoji and illustrations, even of fifty thousand elements or a single outline of a hundred thousand points, take a
// small part of it; what passes it is a document that has Qt draw the same elements again and again, through uses
// of uses of a costly element.
inline constexpr qint64 maximumDrawingWork = 500'000'000;

// Whether the bytes start as a gzip member does, which Qt's reader takes for a compressed SVG whatever its name.
bool isCompressed(QByteArrayView bytes);

// The document in a gzip member, or in several one after the other, when it inflates to no more than maximumBytes;
// nothing otherwise, or when the stream is cut or corrupt.
std::optional<QByteArray> inflated(QByteArrayView compressed);

// Whether Qt's SVG reader may read the document: no more than maximumBytes, in an encoding that keeps markup in
// ASCII, with no entity or attribute list declarations, no processing instruction, no image of anything but a picture
// held in the document itself (a data address in base 64), no more than maximumElements elements and no more than
// maximumStyleWork of style work, counting every selector that names no class or identifier as matching every
// element, and no more than maximumDrawingWork of drawing work, counting each element, each number of an outline and
// each character of text as often as it is drawn, a use drawing the element it names (by identifier, as Qt resolves
// it) each time, and refusing a use that leads back to itself; and well formed, since Qt would render nothing
// otherwise. Qt decodes each held picture whole with its other
// readers, so they are added to the pictures for the caller to check.
bool fits(QByteArrayView document, QList<QByteArray>& pictures);

} // namespace SvgDocumentBudget
