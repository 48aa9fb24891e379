/*
 * Exports a conversation as PDF by feeding a Qt-based text measurer to PdfLayout and painting the
 * resulting display list through PdfPainterBackend. Callers either supply a device or get the
 * bytes from an in-memory buffer.
 */
#include "PDF/ThreadPDFExporter.h"

#include "PDF/PdfLayout.h"
#include "PDF/PdfPainterBackend.h"
#include "PDF/PdfTextLayoutMeasurer.h"

#include <QBuffer>

void ThreadPDFExporter::write(const ThreadDetail& thread, PDFExportMode mode, const PDFNameResolution& resolution,
                              const Calendar& calendar, QIODevice& device)
{
    // Each call builds its own measurer and device image, so concurrent exports share neither.
    const PdfTextLayoutMeasurer measurer;
    PdfPainterBackend::paint(PdfLayout(measurer, calendar).layout(thread, mode, resolution), device);
}

QByteArray ThreadPDFExporter::exportPDF(const ThreadDetail& thread, PDFExportMode mode,
                                        const PDFNameResolution& resolution, const Calendar& calendar)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    // A ThreadPDFExportError from the painter passes straight out of exportPDF, and no bytes are
    // returned.
    write(thread, mode, resolution, calendar, buffer);
    buffer.close();
    return bytes;
}
