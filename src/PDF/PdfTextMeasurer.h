#pragma once

#include <QList>
#include <QString>

enum class PdfFontWeight { regular, medium, semibold };

// A size and weight of the system font.
struct PdfFont {
    qreal pointSize = 12;
    PdfFontWeight weight = PdfFontWeight::regular;

    friend bool operator==(const PdfFont&, const PdfFont&) = default;
};

// One broken line of text: its own text, left edge, top, height (leading and extra spacing included),
// baseline and width; relative to the measured text's top left, or to the page in a display list.
struct PdfLineBox {
    QString text;
    qreal x = 0;
    qreal top = 0;
    qreal height = 0;
    qreal baseline = 0;
    qreal width = 0;

    friend bool operator==(const PdfLineBox&, const PdfLineBox&) = default;
};

struct PdfMeasuredText {
    QList<PdfLineBox> lines;
    // The bounding height: the sum of the line heights.
    qreal height = 0;
};

// Breaks and measures text for the PDF layout; the layout never touches a font itself.
class PdfTextMeasurer {
public:
    virtual ~PdfTextMeasurer() = default;

    // The text broken into lines at the width, words wrapping and over-long words broken anywhere; explicit
    // line breaks end lines. `lineSpacing` is added, in points, to every line's height.
    virtual PdfMeasuredText measure(const QString& text, const PdfFont& font, qreal width, qreal lineSpacing) const = 0;
    // The width of the text on one line.
    virtual qreal naturalWidth(const QString& text, const PdfFont& font) const = 0;
};
