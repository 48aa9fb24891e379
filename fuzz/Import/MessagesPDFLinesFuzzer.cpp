// Feeds line tables to the Messages PDF layout and reconstruction code; poppler is not involved.
// Input: one record per line, "page minX minY width height pageWidth pageHeight<TAB>text".

#include "Import/MessagesPDFDateParser.h"
#include "Import/MessagesPDFImportError.h"
#include "Import/MessagesPDFImporter.h"
#include "Import/MessagesPDFLayout.h"

#include <QByteArray>
#include <QList>
#include <QLocale>
#include <QTimeZone>
#include <cstdint>
#include <cstdlib>

namespace {

constexpr qsizetype maximumLines = 400;

QList<PDFTranscriptLine> decode(const QByteArray& input)
{
    QList<PDFTranscriptLine> lines;
    for (const QByteArray& record : input.split('\n')) {
        if (lines.size() >= maximumLines)
            break;
        const qsizetype tab = record.indexOf('\t');
        const QList<QByteArray> numbers = record.left(tab < 0 ? 0 : tab).split(' ');
        const auto number = [&](qsizetype index) {
            return index < numbers.size() ? numbers.at(index).toDouble() : 0.0;
        };
        PDFTranscriptLine line;
        line.pageIndex = static_cast<int>(numbers.value(0).toUInt() % 64);
        line.bounds = QRectF(number(1), number(2), number(3), number(4));
        line.pageSize = QSizeF(number(5), number(6));
        line.text = MessagesPDFLayout::normalizeLine(QString::fromUtf8(tab < 0 ? record : record.mid(tab + 1)));
        if (!line.text.isEmpty())
            lines.append(line);
    }
    return lines;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const MessagesPDFDateParser dates(
        Calendar(QTimeZone("America/New_York"), QLocale(QLocale::English, QLocale::UnitedStates)),
        QDateTime::fromString(QStringLiteral("2024-02-01T15:30:00-05:00"), Qt::ISODate));
    const QByteArray input(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const QList<PDFTranscriptLine> lines = decode(input);

    // Whatever the comparison makes of the input, ordering must keep every line exactly once.
    const QList<PDFTranscriptLine> ordered = MessagesPDFLayout::sortedInReadingOrder(lines);
    if (ordered.size() != lines.size())
        std::abort();
    qsizetype grouped = 0;
    for (const PDFTranscriptBlock& block : MessagesPDFLayout::groupBlocks(lines)) {
        if (block.lines.isEmpty())
            std::abort();
        grouped += block.lines.size();
    }
    if (grouped != lines.size())
        std::abort();

    try {
        const ImportedConversationArchive archive = MessagesPDFImporter::parseExtractedLines(
            lines, QStringLiteral("fuzz.pdf"), std::nullopt, std::nullopt, dates);
        if (archive.messages.isEmpty() || !archive.id.startsWith(QStringLiteral("messages-pdf-")))
            std::abort();
    } catch (const MessagesPDFImportError&) {
    }
    return 0;
}
