#pragma once

#include "PDF/PdfTextMeasurer.h"

#include <QFont>
#include <QImage>
#include <QTextLayout>
#include <QTextOption>
#include <memory>

// Measures with Qt's text layout in the system font at 72 dots per inch, so that sizes are points.
class PdfTextLayoutMeasurer : public PdfTextMeasurer {
public:
    PdfTextLayoutMeasurer();

    PdfMeasuredText measure(const QString& text, const PdfFont& font, qreal width, qreal lineSpacing) const override;
    qreal naturalWidth(const QString& text, const PdfFont& font) const override;

    // The font a PDF font is measured and painted in; the family is the system's general font, without ligatures,
    // whose glyphs would reach the PDF's text layer in place of the letters they join ("ﬂ" for "fl").
    static QFont qFont(const PdfFont& font);
    // A device of 72 dots per inch, on which fonts resolve to point sizes.
    static QImage pointDevice();
    // The text as the layout breaks it: CR LF, CR and LF become line separators, one for one per break.
    static QString layoutText(const QString& text);
    // A layout of the text (already in layoutText form) in the font on the device, in design metrics, with every
    // emoji meant in colour set in the colour emoji font. Lines are not yet made.
    static std::unique_ptr<QTextLayout> textLayout(const QString& text, const QFont& font, const QImage& device,
                                                   QTextOption::WrapMode wrapMode);

private:
    QImage m_device;
};
