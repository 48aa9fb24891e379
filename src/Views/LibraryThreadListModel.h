#pragma once

#include "Models/Enumerations.h"
#include "Models/ThreadSummary.h"
#include "Views/Components/AvatarPainter.h"
#include "Views/LibrarySidebarSort.h"

#include <QAbstractListModel>
#include <QDate>
#include <QList>
#include <QString>
#include <optional>
#include <vector>

class ContactDisplayResolver;

// The sidebar's conversations in the chosen order. The order and titles are made once per change of the list,
// the option or the resolver; the other texts of a row are made when it is first drawn and kept until then.
class LibraryThreadListModel : public QAbstractListModel {
    Q_OBJECT

public:
    enum Role { ThreadIDRole = Qt::UserRole + 1 };

    struct RowDetails {
        QString preview;
        QString time;
        QList<AvatarPainter::Participant> people;
    };

    explicit LibraryThreadListModel(ContactDisplayResolver& resolver, QObject* parent = nullptr);

    // Sorts anew and resets the model.
    void setThreads(const QList<ThreadSummary>& threads, LibraryThreadSortOption option);
    void resort();
    // Makes titles and keys again at the next sort, for a resolver that changed.
    void forgetNames();

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

    const ThreadSummary& summary(int row) const;
    const QString& title(int row) const;
    const RowDetails& details(int row) const;
    // The row of a conversation, or -1.
    int rowOf(const QString& id) const;
    LibraryThreadSortOption option() const { return m_option; }

private:
    ContactDisplayResolver& m_resolver;
    LibrarySidebarSort m_sort;
    QList<ThreadSummary> m_threads;
    LibraryThreadSortOption m_option = LibraryThreadSortOption::mostRecent;
    LibrarySidebarSort::Result m_sorted;
    mutable std::vector<std::optional<RowDetails>> m_details;
    mutable QDate m_detailsDay;
};
