#include "PDF/PDFExportMode.h"

QString rawValue(PDFExportMode mode)
{
    switch (mode) {
    case PDFExportMode::review:
        return QStringLiteral("review");
    case PDFExportMode::memorial:
        return QStringLiteral("memorial");
    }
    return {};
}

std::optional<PDFExportMode> pdfExportModeFromRaw(const QString& text)
{
    for (const PDFExportMode mode : allPDFExportModes()) {
        if (rawValue(mode) == text)
            return mode;
    }
    return std::nullopt;
}

QList<PDFExportMode> allPDFExportModes()
{
    return {PDFExportMode::review, PDFExportMode::memorial};
}
