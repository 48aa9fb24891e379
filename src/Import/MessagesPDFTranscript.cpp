#include "Import/MessagesPDFTranscript.h"

#include "Import/MessagesPDFDateParser.h"

#include <QRegularExpression>
#include <QSet>
#include <QTextBoundaryFinder>
#include <algorithm>
#include <cmath>
#include <limits>

namespace {

QRegularExpression unicodePattern(const QString& pattern)
{
    return QRegularExpression(pattern, QRegularExpression::UseUnicodePropertiesOption);
}

const QRegularExpression& senderNamePattern()
{
    static const QRegularExpression pattern =
        unicodePattern(QStringLiteral("^[\\p{L}\\p{N}][\\p{L}\\p{N} .,'\u2019\\-]{0,38}$"));
    return pattern;
}

} // namespace

qsizetype MessagesPDFTranscript::characterCount(const QString& text)
{
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype count = 0;
    while (finder.toNextBoundary() != -1)
        ++count;
    return count;
}

bool MessagesPDFTranscript::isGenericTitle(const QString& title)
{
    static const QSet<QString> generic = {QStringLiteral("messages"), QStringLiteral("conversation"),
                                          QStringLiteral("untitled"), QStringLiteral("chat")};
    return generic.contains(title.toLower());
}

std::optional<QString> MessagesPDFTranscript::normalizedTitle(const std::optional<QString>& title)
{
    if (!title)
        return std::nullopt;
    const QString trimmed = title->trimmed();
    if (trimmed.isEmpty() || isGenericTitle(trimmed))
        return std::nullopt;
    return trimmed;
}

std::optional<QString> MessagesPDFTranscript::inferTitle(const QList<PDFTranscriptBlock>& blocks) const
{
    struct Candidate {
        double top;
        QString text;
    };
    QList<Candidate> candidates;
    for (const PDFTranscriptBlock& block : blocks) {
        if (block.lines.isEmpty() || block.lines.first().pageIndex != 0 ||
            block.lines.first().alignment() != PDFTranscriptAlignment::center)
            continue;
        const QString text = block.text();
        if (characterCount(text) > 80 || MessagesPDFLayout::isIgnoredNoiseLine(text) ||
            m_dates.isLikelyDateOrTime(text))
            continue;
        const QRectF bounds = MessagesPDFLayout::unitedBounds(block.lines);
        const double top = bounds.y() + bounds.height();
        // A NaN key would break the sort's ordering contract; such a block sinks to the bottom instead.
        candidates.append({std::isnan(top) ? -std::numeric_limits<double>::infinity() : top, text});
    }
    std::stable_sort(candidates.begin(), candidates.end(),
                     [](const Candidate& a, const Candidate& b) { return a.top > b.top; });
    for (const Candidate& candidate : std::as_const(candidates)) {
        if (!candidate.text.isEmpty() && !isGenericTitle(candidate.text))
            return candidate.text;
    }
    return std::nullopt;
}

std::optional<QString> MessagesPDFTranscript::senderLabelCandidate(const PDFTranscriptBlock& block) const
{
    const QString text = block.text().remove(QLatin1Char(':')).trimmed();
    if (!block.lines.isEmpty() && block.lines.first().alignment() == PDFTranscriptAlignment::center)
        return std::nullopt;
    if (characterCount(text) > 40 || text.contains(QStringLiteral("http")) ||
        !senderNamePattern().match(text).hasMatch() || m_dates.isLikelyDateOrTime(text))
        return std::nullopt;
    return text;
}

MessageComponents MessagesPDFTranscript::messageComponents(const PDFTranscriptBlock& block,
                                                           const std::optional<QDateTime>& currentDay) const
{
    QStringList lines;
    for (const PDFTranscriptLine& line : block.lines)
        lines.append(line.text);
    MessageComponents components;

    if (!lines.isEmpty()) {
        if (std::optional<SenderAndBody> inlineSplit = inlineSenderAndBody(lines.first())) {
            components.senderDisplayName = inlineSplit->sender;
            lines.first() = inlineSplit->body;
        }
    }
    if (!lines.isEmpty()) {
        const std::optional<QDateTime> time = m_dates.parseTimestamp(lines.last(), currentDay);
        if (time && (lines.size() >= 2 || characterCount(lines.last()) <= 32)) {
            components.timestamp = time;
            lines.removeLast();
        }
    }
    components.bodyText = lines.join(QLatin1Char(' ')).trimmed();

    if (!components.timestamp) {
        if (std::optional<BodyAndTime> split = trailingTimeSplit(components.bodyText)) {
            if (std::optional<QDateTime> time = m_dates.parseTimestamp(split->timestampText, currentDay)) {
                components.timestamp = time;
                components.bodyText = split->bodyText.trimmed();
            }
        }
    }

    if (!components.senderDisplayName && !lines.isEmpty()) {
        PDFTranscriptLine first;
        if (!block.lines.isEmpty())
            first = block.lines.first();
        first.text = lines.first();
        const std::optional<QString> name = senderLabelCandidate(PDFTranscriptBlock{{first}});
        if (name && lines.size() >= 2) {
            components.senderDisplayName = name;
            components.bodyText = lines.mid(1).join(QLatin1Char(' ')).trimmed();
        }
    }
    return components;
}

std::optional<SenderAndBody> MessagesPDFTranscript::inlineSenderAndBody(const QString& line)
{
    static const QRegularExpression pattern =
        unicodePattern(QStringLiteral("^([\\p{L}\\p{N}][\\p{L}\\p{N} .,'\u2019\\-]{0,38}):\\s+(.+)$"));
    const QRegularExpressionMatch match = pattern.match(line);
    if (!match.hasMatch())
        return std::nullopt;
    const QString matched = match.captured(0);
    const qsizetype colon = matched.indexOf(QLatin1Char(':'));
    const QString sender = matched.left(colon);
    const QString body = matched.mid(colon + 1);
    if (colon < 0 || sender.isEmpty() || body.isEmpty())
        return std::nullopt;
    return SenderAndBody{sender.trimmed(), body.trimmed()};
}

std::optional<BodyAndTime> MessagesPDFTranscript::trailingTimeSplit(const QString& text)
{
    static const QList<QRegularExpression> patterns = {
        unicodePattern(QStringLiteral("^(.*?)(\\b\\d{1,2}:\\d{2}(?::\\d{2})?\\s?[APMapm]{2}\\b)$")),
        unicodePattern(
            QStringLiteral("^(.*?)(\\b[A-Z][a-z]{2,8}\\s+\\d{1,2},\\s+\\d{4},\\s+\\d{1,2}:\\d{2}\\s?[APMapm]{2}\\b)$")),
    };
    for (const QRegularExpression& pattern : patterns) {
        const QRegularExpressionMatch match = pattern.match(text);
        if (!match.hasMatch())
            continue;
        const QString matched = match.captured(0);
        const qsizetype space = matched.lastIndexOf(QLatin1Char(' '));
        if (space < 0)
            continue;
        const QString body = matched.left(space).trimmed();
        const QString time = matched.mid(space + 1).trimmed();
        if (!body.isEmpty() && !time.isEmpty())
            return BodyAndTime{body, time};
    }
    return std::nullopt;
}

QString MessagesPDFTranscript::fallbackIncomingParticipantName(const QString& inferredTitle,
                                                               const QList<MessageDraft>& drafts)
{
    QStringList names;
    for (const MessageDraft& draft : drafts) {
        if (!draft.senderDisplayName)
            continue;
        const QString name = draft.senderDisplayName->trimmed();
        // Equal texts are compared in their composed form, so differently encoded accents count once.
        if (!name.isEmpty() && !names.contains(name.normalized(QString::NormalizationForm_C)))
            names.append(name.normalized(QString::NormalizationForm_C));
    }
    if (names.size() == 1) {
        for (const MessageDraft& draft : drafts) {
            if (draft.senderDisplayName && !draft.senderDisplayName->trimmed().isEmpty())
                return draft.senderDisplayName->trimmed();
        }
    }
    return inferredTitle;
}
