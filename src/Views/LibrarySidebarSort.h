#pragma once

#include "Models/Enumerations.h"
#include "Models/ThreadSummary.h"

#include <QCollator>
#include <QList>
#include <QLocale>
#include <QString>
#include <vector>

class ContactDisplayResolver;

// The sidebar's six orders. Titles, handle keys and their collation keys are computed once per summary and
// sort; the comparison then only reads them, so a sort of n summaries resolves n titles, not n·log n.
class LibrarySidebarSort {
public:
    // The sort's keys of one summary.
    struct Keys {
        QString id;
        QString title;
        QString handleKey;
        qint64 activityMSecs = 0;
        qint64 messageCount = 0;
        QCollatorSortKey titleKey;
        QCollatorSortKey handleSortKey;
    };

    // The summaries in the chosen order (as positions in the input) with the title of each input summary.
    struct Result {
        QList<qsizetype> order;
        QList<QString> titles;
    };

    explicit LibrarySidebarSort(const QLocale& locale = QLocale());

    // The title both kinds of row show: the other people's names, else the resolver's title.
    static QString displayTitle(ContactDisplayResolver& resolver, const QString& rawTitle,
                                const QList<QString>& participantNames);
    static QString handleSortKey(ContactDisplayResolver& resolver, const ThreadSummary& summary);

    Keys keys(ContactDisplayResolver& resolver, const ThreadSummary& summary, LibraryThreadSortOption option) const;
    // True when a stands before b.
    static bool compare(const Keys& a, const Keys& b, LibraryThreadSortOption option);

    Result sort(const QList<ThreadSummary>& threads, LibraryThreadSortOption option,
                ContactDisplayResolver& resolver) const;

    // The six options in menu order with their menu labels.
    static QString menuLabel(LibraryThreadSortOption option);

private:
    Keys makeKeys(const ThreadSummary& summary, QString title, QString handleKey) const;

    QCollator m_collator;
};
