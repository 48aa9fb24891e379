#pragma once

#include "Models/ThreadDetail.h"
#include "PDF/PdfDisplayList.h"
#include "TestMessages.h"
#include "Utilities/Calendar.h"
#include "support/TestSupport.h"

#include <QString>
#include <QStringList>
#include <ostream>

namespace PdfTestSupport {

ThreadDetail thread(const QString& title, int participantCount, QList<MessageRecord> messages);
Calendar newYork();

// One line per drawn item, in painting order, pages headed "page N".
QString dump(const PdfDisplayList& list);
// Every text item of a page.
QList<PdfTextItem> texts(const PdfPage& page);
QList<PdfShape> shapes(const PdfPage& page, PdfShapeKind kind);

} // namespace PdfTestSupport

// Readable failures.
inline void PrintTo(const QStringList& texts, std::ostream* stream)
{
    *stream << texts.join(QStringLiteral(" | ")).toStdString();
}
