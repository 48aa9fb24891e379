/*
 * Turns participant labels (names, phone numbers, emails and decorated "name (handle)" forms) into
 * display entries, grouping keys, titles and avatar data, using contact indexes loaded from a
 * vCard folder. Static text rules normalize the handles. Lookups build one DisplayEntry per label,
 * cached in m_entryCache, and grouping keys have a cache of their own. refresh checks Contacts
 * access, may ask through the shared coordinator, then loads the indexes on a pool thread and
 * installs them. A generation counter lets only the latest refresh install, and every install or
 * loss of access clears both caches.
 */
#include "Contacts/ContactDisplayResolver.h"

#include "Contacts/ContactAccessRequestCoordinator.h"
#include "Contacts/ContactText.h"
#include "Contacts/MessagesContactAccess.h"
#include "Platform/VCardContactStore.h"
#include "Utilities/MainThreadFuture.h"

#include <QPointer>
#include <QSet>
#include <QStringList>

#include <algorithm>
#include <functional>

namespace {

const QString& you()
{
    // A function-local static, so callers can keep references to it.
    static const QString text = QStringLiteral("You");
    return text;
}

QString joined(const QList<ContactDisplayResolver::DisplayEntry>& entries, const QString& separator)
{
    QStringList titles;
    for (const auto& entry : entries)
        titles.append(entry.title);
    return titles.join(separator);
}

// The parts of a decorated label "name (inner)" as offsets into the label: the first "(" and the last ")".
struct DecoratedParts {
    QStringView name;
    QStringView inner;
};

// Takes the first "(" and the last ")", so "A (B (c))" has name "A" and inner "B (c)". No
// parentheses, a ")" before the "(", or an empty name or inner after trimming give none.
std::optional<DecoratedParts> decoratedParts(QStringView label)
{
    const qsizetype open = label.indexOf(QLatin1Char('('));
    if (open < 0)
        return std::nullopt;
    const qsizetype close = label.lastIndexOf(QLatin1Char(')'));
    if (close < 0 || open >= close)
        return std::nullopt;
    const QStringView name = label.first(open).trimmed();
    const QStringView inner = label.sliced(open + 1, close - open - 1).trimmed();
    if (name.isEmpty() || inner.isEmpty())
        return std::nullopt;
    return DecoratedParts{name, inner};
}

// "handle:" and the lower-cased handle; plain ASCII is lowered here, as the general case mapping costs several
// times more and gives the same result for it.
QString loweredHandleKey(const QString& handle)
{
    static const QString prefix = QStringLiteral("handle:");
    for (QChar c : handle) {
        if (c.unicode() >= 0x80)
            return prefix + handle.toLower();
    }
    // The key is built in a buffer of exact size, with only A to Z shifted, so "Foo@Bar" gives
    // "handle:foo@bar".
    QString key(prefix.size() + handle.size(), Qt::Uninitialized);
    QChar* out = std::copy(prefix.cbegin(), prefix.cend(), key.begin());
    for (QChar c : handle)
        *out++ = c.unicode() >= u'A' && c.unicode() <= u'Z' ? QChar(c.unicode() + (u'a' - u'A')) : c;
    return key;
}

// The comma-separated pieces of a title, trimmed, without empty ones.
QList<QString> commaPieces(const QString& title)
{
    // For example "a, ,b" gives ["a", "b"].
    QList<QString> pieces;
    for (const QString& piece : title.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        if (QString trimmed = piece.trimmed(); !trimmed.isEmpty())
            pieces.append(trimmed);
    }
    return pieces;
}

} // namespace

// Empty indexes, not ready until a refresh runs.
ContactDisplayResolver::ContactDisplayResolver(QObject* parent) : ContactDisplayResolver({}, {}, {}, {}, false, parent)
{
}

ContactDisplayResolver::ContactDisplayResolver(QHash<QString, QString> phoneIndex, QHash<QString, QString> emailIndex,
                                               QHash<QString, QString> contactIdentifierIndex,
                                               QHash<QString, QByteArray> imageIndex, bool isReady, QObject* parent)
    : QObject(parent), m_indexes{std::move(phoneIndex), std::move(emailIndex), std::move(contactIdentifierIndex),
                                 std::move(imageIndex)},
      m_isReady(isReady)
{
}

ContactDisplayResolver::~ContactDisplayResolver() = default;

// MARK: text rules

std::optional<QString> ContactDisplayResolver::canonicalPhoneKey(const QString& text)
{
    // Both branches apply the same rules. About 13 or more digits starting "00" lose that prefix,
    // then an 11-digit number starting with "1" loses the "1". So "+1 (555) 123-4567" gives
    // "5551234567", "0044 20 7946 0958" gives "442079460958", and text without digits gives none.
    if (ContactText::isSimpleText(text)) {
        // Each number character is one unit here, so the digits are collected without a string apiece.
        QString digits;
        for (QChar c : text) {
            if (c.unicode() < 0x80 ? c.isDigit() : ContactText::isNumberUnit(c))
                digits.append(c);
        }
        if (digits.isEmpty())
            return std::nullopt;
        if (digits.size() >= 13 && digits[0] == u'0' && digits[1] == u'0')
            digits.remove(0, 2);
        if (digits.size() == 11 && digits[0] == u'1')
            digits.remove(0, 1);
        return digits;
    }
    QList<QString> digits = ContactText::numberCharacters(text);
    if (digits.isEmpty())
        return std::nullopt;
    if (digits.size() >= 13 && digits[0] == QLatin1String("0") && digits[1] == QLatin1String("0"))
        digits.remove(0, 2);
    if (digits.size() == 11 && digits[0] == QLatin1String("1"))
        digits.removeFirst();
    return digits.join(QString());
}

bool ContactDisplayResolver::looksLikeHandle(const QString& text)
{
    // The user's own label, an email, or seven or more number characters, so six-digit codes do
    // not count as handles.
    return ContactText::isYou(text) || text.contains(QLatin1Char('@')) ||
           ContactText::numberCharacters(text).size() >= 7;
}

std::optional<std::pair<QString, QString>> ContactDisplayResolver::parseDecoratedLabel(const QString& label)
{
    const std::optional<DecoratedParts> parts = decoratedParts(label);
    if (!parts)
        return std::nullopt;
    return std::pair(parts->name.toString(), parts->inner.toString());
}

std::optional<QString> ContactDisplayResolver::decoratedName(const QString& label) const
{
    const auto parsed = parseDecoratedLabel(label);
    if (!parsed)
        return std::nullopt;
    std::optional<QString> name = ContactText::nilIfBlank(parsed->first);
    if (!name)
        return std::nullopt;
    if (looksLikeHandle(parsed->second) || decoratedParts(parsed->second))
        return name;
    return std::nullopt;
}

// For example, "Ann (Bob (+15551234567))" gives "+15551234567", and "Ann (Bob (work))" gives "Bob
// (work)", because "work" is not a handle.
QString ContactDisplayResolver::storedHandle(const QString& participantLabel)
{
    // Each level's handle is its inner handle when that looks like a handle or is decorated, and that choice
    // carries up unchanged; so only the innermost levels decide. Walking down without recursion keeps deeply
    // nested labels from exhausting the stack.
    QStringView current = QStringView(participantLabel).trimmed();
    std::optional<QStringView> innermostDecorated;
    while (const std::optional<DecoratedParts> parts = decoratedParts(current)) {
        innermostDecorated = current;
        current = parts->inner;
    }
    if (!innermostDecorated)
        return current.size() == participantLabel.size() ? participantLabel : current.toString();
    const QString deepest = current.toString();
    if (looksLikeHandle(deepest))
        return deepest;
    return innermostDecorated->toString();
}

QString ContactDisplayResolver::canonicalIdentifierKey(const QString& handle)
{
    if (handle.contains(QLatin1Char('@')))
        return ContactText::emailKey(handle);
    // Text that is neither an email nor has digits falls back to lower case.
    return canonicalPhoneKey(handle).value_or(handle.toLower());
}

QString ContactDisplayResolver::avatarHandle(const QString& label)
{
    return canonicalIdentifierKey(storedHandle(label).trimmed());
}

// Reformats only text made of digits, "+", spaces, parentheses, "-" and ".". Ten digits give
// "(555) 123-4567", and eleven starting with "1" give "+1 (555) 123-4567". Twelve or more keep
// their "+", or gain one. Anything else comes back trimmed, and a blank handle comes back as it
// was.
QString ContactDisplayResolver::prettifyHandle(const QString& handle)
{
    const QString trimmed = handle.trimmed();
    if (trimmed.isEmpty())
        return handle;
    if (trimmed.contains(QLatin1Char('@')))
        return trimmed;
    const QList<QString> digits = ContactText::numberCharacters(trimmed);
    if (digits.isEmpty())
        return trimmed;
    static const QString allowed = QStringLiteral("+0123456789 ()-.");
    for (QChar c : trimmed) {
        if (!allowed.contains(c))
            return trimmed;
    }
    const QString d = digits.join(QString());
    if (d.size() == 10)
        return QStringLiteral("(%1) %2-%3").arg(d.first(3), d.sliced(3, 3), d.sliced(6));
    if (d.size() == 11 && d.startsWith(QLatin1Char('1')))
        return QStringLiteral("+1 (%1) %2-%3").arg(d.sliced(1, 3), d.sliced(4, 3), d.sliced(7));
    if (d.size() >= 12)
        return trimmed.startsWith(QLatin1Char('+')) ? trimmed : QLatin1Char('+') + d;
    return trimmed;
}

QList<QString> ContactDisplayResolver::splitIdentifiers(const QString& title) const
{
    return commaPieces(title);
}

bool ContactDisplayResolver::looksLikeHandleList(const QString& title)
{
    const QList<QString> pieces = commaPieces(title);
    // An empty title or one with no pieces is not a handle list.
    return !pieces.isEmpty() && std::all_of(pieces.cbegin(), pieces.cend(), looksLikeHandle);
}

// MARK: lookups and entries

std::optional<QString> ContactDisplayResolver::contactName(const QString& handle) const
{
    return m_indexes.contactName(handle);
}

std::optional<QString> ContactDisplayResolver::contactIdentifier(const QString& handle) const
{
    return m_indexes.contactIdentifier(handle);
}

// Builds a label's entry from its stored handle. The name comes from the decoration, or else from
// the contact index. A name that merely repeats the handle is ignored, and the entry then shows
// the formatted handle.
ContactDisplayResolver::DisplayEntry ContactDisplayResolver::computeDisplayEntry(const QString& label) const
{
    const std::optional<QString> trimmedLabel = ContactText::nilIfBlank(label);
    if (!trimmedLabel)
        return DisplayEntry{QString(), label, label};
    if (ContactText::isYou(*trimmedLabel))
        return DisplayEntry{QStringLiteral("you"), you(), you()};

    const QString handle = storedHandle(*trimmedLabel).trimmed();
    std::optional<QString> name = decoratedName(*trimmedLabel);
    if (!name) {
        if (const std::optional<QString> contact = contactName(handle))
            name = ContactText::nilIfBlank(*contact);
    }
    const QString formatted = prettifyHandle(handle);
    const QString key = canonicalContactKey(handle);
    if (name && !ContactText::localizedCaseInsensitiveEquals(*name, handle))
        return DisplayEntry{key, *name, *name + QStringLiteral(" \u00B7 ") + formatted};
    return DisplayEntry{key, formatted, formatted};
}

// The reference points into the cache, which later insertions or clearCaches may move, so callers
// copy what they keep.
const ContactDisplayResolver::DisplayEntry& ContactDisplayResolver::cachedEntry(const QString& label)
{
    auto found = m_entryCache.find(label);
    if (found == m_entryCache.end())
        found = m_entryCache.insert(label, computeDisplayEntry(label));
    return *found;
}

// Order of preference: empty for a blank handle, "you", then "contact:" plus the identifier when
// the email or phone key is in the contact identifier index, then "handle:" plus that key. A
// handle with neither, such as "Bob", gives "handle:bob".
QString ContactDisplayResolver::canonicalContactKey(const QString& label) const
{
    // The stored handle is trimmed already, and one key serves both the contact lookup and the handle key.
    const QString handle = storedHandle(label);
    if (handle.isEmpty())
        return QString();
    if (ContactText::isYou(handle))
        return QStringLiteral("you");
    const bool isEmail = handle.contains(QLatin1Char('@'));
    const std::optional<QString> key = isEmail ? ContactText::emailKey(handle) : canonicalPhoneKey(handle);
    if (key) {
        const QHash<QString, QString>& identifiers = m_indexes.contactIdentifierIndex;
        if (const auto identifier = identifiers.constFind(*key); identifier != identifiers.cend())
            return QStringLiteral("contact:") + *identifier;
    }
    return key ? QStringLiteral("handle:") + *key : loweredHandleKey(handle);
}

QString ContactDisplayResolver::groupingKey(const QString& label)
{
    // One lookup serves both the hit and the insertion; a blank label's null key is simply computed again.
    QString& key = m_groupingKeyCache[label];
    if (key.isNull())
        key = canonicalContactKey(label).trimmed();
    return key;
}

QString ContactDisplayResolver::resolvedName(const QString& label)
{
    return cachedEntry(label).title;
}

QList<ContactDisplayResolver::DisplayEntry> ContactDisplayResolver::uniqueEntries(const QList<QString>& labels)
{
    QList<DisplayEntry> entries;
    QSet<QString> seen;
    for (const QString& label : labels) {
        const DisplayEntry& entry = cachedEntry(label);
        if (entry.key.isEmpty() || seen.contains(entry.key))
            continue;
        seen.insert(entry.key);
        entries.append(entry);
    }
    return entries;
}

// Deduplicates by key, in first-seen position. A later duplicate replaces the kept entry whole
// when only it has an image. When both or neither have one, the smaller avatar handle is kept, so
// the avatar does not depend on label order.
QList<ContactDisplayResolver::ResolvedParticipant>
ContactDisplayResolver::uniqueParticipants(const QList<QString>& participantNames, bool excludingYou)
{
    QList<ResolvedParticipant> participants;
    QHash<QString, qsizetype> positionByKey;
    for (const QString& label : participantNames) {
        if (excludingYou && ContactText::isYou(label))
            continue;
        const DisplayEntry entry = cachedEntry(label);
        const QString key = entry.key.trimmed();
        if (key.isEmpty())
            continue;
        ResolvedParticipant participant{
            key, entry.title, entry.label, label, imageData(label).has_value(), avatarHandle(label)};
        const auto earlier = positionByKey.constFind(key);
        if (earlier == positionByKey.cend()) {
            positionByKey.insert(key, participants.size());
            participants.append(std::move(participant));
            continue;
        }
        ResolvedParticipant& kept = participants[*earlier];
        if (!kept.hasImage && participant.hasImage)
            kept = std::move(participant);
        else if (kept.hasImage == participant.hasImage && participant.avatarHandle < kept.avatarHandle)
            kept.avatarHandle = participant.avatarHandle;
    }
    return participants;
}

QString ContactDisplayResolver::participantSummary(const QList<QString>& participantNames)
{
    QStringList labels;
    for (const ResolvedParticipant& participant : uniqueParticipants(participantNames, false))
        labels.append(participant.label);
    return labels.join(QStringLiteral(", "));
}

QList<QString> ContactDisplayResolver::contactIdentifiers(const QString& label) const
{
    // The contact lookup uses the stored handle as it is; an unknown handle gives an empty list.
    if (const std::optional<QString> identifier = contactIdentifier(storedHandle(label)))
        return {*identifier};
    return {};
}

std::optional<QByteArray> ContactDisplayResolver::imageData(const QString& label) const
{
    const QString handle = storedHandle(label);
    const QHash<QString, QByteArray>& images = m_indexes.imageIndex;
    // Tries the exact stored handle first, then its canonical email or phone key.
    if (const auto exact = images.constFind(handle); exact != images.cend())
        return *exact;
    const std::optional<QString> key =
        handle.contains(QLatin1Char('@')) ? std::optional(ContactText::emailKey(handle)) : canonicalPhoneKey(handle);
    if (!key)
        return std::nullopt;
    if (const auto found = images.constFind(*key); found != images.cend())
        return *found;
    return std::nullopt;
}

// MARK: titles

bool ContactDisplayResolver::shouldReplaceTitle(const QString& title, const QList<QString>& participantNames) const
{
    const std::optional<QString> trimmed = ContactText::nilIfBlank(title);
    if (!trimmed)
        return true;
    if (ContactText::localizedCaseInsensitiveEquals(*trimmed, QStringLiteral("Untitled Thread")))
        return true;
    if (looksLikeHandleList(*trimmed))
        return true;
    const auto normalized = [](const QString& text) {
        QString result = text.toLower();
        result.remove(QLatin1Char(' ')).remove(QLatin1Char('(')).remove(QLatin1Char(')'));
        // Normalization form C, so composed and decomposed accents compare equal.
        return result.normalized(QString::NormalizationForm_C);
    };
    QStringList others;
    for (const QString& label : participantNames) {
        if (!ContactText::isYou(label))
            others.append(label);
    }
    const QString normalizedTitle = normalized(*trimmed);
    return normalizedTitle == normalized(participantNames.join(QStringLiteral(", "))) ||
           normalizedTitle == normalized(others.join(QStringLiteral(", ")));
}

QString ContactDisplayResolver::title(const QString& rawTitle, const QList<QString>& participantNames)
{
    const QString trimmedTitle = rawTitle.trimmed();
    QList<QString> others;
    for (const QString& label : participantNames) {
        if (!ContactText::isYou(label))
            others.append(label);
    }
    const QList<DisplayEntry> participantEntries = uniqueEntries(others);
    const QList<DisplayEntry> titleEntries = uniqueEntries(splitIdentifiers(trimmedTitle));
    const QString participantsTitle = joined(participantEntries, QStringLiteral(", "));

    if (!participantEntries.isEmpty()) {
        const auto keys = [](const QList<DisplayEntry>& entries) {
            QSet<QString> set;
            for (const DisplayEntry& entry : entries)
                set.insert(entry.key);
            return set;
        };
        // Participant names win when the title should be replaced, when its pieces resolve to the
        // same people, or when there is one participant and the title has a parenthesis. So
        // "+15551234567" with that participant known as Ann gives "Ann".
        const bool namesWin = shouldReplaceTitle(trimmedTitle, participantNames) ||
                              keys(titleEntries) == keys(participantEntries) ||
                              (participantEntries.size() == 1 && trimmedTitle.contains(QLatin1Char('(')));
        if (namesWin && !participantsTitle.trimmed().isEmpty())
            return participantsTitle;
    }
    // Otherwise the whole title is resolved as one label, then the participants' names are tried,
    // and finally the trimmed title.
    const QList<DisplayEntry> wholeTitle = uniqueEntries({trimmedTitle});
    if (!wholeTitle.isEmpty() && !wholeTitle.first().title.trimmed().isEmpty())
        return wholeTitle.first().title.trimmed();
    if (const std::optional<QString> names = ContactText::nilIfBlank(participantsTitle))
        return *names;
    return trimmedTitle;
}

// The first handle of a participant other than the user, else the first in the title's pieces,
// else the whole title, each as a canonical identifier key.
QString ContactDisplayResolver::primaryHandle(const QString& rawTitle, const QList<QString>& participantNames) const
{
    const auto firstHandle = [](const QList<QString>& labels) -> std::optional<QString> {
        for (const QString& label : labels) {
            if (ContactText::isYou(label))
                continue;
            if (QString handle = storedHandle(label.trimmed()).trimmed(); !handle.isEmpty())
                return handle;
        }
        return std::nullopt;
    };
    if (const std::optional<QString> handle = firstHandle(participantNames))
        return canonicalIdentifierKey(*handle);
    if (const std::optional<QString> handle = firstHandle(splitIdentifiers(rawTitle)))
        return canonicalIdentifierKey(*handle);
    return canonicalIdentifierKey(rawTitle);
}

// MARK: refresh

QFuture<void> ContactDisplayResolver::refresh(bool enabled, bool requestAccessIfNeeded)
{
    // Each call takes a new generation, so an older refresh still running cannot install its
    // indexes.
    const quint64 generation = ++m_refreshGeneration;
    auto promise = startedPromise();
    QFuture<void> future = promise->future();

    const MessagesContactAccessState state = MessagesContactAccess::currentContactAccessState(enabled);
    if (state == MessagesContactAccessState::notDetermined && requestAccessIfNeeded) {
        QFuture<MessagesContactAccessState> request =
            ContactAccessRequestCoordinator::shared().requestIfNeeded(enabled);
        continueOnMainThread(request, [self = QPointer<ContactDisplayResolver>(this), generation,
                                       promise](const FutureOutcome<MessagesContactAccessState>& answer) {
            // Without an answer the dropped promise cancels the refresh, as the request was.
            if (!answer.value)
                return;
            if (self)
                self->continueRefresh(generation, *answer.value, promise);
            else
                promise->finish();
        });
    } else {
        continueRefresh(generation, state, promise);
    }
    return future;
}

void ContactDisplayResolver::continueRefresh(quint64 generation, MessagesContactAccessState state,
                                             const std::shared_ptr<QPromise<void>>& promise)
{
    // A newer refresh has started, so this one finishes without touching any state.
    if (generation != m_refreshGeneration) {
        promise->finish();
        return;
    }
    if (state != MessagesContactAccessState::authorized) {
        // Without access, the indexes are emptied, the caches cleared and the resolver marked
        // ready, so labels show as plain handles.
        if (!m_indexes.phoneIndex.isEmpty() || !m_indexes.emailIndex.isEmpty())
            m_indexes = ContactIndexBuilder::Indexes();
        clearCaches();
        m_isReady = true;
        emit changed();
        promise->finish();
        return;
    }

    // Marked not ready, and announced, before the load, so users can see names are still coming.
    m_isReady = false;
    emit changed();
    const QString folder = VCardContactStore::defaultFolder();
    // The resolver may be gone by then; the promise still finishes.
    continueOnMainThread(runOnPool([folder] { return loadContactIndexes(folder); }, 1),
                         [self = QPointer<ContactDisplayResolver>(this), generation,
                          promise](FutureOutcome<ContactIndexBuilder::Indexes> indexes) {
                             if (!indexes.value)
                                 return;
                             // A refresh started since then owns the maps and isReady now.
                             if (self && generation == self->m_refreshGeneration)
                                 self->install(std::move(*indexes.value));
                             promise->finish();
                         });
}

// New indexes invalidate every cached entry and key, so both caches are cleared before the change
// is announced.
void ContactDisplayResolver::install(ContactIndexBuilder::Indexes indexes)
{
    m_indexes = std::move(indexes);
    clearCaches();
    m_isReady = true;
    emit changed();
}

void ContactDisplayResolver::clearCaches()
{
    m_entryCache.clear();
    // The same labels come back after a refresh, so the key cache keeps its room for them.
    const qsizetype keys = m_groupingKeyCache.size();
    m_groupingKeyCache.clear();
    m_groupingKeyCache.reserve(keys);
}

// Runs on a pool thread and touches no member. An unreadable folder gives empty indexes.
ContactIndexBuilder::Indexes ContactDisplayResolver::loadContactIndexes(const QString& contactsFolder)
{
    const std::optional<QList<VCardContact>> contacts = VCardContactStore(contactsFolder).enumerateContacts();
    if (!contacts)
        return {};
    return ContactIndexBuilder::indexContacts(*contacts, true);
}
