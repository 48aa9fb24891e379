#pragma once

#include "Models/SearchResults.h"
#include "Models/StoredRecords.h"

#include <QList>
#include <QString>
#include <optional>
#include <span>
#include <vector>

// Searches the loaded messages of a merged entry, ignoring case and diacritics without a locale: both sides are
// decomposed, stripped of combining marks and case-folded, and every hit is mapped back to the original text.
// The messages are folded once, when the search is built for a loaded conversation, into one shared buffer.
class InMemoryThreadSearch {
public:
    static constexpr qsizetype maxResults = 250;
    static constexpr qsizetype snippetContext = 40;

    // Where a query was found in an original text, in UTF-16 units.
    struct Match {
        qsizetype position = 0;
        qsizetype length = 0;

        friend bool operator==(const Match&, const Match&) = default;
    };

    explicit InMemoryThreadSearch(const QList<MessageRecord>& messages);

    // Hits in the messages' order, at most maxResults; the query is trimmed and matched as one piece.
    QList<ThreadSearchResult> search(const QString& query) const;

    // The first occurrence of the query in the text, ignoring case and diacritics.
    static std::optional<Match> find(const QString& text, const QString& query);
    // The text around the first occurrence, with "…" where it was cut; the whole text when there is none.
    static QString snippet(const QString& text, const QString& query);
    // Whether the text holds at least `count` user-perceived characters (grapheme clusters).
    static bool hasAtLeastCharacters(const QString& text, int count);

private:
    // A folded text and, for each of its units, where its source character starts in the original; the
    // positions are left empty when folding kept every unit in place.
    struct FoldedText {
        QStringView text;
        std::span<const qsizetype> sourceStarts;
    };

    // Where one original text's folded form starts in the shared buffer (it ends where the next one starts), and
    // where its source positions start in m_sourceStarts; -1 when folding kept every unit in place.
    struct FoldedSpan {
        qsizetype start = 0;
        qsizetype sourceStartsOffset = -1;
    };

    // Appends the folded text to `out`; when a unit moves, `starts` receives every folded unit's source position.
    static bool foldInto(QStringView text, QString& out, std::vector<qsizetype>& starts);
    static QString foldQuery(const QString& query);
    static std::optional<Match> findFolded(const QString& original, const FoldedText& folded,
                                           const QString& foldedQuery);
    static QString snippet(const QString& text, const std::optional<Match>& match);

    void append(const QString& text);
    FoldedText folded(std::size_t span) const;

    QList<MessageRecord> m_messages;
    QString m_folded;                // each message's body, then its sender, folded, one after another
    std::vector<FoldedSpan> m_spans; // body and sender of each message, then one marking the buffer's end
    std::vector<qsizetype> m_sourceStarts;
};
