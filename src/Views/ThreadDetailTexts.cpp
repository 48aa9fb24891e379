/*
 * Computes the conversation header's title and group preview, the search counter text and the
 * date-jump selections from plain conversation data. A caller resolves the other participants once
 * with otherParticipants and passes that list to both displayedThreadTitle and
 * groupParticipantPreview. The preview is then checked against the title that displayedThreadTitle
 * produced. The date functions keep a selection and the calendar range between the first message
 * and the thread's end date, and use the supplied now when there is nothing to bound them.
 */
#include "Views/ThreadDetailTexts.h"

namespace ThreadDetailTexts {

QList<ContactDisplayResolver::ResolvedParticipant> otherParticipants(const ThreadDetail& thread,
                                                                     ContactDisplayResolver& resolver)
{
    QList<QString> names;
    names.reserve(thread.participants.size());
    for (const ParticipantRecord& participant : thread.participants)
        names.append(participant.displayName);
    // The resolver decides which labels belong to one person, so the returned list can be shorter
    // than the participant list.
    return resolver.uniqueParticipants(names, true);
}

QString displayedThreadTitle(const ThreadDetail& thread,
                             const QList<ContactDisplayResolver::ResolvedParticipant>& others,
                             ContactDisplayResolver& resolver)
{
    QStringList names;
    for (const ContactDisplayResolver::ResolvedParticipant& participant : others)
        names.append(participant.displayName);
    // The joined names are trimmed, so a list of blank names counts as empty. That case falls
    // through to the resolver's title, built from the stored title and the raw participant names.
    const QString joined = names.join(QStringLiteral(", ")).trimmed();
    if (!joined.isEmpty())
        return joined;
    QList<QString> participantNames;
    for (const ParticipantRecord& participant : thread.participants)
        participantNames.append(participant.displayName);
    return resolver.title(thread.title, participantNames);
}

namespace {

// Lower-cases the text and drops spaces, commas and periods, so "Ann, Bob" and "ann bob." compare
// equal.
QString normalisedForComparison(const QString& text)
{
    QString result = text.toLower();
    result.remove(QLatin1Char(' '));
    result.remove(QLatin1Char(','));
    result.remove(QLatin1Char('.'));
    return result;
}

} // namespace

std::optional<QString> groupParticipantPreview(const QList<ContactDisplayResolver::ResolvedParticipant>& others,
                                               const QString& title)
{
    // A preview only appears with two or more other participants. With fewer there is nothing to
    // add beneath the title.
    if (others.size() < 2)
        return std::nullopt;
    QStringList names;
    // Takes at most the first three names; with five others the preview reads "A, B, C, …".
    for (qsizetype i = 0; i < std::min<qsizetype>(3, others.size()); ++i)
        names.append(others[i].displayName);
    QString preview = names.join(QStringLiteral(", "));
    if (others.size() > 3)
        preview += QStringLiteral(", …");
    // The preview is dropped when it matches the title, for example when the title was joined from
    // the same three names. With more than three names the trailing "…" is kept in the comparison,
    // so the two texts differ.
    if (normalisedForComparison(preview) == normalisedForComparison(title))
        return std::nullopt;
    return preview;
}

QString searchResultsLabel(int resultCount, int currentIndex, const QLocale& locale)
{
    // currentIndex is zero-based, so one is added to get the shown position, capped at the count.
    // Index 4 with 3 results reads "3 of 3".
    const int current = std::min(resultCount, currentIndex + 1);
    // A count equal to the cap may have been cut short, so it reads "250+" instead of the
    // locale-formatted total.
    if (resultCount == searchResultCap)
        return QString::number(current) + QStringLiteral(" of 250+ matches");
    return QString::number(current) + QStringLiteral(" of ") + locale.toString(resultCount) +
           QStringLiteral(" matches");
}

DateJumpSelection preparedDateJumpSelection(const ThreadDetail& thread, const ThreadDateJumpIndex& index,
                                            const DateJumpSelection& kept, const QDateTime& now)
{
    DateJumpSelection result = kept;
    const std::optional<QDateTime> end = thread.endDate();
    // With no messages or no end date the selection falls back to now. Otherwise a kept date
    // before the first message or after the end, such as one kept from another conversation, moves
    // to the first message.
    if (thread.messages.isEmpty() || !end) {
        result.date = now;
    } else {
        const QDateTime first = thread.messages.constFirst().timestamp;
        if (result.date < first || result.date > *end)
            result.date = first;
    }
    // The kept month survives only if a bucket with that id is still in the index. Otherwise the
    // first bucket is chosen, or no month when the index is empty.
    const bool keptMonthExists =
        kept.monthID && std::any_of(index.monthBuckets.cbegin(), index.monthBuckets.cend(),
                                    [&](const ThreadDateJumpBucket& bucket) { return bucket.id == *kept.monthID; });
    if (!keptMonthExists)
        result.monthID =
            index.monthBuckets.isEmpty() ? std::nullopt : std::optional<QString>(index.monthBuckets.constFirst().id);
    return result;
}

std::pair<QDateTime, QDateTime> dateRange(const ThreadDetail& thread, const QDateTime& now)
{
    // With no end date the range collapses to a single point. Ordering the pair keeps it valid
    // even if the end date precedes the first message.
    const QDateTime first = thread.messages.isEmpty() ? now : thread.messages.constFirst().timestamp;
    const QDateTime end = thread.endDate().value_or(first);
    return {std::min(first, end), std::max(first, end)};
}

QString monthEntryText(const ThreadDateJumpBucket& bucket, const QLocale& locale)
{
    // The count is formatted with the given locale, so digit grouping follows that locale.
    return bucket.label + QStringLiteral(" (") + locale.toString(bucket.messageCount) + QStringLiteral(")");
}

} // namespace ThreadDetailTexts
