#include "Utilities/LinkDetector.h"
#include "Utilities/TextSegmentBuilder.h"

#include <QString>
#include <cstdint>
#include <cstdlib>

// Message text is outside input: links must stay inside the text, in order and apart, and segments
// must give the text back whole.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size > 64 * 1024)
        return 0;
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const qsizetype split = bytes.indexOf('\0');
    const QString text = QString::fromUtf8(split < 0 ? bytes : bytes.left(split));
    // A query is typed by the user, so it stays short.
    const QString query = split < 0 ? QString() : QString::fromUtf8(bytes.mid(split + 1, 256));

    qsizetype previousEnd = 0;
    for (const TextRange& range : LinkDetector::ranges(text)) {
        if (range.location < previousEnd || range.length <= 0 || range.end() > text.size())
            std::abort();
        previousEnd = range.end();
    }
    LinkDetector::urls(text);

    QString joined;
    for (const HighlightedTextSegment& segment : TextSegmentBuilder::segments(text, query))
        joined += segment.text;
    if (joined != text)
        std::abort();
    return 0;
}
