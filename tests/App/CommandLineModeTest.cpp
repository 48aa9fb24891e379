/*
 * Checks how CommandLineMode turns the process arguments into a mode kind and a reveal flag, from
 * a list of strings and from argc and argv.
 */
#include "App/CommandLineMode.h"

#include <gtest/gtest.h>

TEST(CommandLineMode, EachSwitchMatchesOnlyAWholeArgument)
{
    using Kind = CommandLineMode::Kind;
    struct Case {
        QList<QString> arguments;
        CommandLineMode expected;
    };
    const QString program = QStringLiteral("/usr/bin/morrowlark");
    // Matching is exact and case-sensitive on whole arguments, so a value after an equals sign, a
    // longer word, upper case, a leading space or a single dash all leave the normal mode. With
    // both switches, contacts-status wins in either order, and the two audit switches together
    // give the audit with reveal on. The last case shows that the first argument is examined too
    // and is not skipped as the program name.
    const Case cases[] = {
        {{}, {Kind::normal, false}},
        {{program}, {Kind::normal, false}},
        {{program, QStringLiteral("--contacts-status")}, {Kind::contactsStatus, false}},
        {{program, QStringLiteral("--contacts-status"), QStringLiteral("--audit-suffix10")},
         {Kind::contactsStatus, false}},
        {{program, QStringLiteral("--audit-suffix10-reveal"), QStringLiteral("--contacts-status")},
         {Kind::contactsStatus, false}},
        {{program, QStringLiteral("--audit-suffix10")}, {Kind::suffix10Audit, false}},
        {{program, QStringLiteral("--audit-suffix10-reveal")}, {Kind::suffix10Audit, true}},
        {{program, QStringLiteral("--audit-suffix10"), QStringLiteral("--audit-suffix10-reveal")},
         {Kind::suffix10Audit, true}},
        {{program, QStringLiteral("--contacts-status=1")}, {Kind::normal, false}},
        {{program, QStringLiteral("--contacts-statuses")}, {Kind::normal, false}},
        {{program, QStringLiteral("--audit-suffix10=yes")}, {Kind::normal, false}},
        {{program, QStringLiteral("--audit-suffix10-revealed")}, {Kind::normal, false}},
        {{program, QStringLiteral("--CONTACTS-STATUS")}, {Kind::normal, false}},
        {{program, QStringLiteral(" --contacts-status")}, {Kind::normal, false}},
        {{program, QStringLiteral("-contacts-status")}, {Kind::normal, false}},
        {{QStringLiteral("--audit-suffix10")}, {Kind::suffix10Audit, false}},
    };
    for (const Case& testCase : cases) {
        SCOPED_TRACE(testCase.arguments.join(u' ').toStdString());
        EXPECT_EQ(CommandLineMode::fromArguments(testCase.arguments), testCase.expected);
    }
}

TEST(CommandLineMode, TheProcessArgumentsAreReadAsTheyCome)
{
    // The count limits what is read: with 1, only the program name is seen, so the trailing switch
    // is ignored and the mode is not diagnostic.
    const char* const argv[] = {"morrowlark", "--audit-suffix10-reveal", nullptr};
    EXPECT_EQ(CommandLineMode::fromArguments(2, argv), (CommandLineMode{CommandLineMode::Kind::suffix10Audit, true}));
    EXPECT_FALSE(CommandLineMode::fromArguments(1, argv).isDiagnostic());
}
