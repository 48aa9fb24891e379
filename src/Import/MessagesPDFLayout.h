#pragma once

#include <QList>
#include <QRectF>
#include <QSizeF>
#include <QString>
#include <optional>

class MessagesPDFDateParser;

enum class PDFTranscriptAlignment { left, center, right };

QString rawValue(PDFTranscriptAlignment alignment);
std::optional<PDFTranscriptAlignment> pdfTranscriptAlignmentFromRaw(const QString& text);

// One printed line; geometry in page space: points, origin at the bottom left, y growing upward.
struct PDFTranscriptLine {
    QString text;
    int pageIndex = 0;
    QRectF bounds;
    QSizeF pageSize;

    double minX() const { return bounds.x(); }
    double maxX() const { return bounds.x() + bounds.width(); }
    double minY() const { return bounds.y(); }
    double maxY() const { return bounds.y() + bounds.height(); }
    PDFTranscriptAlignment alignment() const;

    friend bool operator==(const PDFTranscriptLine&, const PDFTranscriptLine&) = default;
};

size_t qHash(const PDFTranscriptLine& line, size_t seed = 0);

// Lines that belong together on the page: one bubble, header or label.
struct PDFTranscriptBlock {
    QList<PDFTranscriptLine> lines;

    QString text() const;
    // From the bottom of this block down to the top of `other`; the largest double across pages.
    double gap(const PDFTranscriptBlock& other) const;
    // The first line's alignment and page; a block without lines counts as left on page 0.
    PDFTranscriptAlignment alignment() const;
    int pageIndex() const;

    friend bool operator==(const PDFTranscriptBlock&, const PDFTranscriptBlock&) = default;
};

size_t qHash(const PDFTranscriptBlock& block, size_t seed = 0);

// The layout half of the Messages PDF reader: clean lines, drop page furniture, group lines into blocks.
namespace MessagesPDFLayout {

QString normalizeLine(const QString& text);
bool isIgnoredNoiseLine(const QString& text);
QList<PDFTranscriptLine> removeRepeatedHeadersAndFooters(const QList<PDFTranscriptLine>& lines,
                                                         const MessagesPDFDateParser& dates);
// True when `a` is read before `b`; not transitive for rows whose tops chain within half a point.
bool comesBefore(const PDFTranscriptLine& a, const PDFTranscriptLine& b);
// A stable merge sort that only asks comesBefore(right, left), so it stays sound for any input.
QList<PDFTranscriptLine> sortedInReadingOrder(QList<PDFTranscriptLine> lines);
QList<PDFTranscriptBlock> groupBlocks(const QList<PDFTranscriptLine>& lines);

// The union of the lines' boxes; an empty box for no lines.
QRectF unitedBounds(const QList<PDFTranscriptLine>& lines);

} // namespace MessagesPDFLayout
