#pragma once

#include "Import/MessagesPDFDateParser.h"
#include "Import/MessagesPDFLayout.h"

#include <QLocale>
#include <QTimeZone>

// Line tables for the reconstruction tests: US Letter pages, 13-point-high lines placed by their top edge.
namespace MessagesPDFTestLines {

constexpr double lineHeight = 13.0;

inline PDFTranscriptLine at(const QString& text, double minX, double maxY, double width, int page = 0)
{
    return PDFTranscriptLine{text, page, QRectF(minX, maxY - lineHeight, width, lineHeight), QSizeF(612, 792)};
}

inline PDFTranscriptLine left(const QString& text, double maxY, int page = 0)
{
    return at(text, 40, maxY, 6.0 * text.size(), page);
}

inline PDFTranscriptLine right(const QString& text, double maxY, int page = 0)
{
    const double width = 6.0 * text.size();
    return at(text, 572 - width, maxY, width, page);
}

inline PDFTranscriptLine center(const QString& text, double maxY, int page = 0)
{
    const double width = 6.0 * text.size();
    return at(text, 306 - width / 2.0, maxY, width, page);
}

// New York, with "now" fixed at 2024-02-01 15:30 local time.
inline MessagesPDFDateParser newYorkDates()
{
    return MessagesPDFDateParser(
        Calendar(QTimeZone("America/New_York"), QLocale(QLocale::English, QLocale::UnitedStates)),
        QDateTime::fromString(QStringLiteral("2024-02-01T15:30:00-05:00"), Qt::ISODate));
}

} // namespace MessagesPDFTestLines
