/*
 * Turns the process arguments into a CommandLineMode. The argv overload converts each argument
 * from the local 8-bit encoding and stops at argc or at the first null entry, whichever comes
 * first.
 */
#include "App/CommandLineMode.h"

CommandLineMode CommandLineMode::fromArguments(const QList<QString>& arguments)
{
    if (arguments.contains(QStringLiteral("--contacts-status")))
        return {Kind::contactsStatus, false};
    const bool reveal = arguments.contains(QStringLiteral("--audit-suffix10-reveal"));
    if (reveal || arguments.contains(QStringLiteral("--audit-suffix10")))
        return {Kind::suffix10Audit, reveal};
    return {};
}

CommandLineMode CommandLineMode::fromArguments(int argc, const char* const* argv)
{
    QList<QString> arguments;
    for (int index = 0; index < argc && argv[index]; ++index)
        arguments.append(QString::fromLocal8Bit(argv[index]));
    return fromArguments(arguments);
}
