#pragma once

#include "Models/SearchResults.h"

#include <QHash>
#include <QList>
#include <QString>
#include <atomic>
#include <optional>

class SQLiteDatabase;
struct HitRow;

// How the full-text path of the library search finds its first page.
enum class LibrarySearchPlan {
    // The cheaper of the two below, estimated from how often the newest messages match.
    chosenByEstimate,
    // Every match from the index, sorted newest first.
    allMatchesSorted,
    // Messages walked newest first, each tested against the terms, until the page is full.
    newestFirstWalk,
};

// Searches the library or one conversation: full text first, LIKE where full text cannot answer.
class LibrarySearch {
public:
    explicit LibrarySearch(SQLiteDatabase& database) : m_database(database) {}

    // A set `cancelFlag` stops the search with SearchCancelled.
    QList<ThreadSearchResult> searchInThread(const QString& threadID, const QString& query,
                                             const std::atomic_bool* cancelFlag);
    QList<LibrarySearchResult> searchLibrary(const QString& query, const std::atomic_bool* cancelFlag,
                                             LibrarySearchPlan plan = LibrarySearchPlan::chosenByEstimate);
    // The plan that answered the last full-text library search.
    LibrarySearchPlan lastPlan() const { return m_lastPlan; }

    // The words of a query as the full-text expression looks for them, each as a prefix.
    static QList<QString> ftsTerms(const QString& text);
    static std::optional<QString> ftsExpression(const QString& text);
    static QString snippet(const QString& text, const QString& query);
    static QString normalizedText(const QString& text);

private:
    QList<LibrarySearchResult> searchLibraryUsingFTS(const QString& expression, const QList<QString>& terms,
                                                     LibrarySearchPlan plan);
    QList<HitRow> allMatchesSorted(const QString& expression);
    // Absent when the walk cannot tell a match the way the index would, or (unless `untilTheEnd`) once sorting
    // every match promises to be cheaper than walking on.
    std::optional<QList<HitRow>> newestFirstWalk(const QString& expression, const QList<QString>& terms,
                                                 bool untilTheEnd);
    QList<LibrarySearchResult> searchLibraryUsingLike(const QString& query);
    QList<ThreadSearchResult> searchInThreadUsingFTS(const QString& threadID, const QString& expression);
    QList<ThreadSearchResult> searchInThreadUsingLike(const QString& threadID, const QString& query);
    QHash<qint64, QString> ftsSnippets(const QList<HitRow>& rows, const QString& expression, int tokens);
    QList<LibrarySearchResult> libraryResults(const QList<HitRow>& rows, const QString& idPrefix,
                                              const QHash<qint64, QString>& ftsSnippets,
                                              const std::optional<QString>& snippetQuery);
    static QList<ThreadSearchResult> threadResults(const QList<HitRow>& rows, const QString& idPrefix,
                                                   const QHash<qint64, QString>& ftsSnippets,
                                                   const std::optional<QString>& snippetQuery);

    SQLiteDatabase& m_database;
    LibrarySearchPlan m_lastPlan = LibrarySearchPlan::allMatchesSorted;
};
