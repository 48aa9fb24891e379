#pragma once

#include "Models/ThreadDetail.h"
#include "PDF/PDFExportMode.h"
#include "PDF/PDFNameResolution.h"
#include "Utilities/Calendar.h"

#include <QByteArray>

class QIODevice;

// Writes one conversation as a US Letter PDF; safe to call off the GUI thread.
class ThreadPDFExporter {
public:
    ThreadPDFExporter() = delete;

    // Throws ThreadPDFExportError when the device cannot take a PDF.
    static void write(const ThreadDetail& thread, PDFExportMode mode, const PDFNameResolution& resolution,
                      const Calendar& calendar, QIODevice& device);
    // The document's bytes, written through a buffer.
    static QByteArray exportPDF(const ThreadDetail& thread, PDFExportMode mode, const PDFNameResolution& resolution,
                                const Calendar& calendar);
};
