/*
 * A list model over library search hits whose row texts are built lazily. setResults replaces the
 * hits and the query inside a model reset, leaving one empty cache slot per hit. details fills a
 * slot on first request, and data reads the title from it. refreshTexts resets with the same hits,
 * so every slot is rebuilt against the current resolver.
 */
#include "Views/LibrarySearchResultsModel.h"

#include "Contacts/ContactDisplayResolver.h"
#include "Utilities/AppFormatters.h"
#include "Utilities/Calendar.h"
#include "Utilities/TextSegmentBuilder.h"
#include "Views/LibrarySidebarSort.h"
#include "Views/SidebarRowText.h"

#include <QColor>

LibrarySearchResultsModel::LibrarySearchResultsModel(ContactDisplayResolver& resolver, QObject* parent)
    : QAbstractListModel(parent), m_resolver(resolver)
{
}

void LibrarySearchResultsModel::setResults(const QList<LibrarySearchResult>& results, const QString& query)
{
    beginResetModel();
    m_results = results;
    m_query = query;
    // One slot per result, so details can index by row; m_details must stay as long as m_results.
    m_details.assign(static_cast<size_t>(results.size()), std::nullopt);
    endResetModel();
}

void LibrarySearchResultsModel::refreshTexts()
{
    setResults(m_results, m_query);
}

int LibrarySearchResultsModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(m_results.size());
}

QVariant LibrarySearchResultsModel::data(const QModelIndex& index, int role) const
{
    // rowCount() with no argument is the top-level count, so rows past the end give an empty
    // variant.
    if (!index.isValid() || index.row() >= rowCount())
        return {};
    if (role == Qt::DisplayRole || role == Qt::AccessibleTextRole)
        return details(index.row()).title;
    return {};
}

QList<QTextLayout::FormatRange> LibrarySearchResultsModel::highlightFormats(const QString& text, const QString& query)
{
    QColor yellow(Qt::yellow);
    yellow.setAlphaF(0.35f);
    QList<QTextLayout::FormatRange> formats;
    qsizetype start = 0;
    // The running length of the earlier segments is each segment's start: for segments of 4, 3 and
    // 5 characters with the middle one highlighted, the range is start 4, length 3.
    for (const HighlightedTextSegment& segment : TextSegmentBuilder::segments(text, query)) {
        if (segment.isHighlighted) {
            QTextLayout::FormatRange range;
            range.start = static_cast<int>(start);
            range.length = static_cast<int>(segment.text.size());
            range.format.setBackground(yellow);
            formats.append(range);
        }
        start += segment.text.size();
    }
    return formats;
}

const LibrarySearchResultsModel::RowDetails& LibrarySearchResultsModel::details(int row) const
{
    std::optional<RowDetails>& slot = m_details[static_cast<size_t>(row)];
    if (!slot) {
        const LibrarySearchResult& hit = m_results.at(row);
        // Highlights are computed on the displayed snippet, so their offsets match what is drawn.
        const QString snippet = SidebarRowText::displayLine(hit.snippet);
        // The time is relative to the moment the row is first drawn and stays cached until the
        // next reset.
        slot = RowDetails{
            SidebarRowText::displayLine(
                LibrarySidebarSort::displayTitle(m_resolver, hit.threadTitle, hit.participantNames)),
            AppFormatters::sidebarTimestamp(hit.timestamp, QDateTime::currentDateTimeUtc(), Calendar::current()),
            snippet, highlightFormats(snippet, m_query),
            SidebarRowText::avatarParticipants(m_resolver, hit.participantNames)};
    }
    return *slot;
}
