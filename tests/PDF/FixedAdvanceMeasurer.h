#pragma once

#include "PDF/PdfTextMeasurer.h"

#include <QHash>

// Every UTF-16 unit advances half the point size and a line is 1.15 point sizes high, so layouts are
// predictable to the point; words wrap at spaces and a word wider than the line breaks anywhere.
class FixedAdvanceMeasurer : public PdfTextMeasurer {
public:
    PdfMeasuredText measure(const QString& text, const PdfFont& font, qreal width, qreal lineSpacing) const override;
    qreal naturalWidth(const QString& text, const PdfFont& font) const override;

    // How many times each text was measured.
    mutable QHash<QString, int> measureCounts;
};
