/*
 * Checks that authentication results are equal only when both kind and message match. It also
 * checks that unavailable and failed carry fixed default texts, while authenticated and cancelled
 * carry none.
 */
#include "App/LocalDeviceAuthenticationResult.h"

#include <gtest/gtest.h>

using Result = LocalDeviceAuthenticationResult;

TEST(LocalDeviceAuthenticationResult, CasesCompareByKindAndMessage)
{
    const QString text = QStringLiteral("text");
    EXPECT_EQ(Result::failed(text), Result::failed(text));
    EXPECT_NE(Result::failed(text), Result::unavailable(text));
    EXPECT_NE(Result::failed(text), Result::failed(QStringLiteral("other")));
    EXPECT_EQ(Result::authenticated(), Result::authenticated());
    EXPECT_NE(Result::authenticated(), Result::cancelled());
}

TEST(LocalDeviceAuthenticationResult, TheTwoMessageCasesCarryTheirFixedTexts)
{
    // Called with no argument, these two cases supply their fixed message.
    EXPECT_EQ(Result::unavailable().message,
              QStringLiteral("Turn on a Mac password or Touch ID to protect your Morrowlark library."));
    EXPECT_EQ(Result::failed().message,
              QStringLiteral("Morrowlark couldn’t confirm your Mac password. Try again to open your library."));
    EXPECT_TRUE(Result::authenticated().message.isEmpty());
    EXPECT_TRUE(Result::cancelled().message.isEmpty());
}
