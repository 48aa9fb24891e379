#include "Platform/WorkerOutput.h"

#include "Utilities/MorrowlarkLog.h"

#include <cstring>

namespace {

// Invalid UTF-8 reads as one replacement character a byte, so this many bytes always give the characters a line may
// show.
constexpr qsizetype keptBytesPerLine = 4 * WorkerOutput::lineCharacters;

bool isBlank(char byte)
{
    return byte == ' ' || byte == '\t' || byte == '\r' || byte == '\f' || byte == '\v';
}

// Characters that would break a log line or turn the text around it: controls, line and paragraph separators, and
// every bidirectional control (the marks, embeddings, overrides and isolates that reorder what follows).
bool isControl(QChar character)
{
    switch (character.category()) {
    case QChar::Other_Control:
    case QChar::Separator_Line:
    case QChar::Separator_Paragraph:
        return true;
    default:
        break;
    }
    const char16_t code = character.unicode();
    return code == 0x061c || code == 0x200e || code == 0x200f || (code >= 0x202a && code <= 0x202e) ||
           (code >= 0x2066 && code <= 0x2069);
}

} // namespace

void WorkerOutput::add(QByteArrayView bytes)
{
    while (!bytes.isEmpty()) {
        const void* found = std::memchr(bytes.data(), '\n', size_t(bytes.size()));
        const qsizetype end = found ? static_cast<const char*>(found) - bytes.data() : bytes.size();
        QByteArrayView part = bytes.first(end);
        if (!m_lineHasText) {
            // Leading blanks are dropped here, so that a line of many spaces before its text still shows the text.
            qsizetype first = 0;
            while (first < part.size() && isBlank(part[first]))
                ++first;
            part = part.sliced(first);
            m_lineHasText = !part.isEmpty();
        }
        if (m_kept.size() < keptLines && m_line.size() < keptBytesPerLine)
            m_line.append(part.first(std::min(part.size(), keptBytesPerLine - m_line.size())));
        if (!found)
            return;
        endLine();
        bytes = bytes.sliced(end + 1);
    }
}

void WorkerOutput::finish()
{
    endLine();
}

void WorkerOutput::endLine()
{
    if (m_lineHasText) {
        ++m_lineCount;
        if (m_kept.size() < keptLines)
            m_kept.append(m_line);
    }
    m_line.clear();
    m_lineHasText = false;
}

QList<QString> WorkerOutput::lines() const
{
    QList<QString> lines;
    for (const QByteArray& kept : m_kept) {
        QString line = QString::fromUtf8(kept);
        for (QChar& character : line) {
            if (character == u'\t' || character == u'\r' || character == u'\v' || character == u'\f')
                character = u' ';
            else if (isControl(character))
                character = QChar::ReplacementCharacter;
        }
        // Leading blanks never reach a kept line; a decoder's trailing ones are dropped.
        while (line.endsWith(u' '))
            line.chop(1);
        if (line.size() > lineCharacters) {
            qsizetype cut = lineCharacters - 1;
            if (line.at(cut - 1).isHighSurrogate())
                --cut;
            line = line.left(cut) + u'…';
        }
        lines.append(line);
    }
    return lines;
}

void WorkerOutput::log()
{
    finish();
    for (const QString& line : lines())
        qCWarning(MorrowlarkLog::thumbnails, "A decoding worker wrote: %s", qUtf8Printable(line));
    if (m_lineCount > m_kept.size())
        qCWarning(MorrowlarkLog::thumbnails,
                  "A decoding worker wrote %lld more lines while it decoded one picture; they are left out of the log",
                  static_cast<long long>(m_lineCount - m_kept.size()));
    *this = WorkerOutput();
}
