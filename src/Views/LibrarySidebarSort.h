#pragma once

#include "Models/Enumerations.h"
#include "Models/ThreadSummary.h"

#include <QCollator>
#include <QHash>
#include <QList>
#include <QLocale>
#include <QString>
#include <optional>

class ContactDisplayResolver;

// The sidebar's six orders. A summary's title, handle key and their collation keys are computed once and kept
// until its title or people change or the resolver does (clearKeys); a sort then only compares what is kept,
// so sorting n summaries resolves at most n titles, not n·log n.
class LibrarySidebarSort {
public:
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

    // A stable sort with the option's comparison; every chain ends with the ids in code-point order.
    Result sort(const QList<ThreadSummary>& threads, LibraryThreadSortOption option, ContactDisplayResolver& resolver);

    // Forgets the kept keys, for a resolver whose names changed.
    void clearKeys();

    static QString menuLabel(LibraryThreadSortOption option);

private:
    struct Keys {
        QString rawTitle;
        QList<QString> participantNames;
        QString title;
        QCollatorSortKey titleKey;
        std::optional<QCollatorSortKey> handleKey;
        int titleRank = 0; // position among the kept titles, equal titles sharing one; see rankTitles
    };
    struct Entry {
        const QString* id;
        const Keys* keys;
        qint64 activityMSecs;
        qint64 messageCount;
        int titleRank;
    };

    const Keys& keysFor(const ThreadSummary& summary, bool withHandle, ContactDisplayResolver& resolver);
    // Orders every kept title once, so that the name orders compare integers until the kept keys change.
    void rankTitles();
    static bool compare(const Entry& a, const Entry& b, LibraryThreadSortOption option);

    QCollator m_collator;
    QHash<QString, Keys> m_keys;
    quint64 m_keysGeneration = 0;
    std::optional<quint64> m_rankedGeneration;
};
