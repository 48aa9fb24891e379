#pragma once

#include "Models/ThreadDetail.h"
#include "PDF/PDFExportMode.h"
#include "PDF/PDFNameResolution.h"
#include "PDF/PdfDisplayList.h"
#include "Utilities/Calendar.h"

#include <QString>
#include <optional>

class PdfTextMeasurer;

// Lays a conversation out as US Letter pages of shapes and broken text lines, without drawing anything.
class PdfLayout {
public:
    static constexpr qreal pageWidth = 612;
    static constexpr qreal pageHeight = 792;
    static constexpr qreal contentTop = 114;
    static constexpr qreal contentLimit = 718;

    PdfLayout(const PdfTextMeasurer& measurer, Calendar calendar);

    PdfDisplayList layout(const ThreadDetail& thread, PDFExportMode mode, const PDFNameResolution& resolution) const;

    // Outgoing bubbles are unlabelled; with fewer than three stored participants an incoming message is labelled
    // after an outgoing one, with three or more whenever the sender id changes.
    static bool shouldShowSenderLabel(const MessageRecord& message, const MessageRecord* previous,
                                      qsizetype participantCount);
    // 4.8 points per user-perceived character plus 70, within 170 and 360.
    static qreal bubbleWidth(const QString& bodyText);
    // The attachment's URL, local path and MIME type, each trimmed when present, joined by " • ".
    static std::optional<QString> appendixDetail(const AttachmentRecord& attachment);

private:
    const PdfTextMeasurer& m_measurer;
    Calendar m_calendar;
};
