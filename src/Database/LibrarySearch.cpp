/*
 * Answers message searches over the whole library and within one conversation. Each search first
 * tries the full-text index with an AND of quoted prefix phrases built from the query's runs of
 * letters and digits. It falls back to a LIKE substring scan when the query has no such run, the
 * index statement fails or it finds nothing. For library searches a cost estimate chooses between
 * two plans: walking messages newest first and testing each row with FullTextMatcher, or sorting
 * every index match by time. Results are stripped of repeated messages and given participant names
 * and snippets. A cancel flag, enforced through an SQLite progress handler, ends a superseded
 * search.
 */
#include "Database/LibrarySearch.h"

#include "Database/ArchiveStoreCore.h"
#include "Database/ArchiveStoreHelpers.h"
#include "Database/FullTextMatcher.h"
#include "Database/MessageDuplicateKeyHelpers.h"
#include "Database/SQLiteDatabase.h"
#include "Database/SQLiteStatement.h"

#include <algorithm>
#include <cmath>
#include <string_view>

using ArchiveStoreHelpers::escapedForLike;
using ArchiveStoreHelpers::namesFromJSONArray;
using ArchiveStoreHelpers::participantNamesSubquery;
using ArchiveStoreHelpers::searchableText;
using ArchiveStoreHelpers::untitledThread;

// One hit row as the search statements read it, before it becomes a result.
struct HitRow {
    // The message's SQLite rowid, which is also its full-text rowid and keys the snippet map.
    qint64 rowID = 0;
    QString threadID;
    QString messageID;
    QString threadTitle;
    QString senderDisplayName;
    // Seconds since 1970, as later passed to instantFromSecondsSince1970.
    double timestamp = 0;
    bool isOutgoing = false;
    QString bodyText;
    std::optional<QString> service;
    std::optional<QString> metadataJSON;
};

namespace {

// Stops the statement running on the connection once the job's flag is set; removed when the search ends.
class SearchInterruption {
public:
    // Throws SearchCancelled at once when the flag is already set, so no statement starts.
    // Otherwise it installs a progress handler, called every 1000 virtual-machine steps, that
    // interrupts the running statement once the flag is set. The statement then fails, and
    // searchWithFallback turns that failure into SearchCancelled.
    SearchInterruption(SQLiteDatabase& database, const std::atomic_bool* flag) : m_database(database), m_flag(flag)
    {
        if (m_flag && m_flag->load())
            throw SearchCancelled();
        if (m_flag)
            sqlite3_progress_handler(m_database.handle(), 1000, &SearchInterruption::handler,
                                     const_cast<std::atomic_bool*>(m_flag));
    }
    // Removes the handler so later statements on the connection are not interrupted by this
    // search's flag.
    ~SearchInterruption()
    {
        if (m_flag)
            sqlite3_progress_handler(m_database.handle(), 0, nullptr, nullptr);
    }
    SearchInterruption(const SearchInterruption&) = delete;
    SearchInterruption& operator=(const SearchInterruption&) = delete;

    void throwIfCancelled() const
    {
        if (m_flag && m_flag->load())
            throw SearchCancelled();
    }

private:
    // A nonzero return tells SQLite to interrupt the current statement.
    static int handler(void* flag) { return static_cast<std::atomic_bool*>(flag)->load() ? 1 : 0; }

    SQLiteDatabase& m_database;
    const std::atomic_bool* m_flag;
};

// Builds a key that equates rows with the same direction, sender, whole second, body and service
// within the scope, comparing sender and body after collapsing whitespace and lowering case. An
// incoming row from "Ana" at 1700000000.7 with body "Hi  there" gives: exact, scope, incoming:ana,
// incoming, 1700000000, hi there, and the lowered service. Outgoing rows use a fixed sender part,
// so their sender names do not count.
QString contentKey(const QString& scope, const HitRow& row)
{
    const QString normalizedSender = LibrarySearch::normalizedText(row.senderDisplayName);
    QString seconds;
    if (std::isfinite(row.timestamp))
        seconds = QString::number(static_cast<qint64>(std::clamp(std::floor(row.timestamp), -9.2e18, 9.2e18)));
    else
        seconds = QStringLiteral("nonfinite");
    // The unit separator keeps parts from running together, so "a b"+"c" and "a"+"b c" give
    // different keys.
    const QChar separator(0x1F);
    return QStringList{QStringLiteral("exact"),
                       scope,
                       row.isOutgoing ? QStringLiteral("outgoing:me") : QStringLiteral("incoming:") + normalizedSender,
                       row.isOutgoing ? QStringLiteral("outgoing") : QStringLiteral("incoming"),
                       seconds,
                       LibrarySearch::normalizedText(row.bodyText),
                       row.service.value_or(QString()).toLower()}
        .join(separator);
}

// Drops rows that repeat a message already kept: same stored message, same Messages source, or same content.
QList<HitRow> withoutRepeats(const QList<HitRow>& rows, const QString& scope)
{
    // Rows are kept in input order, so the first row of each group of repeats wins.
    QSet<QString> seen;
    QList<HitRow> kept;
    for (const HitRow& row : rows) {
        const MessageSourceInfo info = MessageDuplicateKeyHelpers::sourceInfo(row.metadataJSON);
        QList<QString> matchKeys{QStringLiteral("message-id:") + row.messageID};
        for (const QString& identity : info.matchingSourceMessageIDs())
            matchKeys.append(QStringLiteral("source:") + identity);
        matchKeys.append(contentKey(scope, row));
        // A row is dropped when any of its keys has been seen: its message id, a matching source
        // id or its content key.
        if (std::any_of(matchKeys.cbegin(), matchKeys.cend(),
                        [&seen](const QString& key) { return seen.contains(key); }))
            continue;
        // Besides the keys just checked, every source id of a kept row is recorded, so a later row
        // naming any of them counts as a repeat.
        for (const QString& key : matchKeys)
            seen.insert(key);
        for (const QString& identity : info.sourceMessageIDs)
            seen.insert(QStringLiteral("source:") + identity);
        kept.append(row);
    }
    return kept;
}

// readHitRow reads these columns by index, so any change in order here needs the same change
// there.
const QString hitColumns = QStringLiteral(
    "m.rowid, m.thread_id, m.id, t.title, m.sender_display_name, m.timestamp, m.is_outgoing, m.body_text, "
    "m.service, m.metadata_json");

HitRow readHitRow(const SQLiteStatement& statement)
{
    HitRow row;
    row.rowID = statement.int64(0);
    row.threadID = statement.text(1);
    row.messageID = statement.text(2);
    // A NULL title or sender name becomes a placeholder.
    row.threadTitle = statement.optionalText(3).value_or(untitledThread);
    row.senderDisplayName = statement.optionalText(4).value_or(QStringLiteral("Unknown"));
    row.timestamp = statement.real(5);
    // Only the stored value 1 counts as outgoing.
    row.isOutgoing = statement.int64(6) == 1;
    row.bodyText = statement.text(7);
    row.service = statement.optionalText(8);
    row.metadataJSON = statement.optionalText(9);
    return row;
}

QList<HitRow> readHitRows(SQLiteStatement& statement)
{
    QList<HitRow> rows;
    while (statement.step())
        rows.append(readHitRow(statement));
    return rows;
}

// The UTF-8 bytes of a text column as SQLite holds them for the current row.
std::string_view columnBytes(const SQLiteStatement& statement, int column)
{
    // Reads the bytes without building a QString. The view is valid only until the statement steps
    // again, so matches must consume it first.
    const auto* bytes = reinterpret_cast<const char*>(sqlite3_column_text(statement.handle(), column));
    return bytes ? std::string_view(bytes, size_t(sqlite3_column_bytes(statement.handle(), column)))
                 : std::string_view();
}

// Weighs walking on against sorting every match, from what the walk has seen so far. One walked row (read,
// tokenized, tested) costs about `walkedRowCost` of one sorted match (found in the index, read and sorted), as
// measured on the benchmark library.
class WalkOrSort {
public:
    explicit WalkOrSort(qint64 libraryRows) : m_libraryRows(libraryRows) {}

    // `countMatches(cap)` counts the index's matches up to `cap`. It runs once at most, when the density seen so
    // far would give the walk up: an unlucky start may hide a common term, whose count is cheap to confirm.
    template <typename Count> bool keepWalking(qint64 walked, qint64 matched, qint64 missing, Count countMatches)
    {
        // The share of walked rows that matched, smoothed so that no matches still gives a
        // positive value: 32 rows with none give (0 + 0.5) / 33 ≈ 0.015.
        const double density = (double(matched) + 0.5) / (double(walked) + 1.0);
        // Rows still to walk to fill the page at that density, capped by the rows left in the
        // library. With 100 results missing at density 0.015, that is about 6600 rows, costing
        // about 2640 at 0.4 each.
        const double rowsToWalk =
            std::min(double(missing) / density, std::max(0.0, double(m_libraryRows) - double(walked)));
        const double walkCost = rowsToWalk * walkedRowCost;
        if (!m_counted) {
            // Before counting, library rows times density stands in for the number of matches the
            // sort would handle, and the walk goes on while its cost is no larger. A library of
            // 100000 rows at density 0.015 estimates 1500 matches, which is under 2640, so the
            // real count is taken.
            if (walkCost <= double(m_libraryRows) * density)
                return true;
            // The cap bounds the count's own cost for a very common term, and the count is reused
            // for every later check.
            m_matches = countMatches(matchCountCap);
            m_counted = true;
        }
        // The walk continues only while it costs no more than sorting the counted matches.
        return walkCost <= double(m_matches);
    }

private:
    static constexpr double walkedRowCost = 0.4;
    static constexpr qint64 matchCountCap = 100000;

    // An upper estimate of message rows, taken from MAX(rowid).
    qint64 m_libraryRows;
    bool m_counted = false;
    qint64 m_matches = 0;
};

} // namespace

namespace {

// Full text first; LIKE when the query has no word for it, the index rejects it or finds nothing. An
// interrupted statement of a superseded search ends the search instead of falling back.
template <typename FTSSearch, typename LikeSearch>
auto searchWithFallback(const QString& query, const std::atomic_bool* cancelFlag, SQLiteDatabase& database,
                        FTSSearch fts, LikeSearch like) -> decltype(like(query))
{
    const QString trimmed = searchableText(query);
    // When searchableText leaves nothing, the result is empty and the database is not touched.
    if (trimmed.isEmpty())
        return {};
    // Installed for both attempts, so both the full-text and the LIKE statements can be
    // interrupted.
    SearchInterruption interruption(database, cancelFlag);
    try {
        if (const std::optional<QString> expression = LibrarySearch::ftsExpression(trimmed)) {
            try {
                auto results = fts(*expression, trimmed);
                // An empty full-text result also falls back to LIKE, which also finds text in the
                // middle of a word, where prefix phrases do not.
                if (!results.isEmpty())
                    return results;
            } catch (const SQLiteDatabaseError&) {
                // A failed full-text statement falls back to LIKE, unless the failure came from
                // cancellation, in which case SearchCancelled ends the search.
                interruption.throwIfCancelled();
            }
        }
        return like(trimmed);
    } catch (const SQLiteDatabaseError&) {
        // A LIKE failure is rethrown unchanged unless the search was cancelled.
        interruption.throwIfCancelled();
        throw;
    }
}

} // namespace

// Splits the text into runs of letters, digits and combining marks; any other character ends a
// run. Surrogate pairs are read as one code point, so characters beyond the basic plane are
// classified whole. "don't stop-2", for example, gives don, t, stop and 2.
QList<QString> LibrarySearch::ftsTerms(const QString& text)
{
    QList<QString> terms;
    QString piece;
    const auto flush = [&terms, &piece] {
        const QString trimmed = piece.trimmed();
        if (!trimmed.isEmpty())
            terms.append(trimmed);
        piece.clear();
    };
    for (qsizetype index = 0; index < text.size(); ++index) {
        const char32_t code = text.at(index).isHighSurrogate() && index + 1 < text.size()
                                  ? QChar::surrogateToUcs4(text.at(index), text.at(index + 1))
                                  : text.at(index).unicode();
        const qsizetype width = code > 0xFFFF ? 2 : 1;
        if (QChar::isLetterOrNumber(code) || QChar::isMark(code))
            piece.append(text.mid(index, width));
        else
            flush();
        // Skips the low surrogate already appended with its pair.
        index += width - 1;
    }
    flush();
    return terms;
}

// Each term becomes a quoted prefix phrase, with quotes doubled as FTS5 strings require, and the
// phrases are joined by AND; the terms don and t give "don"* AND "t"*.
std::optional<QString> LibrarySearch::ftsExpression(const QString& text)
{
    QList<QString> terms = ftsTerms(text);
    if (terms.isEmpty())
        return std::nullopt;
    for (QString& term : terms) {
        term.replace(u'"', QStringLiteral("\"\""));
        term = u'"' + term + QStringLiteral("\"*");
    }
    return terms.join(QStringLiteral(" AND "));
}

// Trims, collapses whitespace runs to one space and lowercases, so the content keys ignore spacing
// and case.
QString LibrarySearch::normalizedText(const QString& text)
{
    return text.simplified().toLower();
}

// Finds the query in the text, ignoring case and diacritics, and returns the match with up to 40
// UTF-16 units of context on each side, adding ellipses where it cuts. Folding can change lengths,
// so origins maps each folded unit back to its index in the original text. With no match, or an
// empty folded query, the whole text is returned.
QString LibrarySearch::snippet(const QString& text, const QString& query)
{
    // Fold case and diacritics while remembering where each folded unit came from in the original text.
    const auto fold = [](const QString& input, QList<qsizetype>* origins) {
        QString folded;
        for (qsizetype index = 0; index < input.size(); ++index) {
            const qsizetype width = input.at(index).isHighSurrogate() && index + 1 < input.size() ? 2 : 1;
            const QString decomposed = input.mid(index, width).normalized(QString::NormalizationForm_D).toCaseFolded();
            for (const QChar unit : decomposed) {
                // Decomposition splits accents into nonspacing marks, and dropping them here lets
                // "cafe" find "Café".
                if (unit.category() == QChar::Mark_NonSpacing)
                    continue;
                folded.append(unit);
                if (origins)
                    origins->append(index);
            }
            index += width - 1;
        }
        return folded;
    };
    QList<qsizetype> origins;
    const QString foldedText = fold(text, &origins);
    const QString foldedQuery = fold(query, nullptr);
    const qsizetype found = foldedQuery.isEmpty() ? -1 : foldedText.indexOf(foldedQuery);
    if (found < 0)
        return text;
    // The first and last folded units of the match map back to original indices; the end grows by
    // two when the last original character is a surrogate pair.
    const qsizetype position = origins.at(found);
    const qsizetype lastOrigin = origins.at(found + foldedQuery.size() - 1);
    const qsizetype end = lastOrigin + (text.at(lastOrigin).isHighSurrogate() ? 2 : 1);
    // A match spanning original indices 100 to 104 in a 300-unit text gives from 60 and to 145,
    // with ellipses on both sides.
    const qsizetype from = std::max<qsizetype>(0, position - 40);
    const qsizetype to = std::min<qsizetype>(end + 40, text.size());
    QString result;
    if (from > 0)
        result += QStringLiteral("…");
    result += text.mid(from, to - from);
    if (to < text.size())
        result += QStringLiteral("…");
    return result;
}

// Fills a temporary FTS5 table with only the chosen rows, under their message rowids, and runs the
// same expression against it. The [[ and ]] markers are stripped from each snippet. A row the
// expression does not match here gets no entry, and callers then show its full body.
QHash<qint64, QString> LibrarySearch::ftsSnippets(const QList<HitRow>& rows, const QString& expression, int tokens)
{
    // The snippets of the few chosen rows come from a small index of their own, so the library's index is
    // matched only once; a snippet depends on its own row alone, so the text is the same.
    m_database.execute(QStringLiteral(
        "CREATE VIRTUAL TABLE IF NOT EXISTS temp.search_snippets USING fts5(body_text, sender_display_name);"
        "DELETE FROM temp.search_snippets;"));
    {
        SQLiteStatement insert(
            m_database,
            QStringLiteral(
                "INSERT INTO temp.search_snippets (rowid, body_text, sender_display_name) VALUES (?1, ?2, ?3);"));
        for (const HitRow& row : rows) {
            insert.reset();
            insert.bindInt64(1, row.rowID);
            insert.bindText(2, row.bodyText);
            insert.bindText(3, row.senderDisplayName);
            insert.stepDone();
        }
    }
    QHash<qint64, QString> snippets;
    SQLiteStatement select(
        m_database,
        QStringLiteral("SELECT rowid, snippet(search_snippets, 0, '[[', ']]', '…', ?2) FROM temp.search_snippets "
                       "WHERE search_snippets MATCH ?1;"));
    select.bindText(1, expression);
    select.bindInt64(2, tokens);
    while (select.step()) {
        QString text = select.text(1);
        text.remove(QStringLiteral("[["));
        text.remove(QStringLiteral("]]"));
        snippets.insert(select.int64(0), text);
    }
    // Emptied again so the temporary table holds no message text between searches.
    m_database.execute(QStringLiteral("DELETE FROM temp.search_snippets;"));
    return snippets;
}

// Reads each thread's participant names once, caching them by thread id, and builds the results in
// row order. The snippet comes from snippet() when a LIKE query is given; otherwise it comes from
// the full-text map, falling back to the whole body.
QList<LibrarySearchResult> LibrarySearch::libraryResults(const QList<HitRow>& rows, const QString& idPrefix,
                                                         const QHash<qint64, QString>& ftsSnippets,
                                                         const std::optional<QString>& snippetQuery)
{
    QHash<QString, QList<QString>> namesByThread;
    SQLiteStatement names(m_database,
                          QStringLiteral("SELECT %1;").arg(participantNamesSubquery.arg(QStringLiteral("?1"))));
    QList<LibrarySearchResult> results;
    for (const HitRow& row : rows) {
        auto found = namesByThread.find(row.threadID);
        if (found == namesByThread.end()) {
            names.reset();
            names.bindText(1, row.threadID);
            found =
                namesByThread.insert(row.threadID, names.step() ? namesFromJSONArray(names.text(0)) : QList<QString>());
        }
        LibrarySearchResult result;
        result.id = idPrefix + u'-' + row.messageID;
        result.threadID = row.threadID;
        result.messageID = row.messageID;
        result.threadTitle = row.threadTitle;
        result.participantNames = *found;
        result.senderDisplayName = row.senderDisplayName;
        result.timestamp = instantFromSecondsSince1970(row.timestamp);
        result.snippet =
            snippetQuery ? snippet(row.bodyText, *snippetQuery) : ftsSnippets.value(row.rowID, row.bodyText);
        results.append(std::move(result));
    }
    return results;
}

// SQL gathers every index match, joins its thread, sorts newest first and cuts to
// maxLibrarySearchResults, so the cost grows with the number of matches. A message whose thread
// row is missing drops out through the inner join.
QList<HitRow> LibrarySearch::allMatchesSorted(const QString& expression)
{
    SQLiteStatement statement(
        m_database, QStringLiteral("SELECT %1 FROM messages m JOIN threads t ON t.id = m.thread_id "
                                   "WHERE m.rowid IN (SELECT rowid FROM message_fts WHERE message_fts MATCH ?1) "
                                   "ORDER BY m.timestamp DESC, m.id DESC LIMIT ?2;")
                        .arg(hitColumns));
    statement.bindText(1, expression);
    statement.bindInt64(2, ArchiveStoreCore::maxLibrarySearchResults);
    return readHitRows(statement);
}

// Returns nullopt to hand the search to the sorted plan: when no matcher can be built, when the
// matcher cannot judge a row, or when the cost check finds sorting cheaper. With untilTheEnd the
// cost check is skipped, and the walk runs until the page is full or the messages run out.
std::optional<QList<HitRow>> LibrarySearch::newestFirstWalk(const QString& expression, const QList<QString>& terms,
                                                            bool untilTheEnd)
{
    std::optional<FullTextMatcher> matcher = FullTextMatcher::make(m_database, terms);
    if (!matcher)
        return std::nullopt;
    qint64 libraryRows = 0;
    {
        // The highest row id is a cheap upper estimate of the number of messages.
        SQLiteStatement count(m_database, QStringLiteral("SELECT MAX(rowid) FROM messages;"));
        if (count.step())
            libraryRows = count.int64(0);
    }
    // Prepared first: a full-text table that cannot be read fails the search here, as the sorted plan would.
    SQLiteStatement countMatches(m_database, QStringLiteral("SELECT COUNT(*) FROM (SELECT 1 FROM message_fts WHERE "
                                                            "message_fts MATCH ?1 LIMIT ?2);"));
    WalkOrSort plan(libraryRows);
    // The plan calls this at most once; it binds the expression and the cap and returns the capped
    // count, or 0 when no row comes back.
    const auto count = [&countMatches, &expression](qint64 cap) {
        countMatches.bindText(1, expression);
        countMatches.bindInt64(2, cap);
        return countMatches.step() ? countMatches.int64(0) : 0;
    };
    // The same order as the sorted plan, read through the time index without sorting.
    SQLiteStatement walk(m_database, QStringLiteral("SELECT rowid, body_text, sender_display_name FROM messages "
                                                    "ORDER BY timestamp DESC, id DESC;"));
    SQLiteStatement hit(m_database, QStringLiteral("SELECT %1 FROM messages m JOIN threads t ON t.id = m.thread_id "
                                                   "WHERE m.rowid = ?1;")
                                        .arg(hitColumns));
    const qint64 limit = ArchiveStoreCore::maxLibrarySearchResults;
    QList<HitRow> rows;
    qint64 walked = 0;
    qint64 matched = 0;
    // Checks come after 32, 64, 128 … walked rows, so the number of cost tests grows only
    // logarithmically.
    qint64 nextCheck = 32;
    while (rows.size() < limit && walk.step()) {
        ++walked;
        // Body and sender are the two columns the index covers, and they are tested with the
        // index's own tokenizer.
        const FullTextMatcher::Answer answer = matcher->matches({columnBytes(walk, 1), columnBytes(walk, 2)});
        if (answer == FullTextMatcher::Answer::unsure)
            return std::nullopt;
        if (answer == FullTextMatcher::Answer::match) {
            ++matched;
            hit.reset();
            // The full row is read only for a match; a match whose thread row is missing fails the
            // join and is not added.
            hit.bindInt64(1, walk.int64(0));
            if (hit.step())
                rows.append(readHitRow(hit));
        }
        if (walked == nextCheck && !untilTheEnd) {
            nextCheck *= 2;
            // limit - rows.size() is the number of results still needed to fill the page.
            if (!plan.keepWalking(walked, matched, limit - rows.size(), count))
                return std::nullopt;
        }
    }
    return rows;
}

// The plan argument can force either path. Otherwise the walk is tried first and may give way to
// the sorted plan, and m_lastPlan records which one produced the rows.
QList<LibrarySearchResult> LibrarySearch::searchLibraryUsingFTS(const QString& expression, const QList<QString>& terms,
                                                                LibrarySearchPlan plan)
{
    // A common term matches most of the library: walking messages newest first reaches the first page long
    // before the index's matches could all be sorted. A rare one is answered from its few matches.
    std::optional<QList<HitRow>> rows;
    if (plan != LibrarySearchPlan::allMatchesSorted)
        rows = newestFirstWalk(expression, terms, plan == LibrarySearchPlan::newestFirstWalk);
    m_lastPlan = rows ? LibrarySearchPlan::newestFirstWalk : LibrarySearchPlan::allMatchesSorted;
    if (!rows)
        rows = allMatchesSorted(expression);
    // Repeats are judged across the whole library, so every row shares the same fixed scope.
    const QList<HitRow> kept = withoutRepeats(*rows, QStringLiteral("any-thread"));
    // Library results get 18-token snippets.
    return libraryResults(kept, QStringLiteral("fts"), ftsSnippets(kept, expression, 18), std::nullopt);
}

// The query is escaped by escapedForLike for the backslash escape and wrapped in %, so it may
// match anywhere in the body or the sender name.
QList<LibrarySearchResult> LibrarySearch::searchLibraryUsingLike(const QString& query)
{
    QList<HitRow> rows;
    {
        SQLiteStatement statement(
            m_database,
            QStringLiteral("SELECT %1 FROM messages m JOIN threads t ON t.id = m.thread_id "
                           "WHERE m.body_text LIKE ?1 ESCAPE '\\' OR m.sender_display_name LIKE ?1 ESCAPE '\\' "
                           "ORDER BY m.timestamp DESC, m.id DESC LIMIT ?2;")
                .arg(hitColumns));
        statement.bindText(1, u'%' + escapedForLike(query) + u'%');
        statement.bindInt64(2, ArchiveStoreCore::maxLibrarySearchResults);
        rows = withoutRepeats(readHitRows(statement), QStringLiteral("any-thread"));
    }
    // With no full-text snippets, snippet() is used with the raw query.
    return libraryResults(rows, QStringLiteral("like"), {}, query);
}

// ftsTerms runs again on the trimmed query, so the matcher gets the same terms that built the
// expression.
QList<LibrarySearchResult> LibrarySearch::searchLibrary(const QString& query, const std::atomic_bool* cancelFlag,
                                                        LibrarySearchPlan plan)
{
    return searchWithFallback(
        query, cancelFlag, m_database,
        [this, plan](const QString& expression, const QString& trimmed) {
            return searchLibraryUsingFTS(expression, ftsTerms(trimmed), plan);
        },
        [this](const QString& trimmed) { return searchLibraryUsingLike(trimmed); });
}

// Like libraryResults, but with no thread title or participant names, since all the rows belong to
// one conversation.
QList<ThreadSearchResult> LibrarySearch::threadResults(const QList<HitRow>& rows, const QString& idPrefix,
                                                       const QHash<qint64, QString>& ftsSnippets,
                                                       const std::optional<QString>& snippetQuery)
{
    QList<ThreadSearchResult> results;
    for (const HitRow& row : rows) {
        ThreadSearchResult result;
        result.id = idPrefix + u'-' + row.messageID;
        result.messageID = row.messageID;
        result.senderDisplayName = row.senderDisplayName;
        result.timestamp = instantFromSecondsSince1970(row.timestamp);
        result.snippet =
            snippetQuery ? snippet(row.bodyText, *snippetQuery) : ftsSnippets.value(row.rowID, row.bodyText);
        results.append(std::move(result));
    }
    return results;
}

// Oldest first, unlike the library search, and limited to maxThreadSearchResults. The thread id is
// the repeat scope, so content keys only collapse rows within this conversation.
QList<ThreadSearchResult> LibrarySearch::searchInThreadUsingFTS(const QString& threadID, const QString& expression)
{
    QList<HitRow> rows;
    {
        // Starts from the conversation's own messages; the index is asked once for the matching rowids.
        SQLiteStatement statement(
            m_database,
            QStringLiteral(
                "SELECT %1 FROM messages m JOIN threads t ON t.id = m.thread_id "
                "WHERE m.thread_id = ?2 AND m.rowid IN (SELECT rowid FROM message_fts WHERE message_fts MATCH ?1) "
                "ORDER BY m.timestamp ASC, m.id ASC LIMIT ?3;")
                .arg(hitColumns));
        statement.bindText(1, expression);
        statement.bindText(2, threadID);
        statement.bindInt64(3, ArchiveStoreCore::maxThreadSearchResults);
        rows = withoutRepeats(readHitRows(statement), threadID);
    }
    // Thread results get 16-token snippets.
    return threadResults(rows, QStringLiteral("fts"), ftsSnippets(rows, expression, 16), std::nullopt);
}

// Only the body is matched here, not the sender name.
QList<ThreadSearchResult> LibrarySearch::searchInThreadUsingLike(const QString& threadID, const QString& query)
{
    QList<HitRow> rows;
    {
        SQLiteStatement statement(m_database,
                                  QStringLiteral("SELECT %1 FROM messages m JOIN threads t ON t.id = m.thread_id "
                                                 "WHERE m.thread_id = ?1 AND m.body_text LIKE ?2 ESCAPE '\\' "
                                                 "ORDER BY m.timestamp ASC LIMIT ?3;")
                                      .arg(hitColumns));
        statement.bindText(1, threadID);
        statement.bindText(2, u'%' + escapedForLike(query) + u'%');
        statement.bindInt64(3, ArchiveStoreCore::maxThreadSearchResults);
        rows = withoutRepeats(readHitRows(statement), threadID);
    }
    return threadResults(rows, QStringLiteral("like"), {}, query);
}

// threadID is captured by reference; both lambdas run inside searchWithFallback while the caller's
// string is still alive.
QList<ThreadSearchResult> LibrarySearch::searchInThread(const QString& threadID, const QString& query,
                                                        const std::atomic_bool* cancelFlag)
{
    return searchWithFallback(
        query, cancelFlag, m_database,
        [this, &threadID](const QString& expression, const QString&) {
            return searchInThreadUsingFTS(threadID, expression);
        },
        [this, &threadID](const QString& trimmed) { return searchInThreadUsingLike(threadID, trimmed); });
}
