#include "Contacts/Suffix10Audit.h"

#include "Contacts/ContactDisplayResolver.h"
#include "Contacts/ContactText.h"
#include "Contacts/MessagesContactAccess.h"
#include "Platform/ContactsAuthorization.h"
#include "Platform/VCardContactStore.h"

#include <QCoreApplication>
#include <QHash>
#include <QStringList>
#include <QThread>

namespace {

std::optional<QString> firstMatch(const QHash<QString, QString>& map, const QList<QString>& keys)
{
    for (const QString& key : keys) {
        if (const auto found = map.constFind(key); found != map.cend())
            return *found;
    }
    return std::nullopt;
}

} // namespace

QList<QString> Suffix10Audit::legacyPhoneLookupKeys(const QString& phone)
{
    const QList<QString> digits = ContactText::numberCharacters(phone);
    QList<QString> keys;
    const auto add = [&keys](const QString& key) {
        if (!key.isEmpty() && !keys.contains(key))
            keys.append(key);
    };
    const auto join = [&digits](qsizetype from) { return digits.sliced(from).join(QString()); };
    if (digits.isEmpty())
        return keys;
    add(join(0));
    if (digits.size() == 11 && digits[0] == QLatin1String("1"))
        add(join(1));
    if (digits.size() > 10)
        add(join(digits.size() - 10));
    if (digits.size() > 3 && digits[0] == QLatin1String("0") && digits[1] == QLatin1String("0") &&
        digits[2] == QLatin1String("1"))
        add(join(2));
    return keys;
}

Suffix10Audit::Result Suffix10Audit::run(const QList<QList<QString>>& threads, const QList<ContactFixture>& contacts)
{
    QHash<QString, QString> legacy;
    QHash<QString, QString> strict;
    for (const ContactFixture& contact : contacts) {
        for (const QString& number : contact.phoneNumbers) {
            for (const QString& key : legacyPhoneLookupKeys(number)) {
                if (!legacy.contains(key))
                    legacy.insert(key, contact.identifier);
            }
            const std::optional<QString> key = ContactDisplayResolver::canonicalPhoneKey(number);
            if (key && !strict.contains(*key))
                strict.insert(*key, contact.identifier);
        }
    }

    Result result;
    result.threadsAudited = threads.size();
    for (qsizetype position = 0; position < threads.size(); ++position) {
        bool flagged = false;
        for (const QString& handle : threads[position]) {
            const std::optional<QString> legacyContact = firstMatch(legacy, legacyPhoneLookupKeys(handle));
            const std::optional<QString> key = ContactDisplayResolver::canonicalPhoneKey(handle);
            const std::optional<QString> strictContact = key ? firstMatch(strict, {*key}) : std::nullopt;
            ++result.handlesAudited;
            if (legacyContact != strictContact) {
                ++result.suffixDependentHandles;
                flagged = true;
            }
        }
        if (flagged) {
            ++result.suffixDependentThreads;
            result.affectedThreadIndexes.append(position);
        }
    }
    return result;
}

QList<Suffix10Audit::ContactFixture> Suffix10Audit::loadContactPhoneFixtures()
{
    QList<ContactFixture> fixtures;
    const std::optional<QList<VCardContact>> contacts = VCardContactStore().enumerateContacts();
    for (const VCardContact& contact : contacts.value_or(QList<VCardContact>())) {
        if (!contact.phoneNumbers.isEmpty())
            fixtures.append({contact.identifier, contact.phoneNumbers});
    }
    return fixtures;
}

QList<Suffix10Audit::ThreadPhoneHandles>
Suffix10Audit::storedPhoneHandlesPerThread(const QList<StoredThread>& storedThreads)
{
    QList<ThreadPhoneHandles> threads;
    for (const StoredThread& stored : storedThreads) {
        ThreadPhoneHandles thread{stored.title, {}};
        for (const QString& name : stored.participantNames) {
            const QString handle = ContactDisplayResolver::storedHandle(name);
            if (!handle.isEmpty() && !handle.contains(QLatin1Char('@')) && handle.toLower() != QLatin1String("you"))
                thread.handles.append(handle);
        }
        threads.append(thread);
    }
    return threads;
}

QList<QString> Suffix10Audit::reportLines(const QList<ThreadPhoneHandles>& threads,
                                          const QList<ContactFixture>& contacts, bool reveal)
{
    QList<QList<QString>> handles;
    for (const ThreadPhoneHandles& thread : threads)
        handles.append(thread.handles);
    const Result result = run(handles, contacts);

    const QString prefix = QStringLiteral("suffix10-audit: ");
    QList<QString> lines{
        prefix + QStringLiteral("threads audited: ") + QString::number(result.threadsAudited),
        prefix + QStringLiteral("phone handles audited: ") + QString::number(result.handlesAudited),
        prefix + QStringLiteral("handles whose resolution depended on the removed suffix-10 fallback: ") +
            QString::number(result.suffixDependentHandles),
        prefix + QStringLiteral("threads affected: ") + QString::number(result.suffixDependentThreads),
    };
    if (!reveal)
        return lines;
    for (const qsizetype position : result.affectedThreadIndexes)
        lines.append(prefix + QStringLiteral("affected thread: ") + threads[position].title);
    if (result.affectedThreadIndexes.isEmpty())
        lines.append(prefix + QStringLiteral("no affected threads to reveal."));
    return lines;
}

QString Suffix10Audit::notAuthorizedLine(int authorizationStatus)
{
    return QStringLiteral("suffix10-audit: Contacts access not authorized (CNAuthorizationStatus raw=") +
           QString::number(authorizationStatus) +
           QStringLiteral(") \u2014 nothing to audit (legacy and strict both resolve no contacts without access).");
}

QList<QString> Suffix10Audit::runReport(bool reveal, const std::function<QList<StoredThread>()>& loadStoredThreads)
{
    // The prompt runs on the main thread, so waiting for it there would never end.
    const QCoreApplication* const app = QCoreApplication::instance();
    const bool onMainThread = app && QThread::currentThread() == app->thread();
    const MessagesContactAccessState state = onMainThread
                                                 ? MessagesContactAccess::currentContactAccessState(true)
                                                 : MessagesContactAccess::requestContactAccessIfNeeded(true).result();
    if (state != MessagesContactAccessState::authorized)
        return {notAuthorizedLine(static_cast<int>(ContactsAuthorization::authorizationStatus()))};
    const QList<ContactFixture> contacts = loadContactPhoneFixtures();
    const QList<ThreadPhoneHandles> threads = storedPhoneHandlesPerThread(loadStoredThreads());
    return reportLines(threads, contacts, reveal);
}
