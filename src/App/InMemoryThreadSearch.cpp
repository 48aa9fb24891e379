/*
 * Searches text while ignoring case and diacritics. A 65,536-entry table, built once, gives each
 * UTF-16 unit's folded form. foldInto uses the table to fold a text in place, and falls back to
 * full decomposition only where a unit is dropped or expands; from then on it records, for each
 * folded unit, where its character starts in the source. The constructor folds each message's body
 * and then its sender into one buffer, marks every text's extent in m_spans, and closes the list
 * with an end marker. search scans that buffer, finds the text holding each hit, maps the hit back
 * through the recorded starts and cuts a snippet around it.
 */
#include "App/InMemoryThreadSearch.h"

#include <QTextBoundaryFinder>

#include <algorithm>

namespace {

// Table entries for units that fold to nothing, and for units that need the full per-character folding.
constexpr char16_t dropUnit = 0xFFFE;
constexpr char16_t slowUnit = 0xFFFF;

// Marks are dropped only after decomposition, so a precomposed letter loses its accent while the
// base letter survives.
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
void appendFolded(char32_t codePoint, QString& out, std::vector<qsizetype>& starts, qsizetype sourceStart)
{
    // Only canonical decompositions are followed, recursively. For example, é becomes e plus a
    // combining acute; the mark is then dropped and the e is case-folded. Compatibility forms such
    // as ligatures are only case-folded.
    if (QChar::decompositionTag(codePoint) == QChar::Canonical) {
        const QString parts = QChar::decomposition(codePoint);
        for (char32_t part : parts.toUcs4())
            appendFolded(part, out, starts, sourceStart);
        return;
    }
    if (isCombiningMark(codePoint))
        return;
    const char32_t folded = QChar::toCaseFolded(codePoint);
    // Both halves of a surrogate pair record the same source start, so every output unit has
    // exactly one position.
    if (QChar::requiresSurrogates(folded)) {
        out.append(QChar(QChar::highSurrogate(folded)));
        out.append(QChar(QChar::lowSurrogate(folded)));
        starts.push_back(sourceStart);
        starts.push_back(sourceStart);
    } else {
        out.append(QChar(static_cast<char16_t>(folded)));
        starts.push_back(sourceStart);
    }
}

// What each BMP unit folds to when it is a character of its own and folds to at most one unit: looking it up is
// several times cheaper than decomposing and folding each character again.
const std::vector<char16_t>& unitFolds()
{
    // Entries start as slowUnit, so surrogates, and units that fold to more than one unit or to a
    // surrogate, always take the full path. 'A' becomes 'a', a lone combining mark becomes
    // dropUnit, and é becomes 'e'.
    static const std::vector<char16_t> table = [] {
        std::vector<char16_t> folds(0x10000, slowUnit);
        QString out;
        std::vector<qsizetype> starts;
        for (char32_t unit = 0; unit < 0x10000; ++unit) {
            // The two marker values are skipped so they stay slowUnit: storing their own fold
            // would make them look like markers.
            if (QChar::isSurrogate(unit) || unit == dropUnit || unit == slowUnit)
                continue;
            out.clear();
            starts.clear();
            appendFolded(unit, out, starts, 0);
            if (out.isEmpty())
                folds[unit] = dropUnit;
            else if (out.size() == 1 && !out[0].isSurrogate())
                folds[unit] = out[0].unicode();
        }
        return folds;
    }();
    return table;
}

// A lone or reversed surrogate counts as a single unit of its own.
qsizetype codePointEnd(QStringView text, qsizetype start)
{
    if (start + 1 < text.size() && text[start].isHighSurrogate() && text[start + 1].isLowSurrogate())
        return start + 2;
    return start + 1;
}

} // namespace

// Returns true exactly when `starts` was extended, and then by one entry per unit appended to
// `out`; folded() relies on that count. The positions are relative to `text`, not to `out`.
bool InMemoryThreadSearch::foldInto(QStringView text, QString& out, std::vector<qsizetype>& starts)
{
    const std::vector<char16_t>& folds = unitFolds();
    const qsizetype base = out.size();
    // Most texts fold unit for unit, so they are written straight into place until a unit needs more.
    out.resize(base + text.size());
    QChar* const place = out.data() + base;
    qsizetype index = 0;
    for (; index < text.size(); ++index) {
        const char16_t folded = folds[text[index].unicode()];
        // The fast path stops at the first unit that needs the table's special handling, and its
        // position is where the slow path resumes.
        if (folded == slowUnit || folded == dropUnit)
            break;
        place[index] = QChar(folded);
    }
    // Every unit folded one to one, so `starts` is left untouched and the caller knows that folded
    // and source positions coincide.
    if (index == text.size())
        return false;
    // Trims the space reserved for units that were never written.
    out.resize(base + index);
    // Every unit so far stayed in place, so their positions are their own.
    for (qsizetype kept = 0; kept < index; ++kept)
        starts.push_back(kept);
    while (index < text.size()) {
        const char16_t unit = text[index].unicode();
        const char16_t folded = folds[unit];
        if (folded == dropUnit) {
            ++index;
        } else if (folded != slowUnit) {
            out.append(QChar(folded));
            starts.push_back(index);
            ++index;
        } else {
            const qsizetype end = codePointEnd(text, index);
            const char32_t codePoint =
                end - index == 2 ? QChar::surrogateToUcs4(text[index], text[index + 1]) : static_cast<char32_t>(unit);
            appendFolded(codePoint, out, starts, index);
            index = end;
        }
    }
    return true;
}

QString InMemoryThreadSearch::foldQuery(const QString& query)
{
    QString out;
    std::vector<qsizetype> starts;
    foldInto(query, out, starts);
    return out;
}

// Maps a hit in the folded text back to the original. For "Café!" stored as C a f e U+0301 !, the
// folded text is "cafe!" with starts [0,1,2,3,5]. A query for "cafe" gives last 3, start 0, and
// end 4 from codePointEnd. The next start is 5, which is greater than 4, so end becomes 5 and the
// match {0,5} covers the dropped accent.
std::optional<InMemoryThreadSearch::Match>
InMemoryThreadSearch::findFolded(const QString& original, const FoldedText& folded, const QString& foldedQuery)
{
    if (foldedQuery.isEmpty())
        return std::nullopt;
    const qsizetype found = folded.text.indexOf(foldedQuery);
    if (found < 0)
        return std::nullopt;
    if (folded.sourceStarts.empty())
        return Match{found, foldedQuery.size()};
    const auto size = static_cast<qsizetype>(folded.sourceStarts.size());
    const qsizetype last = found + foldedQuery.size() - 1;
    const qsizetype start = folded.sourceStarts[static_cast<std::size_t>(found)];
    // The match ends where the next folded unit's character starts, so dropped marks after it belong to it.
    qsizetype end = codePointEnd(original, folded.sourceStarts[static_cast<std::size_t>(last)]);
    if (last + 1 < size && folded.sourceStarts[static_cast<std::size_t>(last + 1)] > end)
        end = folded.sourceStarts[static_cast<std::size_t>(last + 1)];
    else if (last + 1 == size)
        end = original.size();
    return Match{start, end - start};
}

// Folds both sides on every call; search instead reuses the buffer the constructor folded once.
std::optional<InMemoryThreadSearch::Match> InMemoryThreadSearch::find(const QString& text, const QString& query)
{
    QString out;
    std::vector<qsizetype> starts;
    foldInto(text, out, starts);
    return findFolded(text, FoldedText{out, starts}, foldQuery(query));
}

QString InMemoryThreadSearch::snippet(const QString& text, const std::optional<Match>& match)
{
    if (!match)
        return text;
    // Example: a match at position 100 of length 5 in a 300-unit text keeps units 60 to 145, with
    // an ellipsis on both sides.
    qsizetype start = std::max<qsizetype>(0, match->position - snippetContext);
    qsizetype end = std::min<qsizetype>(text.size(), match->position + match->length + snippetContext);
    // A window edge inside a surrogate pair moves inward, so the snippet never holds half a character.
    if (start > 0 && text[start].isLowSurrogate() && text[start - 1].isHighSurrogate())
        ++start;
    if (end < text.size() && end > start && text[end - 1].isHighSurrogate() && text[end].isLowSurrogate())
        --end;
    QString result = text.mid(start, end - start);
    // The leading ellipsis depends on the match position, not on `start`. At position 40 the
    // window starts at 0 and gets no ellipsis; at 41 it starts at 1 and does.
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

// Each grapheme is at least one UTF-16 unit, so a text shorter than `count` units cannot qualify,
// and the costlier boundary scan is skipped. For "e" U+0301 "x" with count 2, the boundaries come
// at 2 and 3, so it returns true.
bool InMemoryThreadSearch::hasAtLeastCharacters(const QString& text, int count)
{
    if (count <= 0)
        return true;
    if (text.size() < count)
        return false;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    int seen = 0;
    // toNextBoundary returns -1 after the last boundary, which ends the loop.
    while (finder.toNextBoundary() > 0) {
        if (++seen >= count)
            return true;
    }
    return false;
}

void InMemoryThreadSearch::append(const QString& text)
{
    const qsizetype start = m_folded.size();
    const auto offset = static_cast<qsizetype>(m_sourceStarts.size());
    // Records the text's start before folding; the offset is kept only when foldInto actually
    // wrote source positions.
    m_spans.push_back({start, foldInto(text, m_folded, m_sourceStarts) ? offset : -1});
}

// Expects a real span index, so that span + 1 (at worst the end marker) exists. The source
// positions are cut to the folded length because foldInto wrote exactly that many.
InMemoryThreadSearch::FoldedText InMemoryThreadSearch::folded(std::size_t span) const
{
    const qsizetype start = m_spans[span].start;
    const QStringView text = QStringView(m_folded).sliced(start, m_spans[span + 1].start - start);
    if (m_spans[span].sourceStartsOffset < 0)
        return {text, {}};
    return {text, std::span<const qsizetype>(m_sourceStarts)
                      .subspan(static_cast<std::size_t>(m_spans[span].sourceStartsOffset),
                               static_cast<std::size_t>(text.size()))};
}

InMemoryThreadSearch::InMemoryThreadSearch(const QList<MessageRecord>& messages) : m_messages(messages)
{
    qsizetype units = 0;
    for (const MessageRecord& message : messages)
        units += message.bodyText.size() + message.senderDisplayName.size();
    // The source length is only a hint; folded text can be shorter or longer.
    m_folded.reserve(units);
    m_spans.reserve(static_cast<std::size_t>(messages.size()) * 2 + 1);
    for (const MessageRecord& message : messages) {
        append(message.bodyText);
        append(message.senderDisplayName);
    }
    // This end marker gives the last text an end and lets search read m_spans[index * 2 + 2] for
    // the last message.
    m_spans.push_back({m_folded.size(), -1});
}

QList<ThreadSearchResult> InMemoryThreadSearch::search(const QString& query) const
{
    QList<ThreadSearchResult> results;
    // The query is trimmed before folding, so a query of only spaces or marks folds to nothing and
    // returns no results.
    const QString foldedQuery = foldQuery(query.trimmed());
    if (foldedQuery.isEmpty())
        return results;
    // One scan of the shared buffer finds the next message holding the query; a match that runs from one text
    // into the next counts for neither, so the scan goes on one unit later.
    const QStringView all(m_folded);
    const auto startsAfter = [](qsizetype position, const FoldedSpan& span) { return position < span.start; };
    qsizetype from = 0;
    while (results.size() < maxResults) {
        const qsizetype found = all.indexOf(foldedQuery, from);
        if (found < 0)
            break;
        const auto span = static_cast<std::size_t>(
            std::upper_bound(m_spans.cbegin(), m_spans.cend(), found, startsAfter) - m_spans.cbegin() - 1);
        if (found + foldedQuery.size() > m_spans[span + 1].start) {
            from = found + 1;
            continue;
        }
        // Span 2i is message i's body and 2i+1 its sender, so a hit in either maps to message i.
        const std::size_t index = span / 2;
        const MessageRecord& message = m_messages[static_cast<qsizetype>(index)];
        const bool bodyIsEmpty = message.bodyText.isEmpty();
        // The snippet is cut from the body, or from the sender when the body is empty. When the
        // hit lies only in the sender, findFolded finds nothing in the body and snippet returns
        // the body whole.
        const QString& text = bodyIsEmpty ? message.senderDisplayName : message.bodyText;
        results.append({QStringLiteral("merged-") + message.id, message.id, message.senderDisplayName,
                        message.timestamp,
                        snippet(text, findFolded(text, folded(index * 2 + (bodyIsEmpty ? 1 : 0)), foldedQuery))});
        // Resumes at the next message's body, so each message yields at most one result.
        from = m_spans[index * 2 + 2].start;
    }
    return results;
}
