#pragma once

#include <QList>
#include <QString>

// What the process was started to do, read from its arguments before any application object exists.
struct CommandLineMode {
    enum class Kind { normal, contactsStatus, suffix10Audit };

    Kind kind = Kind::normal;
    // The audit also names the affected conversations.
    bool reveal = false;

    // Each switch matches one whole argument exactly, the program path included; "--contacts-status" wins
    // over the audit switches, and either audit switch with "--audit-suffix10-reveal" reveals.
    static CommandLineMode fromArguments(const QList<QString>& arguments);
    static CommandLineMode fromArguments(int argc, const char* const* argv);

    bool isDiagnostic() const { return kind != Kind::normal; }

    friend bool operator==(const CommandLineMode&, const CommandLineMode&) = default;
};
