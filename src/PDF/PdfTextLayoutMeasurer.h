#pragma once

#include "PDF/PdfTextMeasurer.h"

#include <QFont>
#include <QImage>

// Measures with Qt's text layout in the system font at 72 dots per inch, so that sizes are points.
class PdfTextLayoutMeasurer : public PdfTextMeasurer {
public:
    PdfTextLayoutMeasurer();

    PdfMeasuredText measure(const QString& text, const PdfFont& font, qreal width, qreal lineSpacing) const override;
    qreal naturalWidth(const QString& text, const PdfFont& font) const override;

    // The font a PDF font is measured and painted in; the family is the system's general font.
    static QFont qFont(const PdfFont& font);
    // A device of 72 dots per inch, on which fonts resolve to point sizes.
    static QImage pointDevice();
    // The text as the layout breaks it: CR LF, CR and LF become line separators, one for one per break.
    static QString layoutText(const QString& text);

private:
    QImage m_device;
};
