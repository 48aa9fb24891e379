#include "Models/ImportedConversationArchive.h"
#include "Models/LibraryFilters.h"
#include "Models/MessageMetadataJSON.h"
#include "Models/SearchResults.h"
#include "Models/ThreadSummary.h"

#include <QSet>
#include <gtest/gtest.h>

TEST(ValueTypes, EmptyFiltersAreEqualUntilAnyFieldChanges)
{
    EXPECT_EQ(LibraryFilters(), LibraryFilters());
    const QList<std::function<void(LibraryFilters&)>> changes = {
        [](LibraryFilters& f) { f.keyword = QStringLiteral("x"); },
        [](LibraryFilters& f) { f.startDate = QDateTime::fromSecsSinceEpoch(0, Qt::UTC); },
        [](LibraryFilters& f) { f.endDate = QDateTime::fromSecsSinceEpoch(0, Qt::UTC); },
        [](LibraryFilters& f) { f.participantID = QString(); },
        [](LibraryFilters& f) { f.hasAttachmentsOnly = true; },
    };
    for (const auto& change : changes) {
        LibraryFilters changed;
        change(changed);
        EXPECT_NE(changed, LibraryFilters());
    }
}

TEST(ValueTypes, SummariesHashOverOptionalCounts)
{
    ThreadSummary withoutCount;
    withoutCount.id = QStringLiteral("t");
    ThreadSummary withCount = withoutCount;
    withCount.matchCount = 0;
    const QSet<ThreadSummary> summaries{withoutCount, withCount, withoutCount};
    EXPECT_EQ(summaries.size(), 2);
    EXPECT_EQ(QSet<ImportedMessage>({ImportedMessage(), ImportedMessage()}).size(), 1);
    EXPECT_EQ(QSet<LibrarySearchResult>({LibrarySearchResult(), LibrarySearchResult()}).size(), 1);
}

TEST(ValueTypes, SortEndDateFallsBackFromEndToStartToImport)
{
    const QDateTime start = QDateTime::fromSecsSinceEpoch(100, Qt::UTC);
    const QDateTime end = QDateTime::fromSecsSinceEpoch(200, Qt::UTC);
    const QDateTime imported = QDateTime::fromSecsSinceEpoch(300, Qt::UTC);
    const QDateTime latest = QDateTime::fromSecsSinceEpoch(400, Qt::UTC);
    const struct {
        std::optional<QDateTime> start;
        std::optional<QDateTime> end;
        QDateTime expected;
    } cases[] = {
        {start, end, end},
        {start, std::nullopt, start},
        {std::nullopt, end, end},
        {std::nullopt, std::nullopt, imported},
    };
    for (const auto& c : cases) {
        ThreadSummary summary;
        summary.startDate = c.start;
        summary.endDate = c.end;
        summary.importedAt = imported;
        summary.latestMessageTimestamp = latest; // never the sidebar's activity date
        EXPECT_EQ(summary.sortEndDate(), c.expected);
    }
}

TEST(ValueTypes, MetadataJSONComparesItsBytesWhereverTheyAreKept)
{
    const QByteArray buffer = QByteArrayLiteral("xx{\"note\":\"é\"}yy");
    const MessageMetadataJSON slice(buffer, 2, buffer.size() - 4);
    const MessageMetadataJSON text(QStringLiteral("{\"note\":\"é\"}"));
    EXPECT_EQ(slice, text);
    EXPECT_EQ(qHash(slice), qHash(text));
    EXPECT_EQ(slice.text(), QStringLiteral("{\"note\":\"é\"}"));
    // Stored NULL and stored empty text stay apart.
    EXPECT_NE(MessageMetadataJSON(), MessageMetadataJSON(QString()));
    EXPECT_EQ(MessageMetadataJSON().text(), std::nullopt);
    EXPECT_EQ(MessageMetadataJSON(QString()).text(), QString());
    EXPECT_EQ(MessageMetadataJSON(std::optional<QString>()), MessageMetadataJSON());
}
