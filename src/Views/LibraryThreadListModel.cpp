/*
 * Presents conversation summaries as a flat Qt list model, ordered by a chosen sort option.
 * setThreads stores the list and option and calls resort, which runs the sort once to get a row
 * order and one title per summary, then resets the model. Each row maps to a summary through that
 * order, so summary, title, data, details and rowOf all read m_sorted.order first. Preview, time
 * and avatar texts are built lazily by details and cached by the summary's index rather than by
 * row; the cache is emptied on every resort and whenever the local date changes.
 */
#include "Views/LibraryThreadListModel.h"

#include "Contacts/ContactDisplayResolver.h"
#include "Utilities/AppFormatters.h"
#include "Utilities/Calendar.h"
#include "Views/SidebarRowText.h"

LibraryThreadListModel::LibraryThreadListModel(ContactDisplayResolver& resolver, QObject* parent)
    : QAbstractListModel(parent), m_resolver(resolver)
{
}

void LibraryThreadListModel::setThreads(const QList<ThreadSummary>& threads, LibraryThreadSortOption option)
{
    m_threads = threads;
    m_option = option;
    resort();
}

void LibraryThreadListModel::resort()
{
    // The reset brackets the sort so views never read rows while the order and titles are
    // replaced. The details cache gets one empty slot per summary, so its length follows
    // m_threads.
    beginResetModel();
    m_sorted = m_sort.sort(m_threads, m_option, m_resolver);
    m_details.assign(static_cast<size_t>(m_threads.size()), std::nullopt);
    endResetModel();
}

void LibraryThreadListModel::forgetNames()
{
    // Only the sort's stored keys are cleared; nothing is re-sorted until resort or setThreads
    // runs.
    m_sort.clearKeys();
}

int LibraryThreadListModel::rowCount(const QModelIndex& parent) const
{
    // A flat list: any valid parent has no children.
    return parent.isValid() ? 0 : static_cast<int>(m_sorted.order.size());
}

QVariant LibraryThreadListModel::data(const QModelIndex& index, int role) const
{
    // A row past the end, such as one from a stale index after a reset, gives an empty value.
    if (!index.isValid() || index.row() >= rowCount())
        return {};
    switch (role) {
    case Qt::DisplayRole:
    case Qt::AccessibleTextRole:
        return title(index.row());
    case ThreadIDRole:
        return summary(index.row()).id;
    default:
        return {};
    }
}

const ThreadSummary& LibraryThreadListModel::summary(int row) const
{
    return m_threads.at(m_sorted.order.at(row));
}

const QString& LibraryThreadListModel::title(int row) const
{
    return m_sorted.titles.at(m_sorted.order.at(row));
}

const LibraryThreadListModel::RowDetails& LibraryThreadListModel::details(int row) const
{
    // The time texts name "Yesterday" and weekdays, so they are made again once the day has turned.
    const QDate today = QDate::currentDate();
    if (today != m_detailsDay) {
        m_details.assign(m_details.size(), std::nullopt);
        m_detailsDay = today;
    }
    // The slot is addressed by the summary's position in m_threads, so a cached entry belongs to
    // the same summary whichever row shows it.
    std::optional<RowDetails>& slot = m_details[static_cast<size_t>(m_sorted.order.at(row))];
    if (!slot) {
        const ThreadSummary& thread = summary(row);
        slot = RowDetails{SidebarRowText::displayLine(SidebarRowText::previewText(thread, m_resolver)),
                          AppFormatters::sidebarTimestamp(SidebarRowText::rowDate(thread),
                                                          QDateTime::currentDateTimeUtc(), Calendar::current()),
                          SidebarRowText::avatarParticipants(m_resolver, thread.participantNames)};
    }
    return *slot;
}

int LibraryThreadListModel::rowOf(const QString& id) const
{
    for (int row = 0; row < rowCount(); ++row)
        if (summary(row).id == id)
            return row;
    return -1;
}
