#include "Models/Enumerations.h"

#include <gtest/gtest.h>

TEST(Enumerations, StrictReadersMatchRawTextsExactly)
{
    EXPECT_EQ(serviceKindFromRaw(QStringLiteral("SMS")), ServiceKind::sms);
    EXPECT_EQ(serviceKindFromRaw(QStringLiteral("sms")), std::nullopt);
    EXPECT_EQ(importSourceKindFromRaw(QStringLiteral("jsonarchive")), std::nullopt);
    EXPECT_EQ(importSourceKindFromRaw(QStringLiteral("messagesMacBeta")), ImportSourceKind::messagesMacBeta);
    for (AttachmentKind kind : allAttachmentKinds())
        EXPECT_EQ(attachmentKindFromRaw(rawValue(kind)), kind);
    for (LibraryThreadSortOption option : allLibrarySortOptions())
        EXPECT_EQ(librarySortOptionFromRaw(rawValue(option)), option);
}

TEST(Enumerations, LenientServiceReader)
{
    const struct {
        const char* text;
        ServiceKind expected;
    } cases[] = {
        {" I-Message\n", ServiceKind::iMessage}, {"iMessage", ServiceKind::iMessage}, {"SMS", ServiceKind::sms},
        {"MMS", ServiceKind::unknown},           {"", ServiceKind::unknown},
    };
    for (const auto& entry : cases)
        EXPECT_EQ(serviceKindFromRawArchiveValue(QString::fromUtf8(entry.text)), entry.expected) << entry.text;
}
