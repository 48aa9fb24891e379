#pragma once

#include "PDF/PdfDisplayList.h"

class QIODevice;

// Paints a display list as a US Letter PDF through QPainter, one point per device unit.
class PdfPainterBackend {
public:
    PdfPainterBackend() = delete;

    // Throws ThreadPDFExportError::failedToCreateContext when the device cannot take a PDF; then nothing is written.
    static void paint(const PdfDisplayList& list, QIODevice& device);
};
