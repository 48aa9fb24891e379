/*
 * Checks how LocalHostName picks the name shown for this computer: the pretty name trimmed of
 * surrounding spaces when any text remains, else the machine name if it is not blank, else "Mac".
 * A null, empty or all-blank value counts as missing at each step.
 */
#include "Platform/LocalHostName.h"

#include <QSysInfo>
#include <gtest/gtest.h>

TEST(LocalHostNameTest, ChoosesThePrettyNameThenTheMachineNameThenMac)
{
    struct Case {
        std::optional<QString> pretty;
        QString machine;
        QString expected;
    };
    const QList<Case> cases = {
        {QStringLiteral("Ann’s Laptop"), QStringLiteral("ann-laptop"), QStringLiteral("Ann’s Laptop")},
        {QStringLiteral("  Desk  "), QStringLiteral("desk"), QStringLiteral("Desk")},
        {QStringLiteral(" "), QStringLiteral("desk"), QStringLiteral("desk")},
        {std::nullopt, QStringLiteral("desk"), QStringLiteral("desk")},
        {std::nullopt, QString(), QStringLiteral("Mac")},
        {QString(), QStringLiteral(" \n"), QStringLiteral("Mac")},
    };
    for (const Case& test : cases)
        EXPECT_EQ(LocalHostName::choose(test.pretty, test.machine), test.expected) << test.expected.toStdString();
}

TEST(LocalHostNameTest, WithoutHostnamedOnTheBusTheMachineNameIsUsed)
{
    // A connection under a name never opened reaches no hostnamed. The expected value is built
    // through choose(), so the check holds whatever this machine is called.
    const QDBusConnection disconnected = QDBusConnection(QStringLiteral("no-such-connection"));
    EXPECT_EQ(LocalHostName::current(disconnected), LocalHostName::choose(std::nullopt, QSysInfo::machineHostName()));
}
