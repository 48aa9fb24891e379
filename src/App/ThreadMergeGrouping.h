#pragma once

#include "Contacts/ContactDisplayResolver.h"
#include "Models/ThreadSummary.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QString>
#include <optional>

// Folds the one-on-one conversations with one person into one visible entry of the library list.
class ThreadMergeGrouping {
public:
    struct Result {
        QList<ThreadSummary> rows;
        // merged entry id -> stored ids of its components, in input order
        QHash<QString, QList<QString>> componentsByVisibleID;
        // stored id -> id of the visible entry that shows it
        QHash<QString, QString> visibleIDByRawID;
        // visible entry id -> its title
        QHash<QString, QString> titleByVisibleID;
    };

    // The grouping key of a conversation with exactly one other person; none for groups, for the user alone
    // and for phone numbers of six digits or fewer (short codes).
    static std::optional<QString> mergeKey(const QList<ContactDisplayResolver::ResolvedParticipant>& participants);
    static std::optional<QString> mergeKey(const QString& canonicalKey);

    // The rows to show, newest activity first, and the maps between visible and stored ids.
    static Result merge(const QList<ThreadSummary>& summaries, ContactDisplayResolver& resolver);

    // The entry standing for two or more conversations with one person.
    static ThreadSummary mergedSummary(const QString& id, const QList<ThreadSummary>& components,
                                       ContactDisplayResolver& resolver);

    // The merge's activity date: latest message, else end, else import.
    static QDateTime latestActivityDate(const ThreadSummary& summary);

    static QString mergedID(const QString& mergeKey);

private:
    static std::optional<QString> keyOfSummary(const ThreadSummary& summary, ContactDisplayResolver& resolver);
};
