/*
 * Produces the text of the command-line diagnostics. run picks the lines for the mode, writes them
 * one per line, flushes and returns 0 in every case. The contacts status gives the consent value,
 * whether it allows reading, and either how many cards the contacts folder yields or that the
 * folder cannot be read. The suffix-10 audit gives Suffix10Audit a loader that lists each stored
 * conversation's title and participant names.
 */
#include "App/CommandLineDiagnostics.h"

#include "Contacts/Suffix10Audit.h"
#include "Database/ArchiveStore.h"
#include "Platform/ContactsAuthorization.h"
#include "Platform/LibraryLock.h"
#include "Platform/VCardContactStore.h"

int CommandLineDiagnostics::run(const CommandLineMode& mode, QTextStream& output)
{
    QList<QString> lines;
    switch (mode.kind) {
    case CommandLineMode::Kind::normal:
        break;
    case CommandLineMode::Kind::contactsStatus:
        lines = contactsStatusLines();
        break;
    case CommandLineMode::Kind::suffix10Audit:
        lines = suffix10AuditLines(mode.reveal);
        break;
    }
    for (const QString& line : lines)
        output << line << '\n';
    output.flush();
    // The exit status is 0 even when a fetch or the library read fails; failures appear only in
    // the printed lines.
    return 0;
}

QList<QString> CommandLineDiagnostics::contactsStatusLines()
{
    const int status = static_cast<int>(ContactsAuthorization::authorizationStatus());
    // Full and limited consent both count as allowing reads.
    const bool readAllowed = status == static_cast<int>(ContactsAuthorization::Status::authorized) ||
                             status == static_cast<int>(ContactsAuthorization::Status::limited);
    QList<QString> lines{
        QStringLiteral("contacts-status: authorizationStatus.rawValue = ") + QString::number(status),
        QStringLiteral("contacts-status: contactsReadAllowed = ") +
            (readAllowed ? QStringLiteral("true") : QStringLiteral("false")),
    };
    const VCardContactStore store;
    const std::optional<QList<VCardContact>> contacts = store.enumerateContacts();
    if (contacts)
        lines.append(QStringLiteral("contacts-status: fetchable contacts = ") + QString::number(contacts->size()));
    else
        lines.append(QStringLiteral("contacts-status: fetch failed: The contacts folder ") + store.folder() +
                     QStringLiteral(" cannot be read."));
    return lines;
}

QList<QString> CommandLineDiagnostics::suffix10AuditLines(bool reveal, const QString& libraryDirectory)
{
    return Suffix10Audit::runReport(reveal, [&libraryDirectory] {
        QList<Suffix10Audit::StoredThread> threads;
        try {
            const QString folder =
                libraryDirectory.isEmpty() ? ArchiveStoreCore::defaultLibraryDirectory() : libraryDirectory;
            // Beside a window on the library the audit only reads it; alone, it opens it as the application does.
            LibraryLock lock;
            // The store gets owner access only when this process takes the lock; otherwise another
            // process holds it and the store opens read-only. The lock stays held until the loader
            // returns.
            const LibraryAccess access =
                lock.tryTake(folder) == LibraryLock::Result::taken ? LibraryAccess::owner : LibraryAccess::readOnly;
            ArchiveStore store(folder, access);
            for (const ThreadSummary& summary : store.loadThreadSummaries(LibraryFilters()).result())
                threads.append({summary.title, summary.participantNames});
        } catch (...) {
            // The audit counts an unreadable library as an empty one and says nothing of it.
            threads.clear();
        }
        // On any exception the list is emptied, so partial results never reach the report.
        return threads;
    });
}
