#pragma once

#include "Models/SearchResults.h"

#include <QHash>
#include <QList>
#include <QString>
#include <atomic>
#include <optional>

class SQLiteDatabase;
struct HitRow;

// Searches the library or one conversation: full text first, LIKE where full text cannot answer.
class LibrarySearch {
public:
    explicit LibrarySearch(SQLiteDatabase& database) : m_database(database) {}

    // A set `cancelFlag` stops the search with SearchCancelled.
    QList<ThreadSearchResult> searchInThread(const QString& threadID, const QString& query,
                                             const std::atomic_bool* cancelFlag);
    QList<LibrarySearchResult> searchLibrary(const QString& query, const std::atomic_bool* cancelFlag);

    static std::optional<QString> ftsExpression(const QString& text);
    static QString snippet(const QString& text, const QString& query);
    static QString normalizedText(const QString& text);

private:
    QList<LibrarySearchResult> searchLibraryUsingFTS(const QString& expression);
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
};
