#pragma once

#include <QList>
#include <QString>
#include <optional>

// What a PDF export holds: the transcript with its appendix, or a cover page before a quieter transcript.
enum class PDFExportMode { review, memorial };

QString rawValue(PDFExportMode mode);
std::optional<PDFExportMode> pdfExportModeFromRaw(const QString& text);
QList<PDFExportMode> allPDFExportModes();
