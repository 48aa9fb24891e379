#include "Import/MessagesPDFLayout.h"

#include "Import/MessagesPDFDateParser.h"

#include <QHash>
#include <QRegularExpression>
#include <QSet>
#include <algorithm>
#include <cmath>
#include <limits>

QString rawValue(PDFTranscriptAlignment alignment)
{
    switch (alignment) {
    case PDFTranscriptAlignment::left:
        return QStringLiteral("left");
    case PDFTranscriptAlignment::center:
        return QStringLiteral("center");
    case PDFTranscriptAlignment::right:
        return QStringLiteral("right");
    }
    return QStringLiteral("left");
}

std::optional<PDFTranscriptAlignment> pdfTranscriptAlignmentFromRaw(const QString& text)
{
    for (PDFTranscriptAlignment alignment :
         {PDFTranscriptAlignment::left, PDFTranscriptAlignment::center, PDFTranscriptAlignment::right}) {
        if (rawValue(alignment) == text)
            return alignment;
    }
    return std::nullopt;
}

PDFTranscriptAlignment PDFTranscriptLine::alignment() const
{
    const double width = std::max(1.0, pageSize.width());
    const double midX = bounds.x() + bounds.width() / 2.0;
    if (std::fabs(midX / width - 0.5) < 0.12 && bounds.width() < 0.62 * width)
        return PDFTranscriptAlignment::center;
    if (bounds.x() / width > 0.42 || midX / width > 0.58)
        return PDFTranscriptAlignment::right;
    return PDFTranscriptAlignment::left;
}

size_t qHash(const PDFTranscriptLine& line, size_t seed)
{
    return qHashMulti(seed, line.text, line.pageIndex, line.bounds.x(), line.bounds.y(), line.bounds.width(),
                      line.bounds.height(), line.pageSize.width(), line.pageSize.height());
}

QString PDFTranscriptBlock::text() const
{
    QStringList texts;
    texts.reserve(lines.size());
    for (const PDFTranscriptLine& line : lines)
        texts.append(line.text);
    return texts.join(QLatin1Char('\n')).trimmed();
}

double PDFTranscriptBlock::gap(const PDFTranscriptBlock& other) const
{
    if (pageIndex() != other.pageIndex())
        return std::numeric_limits<double>::max();
    const QRectF mine = MessagesPDFLayout::unitedBounds(lines);
    const QRectF theirs = MessagesPDFLayout::unitedBounds(other.lines);
    return mine.y() - (theirs.y() + theirs.height());
}

PDFTranscriptAlignment PDFTranscriptBlock::alignment() const
{
    return lines.isEmpty() ? PDFTranscriptAlignment::left : lines.first().alignment();
}

int PDFTranscriptBlock::pageIndex() const
{
    return lines.isEmpty() ? 0 : lines.first().pageIndex;
}

size_t qHash(const PDFTranscriptBlock& block, size_t seed)
{
    return qHashRange(block.lines.begin(), block.lines.end(), seed);
}

QRectF MessagesPDFLayout::unitedBounds(const QList<PDFTranscriptLine>& lines)
{
    if (lines.isEmpty())
        return {};
    double minX = lines.first().minX();
    double minY = lines.first().minY();
    double maxX = lines.first().maxX();
    double maxY = lines.first().maxY();
    for (const PDFTranscriptLine& line : lines) {
        minX = std::min(minX, line.minX());
        minY = std::min(minY, line.minY());
        maxX = std::max(maxX, line.maxX());
        maxY = std::max(maxY, line.maxY());
    }
    return QRectF(minX, minY, maxX - minX, maxY - minY);
}

QString MessagesPDFLayout::normalizeLine(const QString& text)
{
    QString cleaned = text;
    cleaned.remove(QChar(0x00AD));
    cleaned.replace(QChar(0x2028), QLatin1Char(' '));
    cleaned.replace(QChar(0x2029), QLatin1Char(' '));
    QStringList pieces;
    QString piece;
    for (const QChar character : std::as_const(cleaned)) {
        if (character.isSpace()) {
            if (!piece.isEmpty())
                pieces.append(std::exchange(piece, QString()));
        } else {
            piece.append(character);
        }
    }
    if (!piece.isEmpty())
        pieces.append(piece);
    return pieces.join(QLatin1Char(' ')).trimmed();
}

bool MessagesPDFLayout::isIgnoredNoiseLine(const QString& text)
{
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty())
        return true;
    static const QList<QRegularExpression> patterns = [] {
        QList<QRegularExpression> result;
        for (const char* pattern : {"^Page \\d+ of \\d+$", "^\\d+$", "^Messages$", "^Conversation$", "^Printed from",
                                    "^Saved from", "^From: ", "^To: "}) {
            result.append(
                QRegularExpression(QString::fromLatin1(pattern), QRegularExpression::UseUnicodePropertiesOption));
        }
        return result;
    }();
    return std::any_of(patterns.begin(), patterns.end(),
                       [&](const QRegularExpression& pattern) { return pattern.match(trimmed).hasMatch(); });
}

QList<PDFTranscriptLine> MessagesPDFLayout::removeRepeatedHeadersAndFooters(const QList<PDFTranscriptLine>& lines,
                                                                            const MessagesPDFDateParser& dates)
{
    QHash<QString, QList<qsizetype>> byText;
    for (qsizetype index = 0; index < lines.size(); ++index)
        byText[lines.at(index).text].append(index);

    const auto inBand = [](const PDFTranscriptLine& line) {
        const double height = line.pageSize.height();
        const bool top = height - line.maxY() < 0.1 * height;
        const bool bottom = line.minY() < 0.08 * height;
        return top || bottom;
    };

    QSet<QString> repeated;
    for (auto group = byText.cbegin(); group != byText.cend(); ++group) {
        QSet<int> pages;
        bool allInBands = true;
        for (qsizetype index : group.value()) {
            pages.insert(lines.at(index).pageIndex);
            allInBands = allInBands && inBand(lines.at(index));
        }
        if (pages.size() >= 2 && allInBands && !dates.isLikelyDateOrTime(group.key()))
            repeated.insert(group.key());
    }

    QList<PDFTranscriptLine> result;
    result.reserve(lines.size());
    for (const PDFTranscriptLine& line : lines) {
        if (!repeated.contains(line.text) && !isIgnoredNoiseLine(line.text))
            result.append(line);
    }
    return result;
}

bool MessagesPDFLayout::comesBefore(const PDFTranscriptLine& a, const PDFTranscriptLine& b)
{
    if (a.pageIndex != b.pageIndex)
        return a.pageIndex < b.pageIndex;
    const double aTop = a.maxY();
    const double bTop = b.maxY();
    if (std::fabs(aTop - bTop) > 0.5)
        return aTop > bTop;
    return a.minX() < b.minX();
}

QList<PDFTranscriptLine> MessagesPDFLayout::sortedInReadingOrder(QList<PDFTranscriptLine> lines)
{
    // std::sort would be undefined here: the row tolerance makes the comparison intransitive.
    const qsizetype count = lines.size();
    QList<PDFTranscriptLine> buffer(count);
    QList<PDFTranscriptLine>* source = &lines;
    QList<PDFTranscriptLine>* target = &buffer;
    for (qsizetype width = 1; width < count; width *= 2) {
        for (qsizetype start = 0; start < count; start += 2 * width) {
            const qsizetype middle = std::min(start + width, count);
            const qsizetype end = std::min(start + 2 * width, count);
            qsizetype left = start;
            qsizetype right = middle;
            qsizetype out = start;
            while (left < middle && right < end) {
                // Ties go to the left run, which keeps lines that compare equal in their input order.
                if (comesBefore(source->at(right), source->at(left)))
                    (*target)[out++] = source->at(right++);
                else
                    (*target)[out++] = source->at(left++);
            }
            while (left < middle)
                (*target)[out++] = source->at(left++);
            while (right < end)
                (*target)[out++] = source->at(right++);
        }
        std::swap(source, target);
    }
    return *source;
}

QList<PDFTranscriptBlock> MessagesPDFLayout::groupBlocks(const QList<PDFTranscriptLine>& lines)
{
    const QList<PDFTranscriptLine> ordered = sortedInReadingOrder(lines);
    QList<PDFTranscriptBlock> blocks;
    PDFTranscriptBlock current;
    for (const PDFTranscriptLine& line : ordered) {
        if (!current.lines.isEmpty()) {
            const PDFTranscriptLine& previous = current.lines.last();
            const PDFTranscriptAlignment alignment = previous.alignment();
            const bool centred = alignment == PDFTranscriptAlignment::center;
            const double maxGap = centred ? 14.0 : 22.0;
            const double maxOffset = centred ? 80.0 : 40.0;
            const bool joins = previous.pageIndex == line.pageIndex && alignment == line.alignment() &&
                               previous.minY() - line.maxY() < maxGap &&
                               std::fabs(previous.minX() - line.minX()) < maxOffset;
            if (joins) {
                current.lines.append(line);
                continue;
            }
            blocks.append(std::exchange(current, PDFTranscriptBlock()));
        }
        current.lines.append(line);
    }
    if (!current.lines.isEmpty())
        blocks.append(current);
    return blocks;
}
