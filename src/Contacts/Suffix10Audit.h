#pragma once

#include <QList>
#include <QString>
#include <functional>

// Measures which stored phone handles resolve to another contact, or to none, under the canonical phone key
// than under the earlier matching that also tried the last ten digits.
namespace Suffix10Audit {

struct ContactFixture {
    QString identifier;
    QList<QString> phoneNumbers;

    friend bool operator==(const ContactFixture&, const ContactFixture&) = default;
};

struct Result {
    qint64 handlesAudited = 0;
    qint64 suffixDependentHandles = 0;
    qint64 threadsAudited = 0;
    qint64 suffixDependentThreads = 0;
    QList<qsizetype> affectedThreadIndexes;

    friend bool operator==(const Result&, const Result&) = default;
};

// One listed conversation as the library stores it: its title and its participant labels.
struct StoredThread {
    QString title;
    QList<QString> participantNames;

    friend bool operator==(const StoredThread&, const StoredThread&) = default;
};

// One stored conversation: its title and the phone handles of its participants.
struct ThreadPhoneHandles {
    QString title;
    QList<QString> handles;

    friend bool operator==(const ThreadPhoneHandles&, const ThreadPhoneHandles&) = default;
};

QList<QString> legacyPhoneLookupKeys(const QString& phone);

Result run(const QList<QList<QString>>& threads, const QList<ContactFixture>& contacts);

// The contacts with phone numbers, read from the contacts folder; an unreadable folder gives none.
QList<ContactFixture> loadContactPhoneFixtures();

// Each listed conversation with the stored handles of its participants that are neither e-mail nor "you".
QList<ThreadPhoneHandles> storedPhoneHandlesPerThread(const QList<StoredThread>& threads);

// The printed lines of an audit of these conversations against these contacts, access granted.
QList<QString> reportLines(const QList<ThreadPhoneHandles>& threads, const QList<ContactFixture>& contacts,
                           bool reveal);

// The one line printed when access is not authorized, with the raw authorization status.
QString notAuthorizedLine(int authorizationStatus);

// The whole audit: asks for access, then reads contacts and calls loadStoredThreads for the library list in its
// order (empty when the library cannot be opened or listed). It blocks until the prompt on the main thread is
// answered, so it must not be called from the main thread; there it asks nothing and uses the current state.
QList<QString> runReport(bool reveal, const std::function<QList<StoredThread>()>& loadStoredThreads);

} // namespace Suffix10Audit
