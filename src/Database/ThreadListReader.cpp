/*
 * Builds the conversation list from the SQLite archive: filtered thread summaries with their
 * latest message, participant names and, for a keyword, how many messages match in each
 * conversation. loadThreadSummaries first tries one list statement that joins the FTS5 match
 * counts itself. When that statement throws or returns nothing, matchingThreadCounts collects the
 * counts by FTS5 and then LIKE, and readThreadSummaries reads only those ids. summaryFromRow maps
 * the eleven leading columns that the list statement and the single-summary statement share. The
 * participant queries serve the filter choices and one conversation's names.
 */
#include "Database/ThreadListReader.h"

#include "Database/ArchiveStoreHelpers.h"
#include "Database/LibrarySearch.h"
#include "Database/SQLiteDatabase.h"
#include "Database/SQLiteStatement.h"
#include "Utilities/Calendar.h"

#include <QCollator>
#include <QJsonArray>
#include <QJsonDocument>
#include <algorithm>

using ArchiveStoreHelpers::escapedForLike;
using ArchiveStoreHelpers::namesFromJSONArray;
using ArchiveStoreHelpers::participantNamesSubquery;
using ArchiveStoreHelpers::searchableText;
using ArchiveStoreHelpers::untitledThread;

namespace {

// Turns stored kind text into an ImportSourceKind. A NULL column and text that
// importSourceKindFromRaw does not recognise both fall back to jsonArchive.
ImportSourceKind importSourceKindFromStored(const std::optional<QString>& text)
{
    return text ? importSourceKindFromRaw(*text).value_or(ImportSourceKind::jsonArchive)
                : ImportSourceKind::jsonArchive;
}

} // namespace

// Holds references to the store and its database without owning them, so the store must outlive
// this reader.
ThreadListReader::ThreadListReader(ArchiveStoreCore& store) : m_store(store), m_database(store.database()) {}

QHash<QString, qint64> ThreadListReader::matchingThreadCounts(const QString& keyword)
{
    const QString trimmed = searchableText(keyword);
    // A keyword that is empty after searchableText yields an empty hash, which callers read as "no
    // keyword filter".
    if (trimmed.isEmpty())
        return {};
    // When no FTS expression can be made from the keyword, only the LIKE count is taken.
    if (const std::optional<QString> expression = LibrarySearch::ftsExpression(trimmed)) {
        try {
            QHash<QString, qint64> counts = matchingThreadCountsUsingFTS(*expression);
            // An empty FTS result also falls through, so a keyword that FTS finds nowhere still
            // gets a substring search.
            if (!counts.isEmpty())
                return counts;
        } catch (const SQLiteDatabaseError&) {
            // A query FTS5 rejects is answered by LIKE instead.
        }
    }
    return matchingThreadCountsUsingLike(trimmed);
}

QHash<QString, qint64> ThreadListReader::matchingThreadCountsUsingFTS(const QString& expression)
{
    // The expression is bound as ?1 rather than spliced into the SQL. GROUP BY gives each thread
    // id at most one row.
    SQLiteStatement statement(
        m_database,
        QStringLiteral("SELECT thread_id, COUNT(*) FROM message_fts WHERE message_fts MATCH ?1 GROUP BY thread_id;"));
    statement.bindText(1, expression);
    QHash<QString, qint64> counts;
    while (statement.step())
        counts.insert(statement.text(0), statement.int64(1));
    return counts;
}

QHash<QString, qint64> ThreadListReader::matchingThreadCountsUsingLike(const QString& query)
{
    SQLiteStatement statement(
        m_database,
        QStringLiteral(
            "SELECT thread_id, COUNT(*) FROM messages WHERE body_text LIKE ?1 ESCAPE '\\' GROUP BY thread_id;"));
    // escapedForLike prepares the text for the statement's ESCAPE '\' clause, and the surrounding
    // % signs turn it into a substring match; "cat" is bound as "%cat%".
    statement.bindText(1, u'%' + escapedForLike(query) + u'%');
    QHash<QString, qint64> counts;
    while (statement.step())
        counts.insert(statement.text(0), statement.int64(1));
    return counts;
}

QList<ThreadSummary> ThreadListReader::loadThreadSummaries(const LibraryFilters& filters)
{
    const QString keyword = searchableText(filters.keyword);
    // One statement that counts the full-text matches itself answers most keyword lists; when it fails or lists
    // nothing, the counts are taken apart first, which also decides between full text and LIKE.
    if (const std::optional<QString> expression =
            keyword.isEmpty() ? std::nullopt : LibrarySearch::ftsExpression(keyword)) {
        try {
            // Empty counts plus an expression make the statement join the FTS5 counts itself. Its
            // inner JOIN drops every conversation without a match.
            QList<ThreadSummary> summaries = readThreadSummaries(filters, {}, expression);
            if (!summaries.isEmpty())
                return summaries;
        } catch (const SQLiteDatabaseError&) {
            // A query FTS5 rejects is answered by the counted reading below.
        }
    }
    // This runs with the raw keyword too. An empty keyword gives empty counts, so the call below
    // reads the whole list.
    const QHash<QString, qint64> counts = matchingThreadCounts(keyword);
    // Only the conversations with matches are read, so a keyword list costs what its matches cost.
    if (!keyword.isEmpty() && counts.isEmpty())
        return {};
    // Non-empty counts restrict the rows through ?5 and supply each row's match count.
    return readThreadSummaries(filters, counts, std::nullopt);
}

QList<ThreadSummary> ThreadListReader::readThreadSummaries(const LibraryFilters& filters,
                                                           const QHash<QString, qint64>& counts,
                                                           const std::optional<QString>& matchExpression)
{
    // A list is a keyword list when either source of match counts is present. Only keyword lists
    // fetch names per row and carry match counts.
    const bool keywordList = matchExpression || !counts.isEmpty();
    const Calendar calendar = Calendar::current();
    std::optional<double> startBound;
    std::optional<double> endBound;
    if (filters.startDate)
        startBound = secondsSince1970(calendar.startOfDay(*filters.startDate));
    if (filters.endDate) {
        // The end bound is exclusive: for an end day D it is the start of D plus one day, and the
        // statement uses "< ?2", so all of D is included. An invalid result leaves the end open.
        const QDateTime dayAfter = calendar.startOfDay(calendar.date(*filters.endDate).addDays(1));
        if (dayAfter.isValid())
            endBound = secondsSince1970(dayAfter);
    }

    // Result columns are 0 to 10 for summaryFromRow, 11 for names, 12 to 15 for the latest message
    // and 16 for the match count. %1 is the names subquery, or NULL when names are read in bulk
    // below. %2 and %3 add the FTS5 count column and its join only when there is an expression.
    // The date filter keeps a conversation only if at least one message falls in range. Rows are
    // ordered newest end date first, or import time when there is no end date, then by title
    // without regard to case.
    SQLiteStatement statement(
        m_database,
        QStringLiteral(
            "SELECT t.id, t.title, t.start_date, t.end_date, t.participant_count, t.message_count, t.attachment_count, "
            "t.has_attachments, t.imported_at, t.raw_archive_path, t.import_source_kind, %1, "
            "lm.body_text, lm.timestamp, lm.sender_display_name, lm.is_outgoing, %2 "
            "FROM threads t %3"
            // The newest time first, from the index alone; only messages at that time are ordered by id.
            "LEFT JOIN messages lm ON lm.rowid = (SELECT m.rowid FROM messages m WHERE m.thread_id = t.id "
            "AND m.timestamp = (SELECT MAX(n.timestamp) FROM messages n WHERE n.thread_id = t.id) "
            "ORDER BY m.id DESC LIMIT 1) "
            "WHERE ((?1 IS NULL AND ?2 IS NULL) OR EXISTS (SELECT 1 FROM messages m WHERE m.thread_id = t.id "
            "AND (?1 IS NULL OR m.timestamp >= ?1) AND (?2 IS NULL OR m.timestamp < ?2))) "
            "AND (?3 = 0 OR EXISTS (SELECT 1 FROM attachments a WHERE a.thread_id = t.id)) "
            "AND (?4 IS NULL OR EXISTS (SELECT 1 FROM thread_participants tp WHERE tp.thread_id = t.id "
            "AND tp.participant_id = ?4)) "
            "AND (?5 IS NULL OR t.id IN (SELECT value FROM json_each(?5))) "
            "ORDER BY COALESCE(t.end_date, t.imported_at) DESC, t.title COLLATE NOCASE ASC;")
            .arg(keywordList ? participantNamesSubquery.arg(QStringLiteral("t.id")) : QStringLiteral("NULL"),
                 matchExpression ? QStringLiteral("c.n") : QStringLiteral("NULL"),
                 matchExpression ? QStringLiteral("JOIN (SELECT thread_id, COUNT(*) AS n FROM message_fts "
                                                  "WHERE message_fts MATCH ?6 GROUP BY thread_id) c "
                                                  "ON c.thread_id = t.id ")
                                 : QString()));
    // An absent bound must bind as NULL, because the statement's "?1 IS NULL" and "?2 IS NULL"
    // tests switch the date filter off.
    statement.bindDouble(1, startBound);
    statement.bindDouble(2, endBound);
    // "?3 = 0" switches the attachment filter off, so false must bind as 0.
    statement.bindFlag(3, filters.hasAttachmentsOnly);
    statement.bindText(4, filters.participantID);
    // With no counts, ?5 stays unbound, which SQLite treats as NULL, so the id filter is off.
    if (!counts.isEmpty()) {
        QJsonArray matching;
        for (auto it = counts.constBegin(); it != counts.constEnd(); ++it)
            matching.append(it.key());
        // The ids become compact JSON such as ["a","b"], which json_each in the statement expands
        // back into rows.
        statement.bindText(5, QString::fromUtf8(QJsonDocument(matching).toJson(QJsonDocument::Compact)));
    }
    // ?6 only occurs in the SQL when the FTS5 join was inserted, so it is bound only then.
    if (matchExpression)
        statement.bindText(6, *matchExpression);

    // The whole list reads every conversation's names in one pass; a keyword list asks only for its matches.
    QHash<QString, QString> allParticipantNames;
    if (!keywordList) {
        // json_group_array gives each thread a JSON array text, the same form namesFromJSONArray
        // reads from column 11 in keyword lists.
        SQLiteStatement names(
            m_database,
            QStringLiteral("SELECT tp.thread_id, json_group_array(p.display_name) FROM thread_participants tp "
                           "JOIN participants p ON p.id = tp.participant_id GROUP BY tp.thread_id;"));
        while (names.step())
            allParticipantNames.insert(names.text(0), names.text(1));
    }

    QCollator collator;
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    QList<ThreadSummary> summaries;
    // Every conversation has participants and a keyword list reads only its matches, so this is about the count.
    summaries.reserve(keywordList ? counts.size() : allParticipantNames.size());
    while (statement.step()) {
        const QString id = statement.text(0);
        std::optional<qint64> matchCount;
        if (matchExpression) {
            // Column 16 is c.n, the FTS5 count joined into the statement.
            matchCount = statement.int64(16);
        } else if (keywordList) {
            const auto found = counts.constFind(id);
            // A row whose id has no count is skipped, so every summary in a counted list carries
            // its count.
            if (found == counts.constEnd())
                continue;
            matchCount = *found;
        }
        ThreadSummary summary = summaryFromRow(statement);
        summary.matchCount = matchCount;
        summary.participantNames = namesFromJSONArray(keywordList ? statement.text(11) : allParticipantNames.value(id));
        // Names equal but for case come in the order of their code points, not in the order they were stored.
        std::sort(summary.participantNames.begin(), summary.participantNames.end(),
                  [&collator](const QString& a, const QString& b) {
                      const int order = collator.compare(a, b);
                      // When the collator calls two names equal, "<" compares UTF-16 code units.
                      // For example, "Ann" sorts before "ann" because 'A' (0x41) is below 'a'
                      // (0x61).
                      return order != 0 ? order < 0 : a < b;
                  });
        // Column 13 is NULL when the LEFT JOIN found no message, as for a conversation with no
        // messages. The latest-message fields then keep their defaults.
        if (!statement.isNull(13)) {
            summary.latestMessageText = statement.text(12);
            summary.latestMessageTimestamp = instantFromSecondsSince1970(statement.real(13));
            summary.latestSenderDisplayName = statement.optionalText(14);
            // Only a stored 1 counts as outgoing.
            summary.latestMessageIsOutgoing = statement.int64(15) == 1;
        }
        summaries.append(std::move(summary));
    }
    return summaries;
}

// Reads columns 0 to 10, which the list statement and loadThreadSummary's statement both put first
// in the same order. Changing either SELECT's leading columns changes what this reads.
ThreadSummary ThreadListReader::summaryFromRow(const SQLiteStatement& statement) const
{
    ThreadSummary summary;
    summary.id = statement.text(0);
    // A NULL title shows as untitledThread.
    summary.title = statement.optionalText(1).value_or(untitledThread);
    if (const auto start = statement.optionalReal(2))
        summary.startDate = instantFromSecondsSince1970(*start);
    if (const auto end = statement.optionalReal(3))
        summary.endDate = instantFromSecondsSince1970(*end);
    summary.participantCount = statement.int64(4);
    summary.messageCount = statement.int64(5);
    summary.attachmentCount = statement.int64(6);
    summary.hasAttachments = statement.int64(7) == 1;
    summary.importedAt =
        statement.isNull(8) ? QDateTime::currentDateTimeUtc() : instantFromSecondsSince1970(statement.real(8));
    summary.rawArchivePath = m_store.resolvedArchivePath(statement.optionalText(9));
    summary.importSourceKind = importSourceKindFromStored(statement.optionalText(10));
    return summary;
}

QList<ParticipantRecord> ThreadListReader::loadParticipantOptions()
{
    SQLiteStatement statement(
        m_database,
        QStringLiteral(
            "SELECT DISTINCT p.id, p.display_name FROM participants p "
            "JOIN thread_participants tp ON tp.participant_id = p.id ORDER BY p.display_name COLLATE NOCASE ASC;"));
    QList<ParticipantRecord> participants;
    while (statement.step())
        participants.append({statement.text(0), statement.optionalText(1).value_or(QStringLiteral("Unknown"))});
    return participants;
}

QList<ParticipantRecord> ThreadListReader::loadParticipants(const QString& threadID)
{
    SQLiteStatement statement(
        m_database,
        QStringLiteral(
            "SELECT p.id, p.display_name FROM thread_participants tp JOIN participants p ON p.id = tp.participant_id "
            "WHERE tp.thread_id = ?1 ORDER BY p.display_name COLLATE NOCASE ASC, p.display_name ASC, p.id ASC;"));
    statement.bindText(1, threadID);
    QList<ParticipantRecord> participants;
    while (statement.step())
        participants.append({statement.text(0), statement.optionalText(1).value_or(QStringLiteral("Unknown"))});
    return participants;
}

std::optional<ThreadSummary> ThreadListReader::loadThreadSummary(const QString& id)
{
    std::optional<ThreadSummary> summary;
    {
        SQLiteStatement statement(
            m_database,
            QStringLiteral(
                "SELECT id, title, start_date, end_date, participant_count, message_count, attachment_count, "
                "has_attachments, imported_at, raw_archive_path, import_source_kind FROM threads WHERE id = ?1 LIMIT "
                "1;"));
        statement.bindText(1, id);
        if (!statement.step())
            return std::nullopt;
        summary = summaryFromRow(statement);
    }
    for (const ParticipantRecord& participant : loadParticipants(id))
        summary->participantNames.append(participant.displayName);
    return summary;
}
