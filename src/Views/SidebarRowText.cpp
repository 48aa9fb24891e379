/*
 * Pure text helpers for the sidebar's rows, taking thread summaries and a contact resolver and
 * returning strings, avatar lists and dates for the delegates to draw. Previews are composed from
 * a sender prefix and a body chosen by fallback, and displayLine cuts and flattens text before
 * drawing.
 */
#include "Views/SidebarRowText.h"

#include "Contacts/ContactDisplayResolver.h"
#include "Utilities/StringHelpers.h"

QString SidebarRowText::previewPrefix(const ThreadSummary& thread, ContactDisplayResolver& resolver)
{
    // Outgoing messages are always labelled "You: ", even in one-to-one threads.
    if (thread.latestMessageIsOutgoing)
        return QStringLiteral("You: ");
    const std::optional<QString> sender = nilIfBlank(thread.latestSenderDisplayName.value_or(QString()));
    // Other senders are named only when a sender name is present and the thread has at least two
    // distinct participants; otherwise the prefix is empty.
    if (!sender || resolver.uniqueParticipants(thread.participantNames, true).size() < 2)
        return {};
    const QString name = resolver.resolvedName(*sender);
    const QStringList words = name.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    // Uses the first word of the resolved name, so "Ada Lovelace" gives "Ada: "; if that word
    // comes out blank, the whole resolved name is used.
    QString first = words.isEmpty() ? QString() : words.first();
    if (!nilIfBlank(first))
        first = name;
    return first + QStringLiteral(": ");
}

QString SidebarRowText::previewText(const ThreadSummary& thread, ContactDisplayResolver& resolver)
{
    QString body;
    // Falls back in order: the message text when not blank, then "Attachment", then "No preview
    // available".
    if (const auto text = nilIfBlank(thread.latestMessageText.value_or(QString())))
        body = *text;
    else if (thread.hasAttachments)
        body = QStringLiteral("Attachment");
    else
        body = QStringLiteral("No preview available");
    return previewPrefix(thread, resolver) + body;
}

QList<AvatarPainter::Participant> SidebarRowText::avatarParticipants(ContactDisplayResolver& resolver,
                                                                     const QList<QString>& participantNames)
{
    QList<AvatarPainter::Participant> people;
    // One avatar person per participant the resolver reports as unique, in the order it returns
    // them.
    for (const auto& person : resolver.uniqueParticipants(participantNames, true))
        people.append(AvatarPainter::Participant{person.displayName, person.avatarHandle});
    return people;
}

QString SidebarRowText::searchSummaryText(qsizetype results, qsizetype conversations, const QLocale& locale)
{
    // Zero results give "No matches" whatever the conversation count.
    if (results == 0)
        return QStringLiteral("No matches");
    // Numbers follow the locale and each noun is singular only at exactly 1: 1234 results in 1
    // conversation gives "1,234 results across 1 conversation" in an English locale.
    return locale.toString(results) + (results == 1 ? QStringLiteral(" result") : QStringLiteral(" results")) +
           QStringLiteral(" across ") + locale.toString(conversations) +
           (conversations == 1 ? QStringLiteral(" conversation") : QStringLiteral(" conversations"));
}

QDateTime SidebarRowText::rowDate(const ThreadSummary& thread)
{
    // Falls back to sortEndDate when the thread has no latest message time.
    return thread.latestMessageTimestamp.value_or(thread.sortEndDate());
}

QString SidebarRowText::displayLine(const QString& text, qsizetype limit)
{
    QString cut;
    // Each code point takes at most two UTF-16 units, so this reserve covers the cut.
    cut.reserve(std::min(text.size(), limit * 2));
    qsizetype codePoints = 0;
    for (qsizetype index = 0; index < text.size() && codePoints < limit; ++index, ++codePoints) {
        QChar unit = text.at(index);
        // A surrogate pair is copied whole and counted once; the loop's increment still runs after
        // continue, skipping past the low half.
        if (unit.isHighSurrogate() && index + 1 < text.size() && text.at(index + 1).isLowSurrogate()) {
            cut.append(unit);
            cut.append(text.at(++index));
            continue;
        }
        // Each break character becomes its own space, so "\r\n" becomes two spaces; with limit 3,
        // "a😀\nb" becomes "a😀 ".
        if (unit == QLatin1Char('\n') || unit == QLatin1Char('\r') || unit == QChar::LineSeparator ||
            unit == QChar::ParagraphSeparator)
            unit = QLatin1Char(' ');
        cut.append(unit);
    }
    return cut;
}
