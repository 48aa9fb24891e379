#pragma once

#include "App/CommandLineMode.h"

#include <QList>
#include <QString>
#include <QTextStream>

// The diagnostics the process runs instead of the application; each prints its lines and ends with status 0.
// They need an application object for the settings, but no display.
class CommandLineDiagnostics {
public:
    // Prints the lines of the mode's diagnostic to `output` and returns the exit status. Runs on the main
    // thread; a normal mode prints nothing.
    static int run(const CommandLineMode& mode, QTextStream& output);

    // "--contacts-status": the consent state and the number of cards in the contacts folder.
    static QList<QString> contactsStatusLines();

    // "--audit-suffix10": the audit over the library in `libraryDirectory` (empty: the default folder). On the
    // main thread the audit asks nothing; a library that cannot be opened or listed counts as empty. While another
    // process holds the library, the audit reads it without changing any of its files.
    static QList<QString> suffix10AuditLines(bool reveal, const QString& libraryDirectory = QString());
};
