#include "App/InMemoryThreadSearch.h"

#include <QTextBoundaryFinder>

namespace {

bool isCombiningMark(char32_t codePoint)
{
    switch (QChar::category(codePoint)) {
    case QChar::Mark_NonSpacing:
    case QChar::Mark_SpacingCombining:
    case QChar::Mark_Enclosing:
        return true;
    default:
        return false;
    }
}

// Appends the canonical decomposition of one code point without its combining marks, case-folded.
void appendFolded(char32_t codePoint, QString& out, QList<qsizetype>& starts, qsizetype sourceStart)
{
    if (QChar::decompositionTag(codePoint) == QChar::Canonical) {
        const QString parts = QChar::decomposition(codePoint);
        for (char32_t part : parts.toUcs4())
            appendFolded(part, out, starts, sourceStart);
        return;
    }
    if (isCombiningMark(codePoint))
        return;
    const char32_t folded = QChar::toCaseFolded(codePoint);
    if (QChar::requiresSurrogates(folded)) {
        out.append(QChar(QChar::highSurrogate(folded)));
        out.append(QChar(QChar::lowSurrogate(folded)));
        starts.append(sourceStart);
        starts.append(sourceStart);
    } else {
        out.append(QChar(static_cast<char16_t>(folded)));
        starts.append(sourceStart);
    }
}

qsizetype codePointEnd(const QString& text, qsizetype start)
{
    if (start + 1 < text.size() && text[start].isHighSurrogate() && text[start + 1].isLowSurrogate())
        return start + 2;
    return start + 1;
}

} // namespace

InMemoryThreadSearch::FoldedText InMemoryThreadSearch::fold(const QString& text)
{
    bool plain = true;
    for (QChar c : text) {
        if (c.unicode() >= 0x80) {
            plain = false;
            break;
        }
    }
    if (plain)
        return {text.toLower(), {}};

    FoldedText folded;
    folded.text.reserve(text.size());
    folded.sourceStarts.reserve(text.size());
    for (qsizetype index = 0; index < text.size();) {
        const qsizetype end = codePointEnd(text, index);
        const char32_t codePoint = end - index == 2 ? QChar::surrogateToUcs4(text[index], text[index + 1])
                                                    : static_cast<char32_t>(text[index].unicode());
        appendFolded(codePoint, folded.text, folded.sourceStarts, index);
        index = end;
    }
    return folded;
}

std::optional<InMemoryThreadSearch::Match>
InMemoryThreadSearch::findFolded(const QString& original, const FoldedText& folded, const QString& foldedQuery)
{
    if (foldedQuery.isEmpty())
        return std::nullopt;
    const qsizetype found = folded.text.indexOf(foldedQuery);
    if (found < 0)
        return std::nullopt;
    if (folded.sourceStarts.isEmpty())
        return Match{found, foldedQuery.size()};
    const qsizetype last = found + foldedQuery.size() - 1;
    const qsizetype start = folded.sourceStarts[found];
    // The match ends where the next folded unit's character starts, so dropped marks after it belong to it.
    qsizetype end = codePointEnd(original, folded.sourceStarts[last]);
    if (last + 1 < folded.sourceStarts.size() && folded.sourceStarts[last + 1] > end)
        end = folded.sourceStarts[last + 1];
    else if (last + 1 == folded.sourceStarts.size())
        end = original.size();
    return Match{start, end - start};
}

std::optional<InMemoryThreadSearch::Match> InMemoryThreadSearch::find(const QString& text, const QString& query)
{
    return findFolded(text, fold(text), fold(query).text);
}

QString InMemoryThreadSearch::snippet(const QString& text, const std::optional<Match>& match)
{
    if (!match)
        return text;
    qsizetype start = std::max<qsizetype>(0, match->position - snippetContext);
    qsizetype end = std::min<qsizetype>(text.size(), match->position + match->length + snippetContext);
    // A window edge inside a surrogate pair moves inward, so the snippet never holds half a character.
    if (start > 0 && text[start].isLowSurrogate() && text[start - 1].isHighSurrogate())
        ++start;
    if (end < text.size() && end > start && text[end - 1].isHighSurrogate() && text[end].isLowSurrogate())
        --end;
    QString result = text.mid(start, end - start);
    if (match->position > snippetContext)
        result.prepend(QStringLiteral("\u2026"));
    if (end < text.size())
        result.append(QStringLiteral("\u2026"));
    return result;
}

QString InMemoryThreadSearch::snippet(const QString& text, const QString& query)
{
    return snippet(text, find(text, query));
}

bool InMemoryThreadSearch::hasAtLeastCharacters(const QString& text, int count)
{
    if (count <= 0)
        return true;
    if (text.size() < count)
        return false;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    int seen = 0;
    while (finder.toNextBoundary() > 0) {
        if (++seen >= count)
            return true;
    }
    return false;
}

InMemoryThreadSearch::InMemoryThreadSearch(const QList<MessageRecord>& messages) : m_messages(messages)
{
    m_bodies.reserve(messages.size());
    m_senders.reserve(messages.size());
    for (const MessageRecord& message : messages) {
        m_bodies.append(fold(message.bodyText));
        m_senders.append(fold(message.senderDisplayName));
    }
}

QList<ThreadSearchResult> InMemoryThreadSearch::search(const QString& query) const
{
    QList<ThreadSearchResult> results;
    const QString foldedQuery = fold(query.trimmed()).text;
    if (foldedQuery.isEmpty())
        return results;
    for (qsizetype index = 0; index < m_messages.size() && results.size() < maxResults; ++index) {
        const bool inBody = m_bodies[index].text.contains(foldedQuery);
        if (!inBody && !m_senders[index].text.contains(foldedQuery))
            continue;
        const MessageRecord& message = m_messages[index];
        const bool bodyIsEmpty = message.bodyText.isEmpty();
        const QString& text = bodyIsEmpty ? message.senderDisplayName : message.bodyText;
        const FoldedText& foldedText = bodyIsEmpty ? m_senders[index] : m_bodies[index];
        results.append({QStringLiteral("merged-") + message.id, message.id, message.senderDisplayName,
                        message.timestamp, snippet(text, findFolded(text, foldedText, foldedQuery))});
    }
    return results;
}
