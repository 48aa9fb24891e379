/*
 * Tests how the Messages contact resolver turns chat handles into contact names and identifiers,
 * and how a resolved handle builds its display label and participant id. The resolver reads
 * contacts only when it is constructed with true and the fixture's consent has been granted. An
 * injected access prompt counts its calls, which shows that resolving never asks the user.
 * resolvedHandle goes through a ResolvedHandleCache in which a handle differing only in case or
 * surrounding whitespace shares one entry.
 */
#include "Contacts/MessagesContactResolver.h"
#include "ContactsTestSupport.h"
#include "Platform/ContactsAuthorization.h"

#include <gtest/gtest.h>

namespace {

// Adds nothing to the base fixture; it only gives these tests their own suite name.
class MessagesContactResolverTest : public ContactsTestSupport::FixtureContactsTest {};

} // namespace

TEST_F(MessagesContactResolverTest, ReadsContactsOnlyWhenWantedAndAuthorizedAndNeverAsks)
{
    // The prompt would grant access if it were ever shown, so a zero count at the end means
    // contactName never asked, even while consent was unset or refused.
    int prompts = 0;
    ContactsAuthorization::setAccessPrompt([&](const QString&, ContactsAuthorization::Answer answer) {
        ++prompts;
        answer(true);
    });
    const QString handle = QStringLiteral("+1 (555) 010-0001");
    // Before any setConsent call, the lookup yields no name.
    EXPECT_EQ(MessagesContactResolver(true).contactName(handle), std::nullopt);
    ContactsTestSupport::setConsent(false);
    EXPECT_EQ(MessagesContactResolver(true).contactName(handle), std::nullopt);
    ContactsTestSupport::setConsent(true);
    // With consent granted, a resolver built with false still reads no contacts.
    EXPECT_EQ(MessagesContactResolver(false).contactName(handle), std::nullopt);

    const MessagesContactResolver resolver(true);
    EXPECT_EQ(resolver.contactName(handle), QString::fromUtf8("Bobby \u00B7 Robert Smith \u00B7 ACME"));
    // A handle with surrounding spaces and upper-case letters still matches the stored address;
    // contactIdentifier yields the contact's identifier, not its name.
    EXPECT_EQ(resolver.contactIdentifier(QStringLiteral(" ERIN@example.org ")), QStringLiteral("erin-lee"));
    // This handle and the two below find no contact name, so the result is nullopt rather than a
    // partial match.
    EXPECT_EQ(resolver.contactName(QStringLiteral("555-010-0004")), std::nullopt);
    EXPECT_EQ(resolver.contactName(QStringLiteral("555-010-0009")), std::nullopt);
    EXPECT_EQ(resolver.contactName(QStringLiteral("RCS")), std::nullopt);
    // Checked last, so it covers every call above, both the refused lookups and the granted ones.
    EXPECT_EQ(prompts, 0);
}

TEST_F(MessagesContactResolverTest, EachHandleIsResolvedOnceUnderItsLowerCasedText)
{
    ContactsTestSupport::setConsent(true);
    const MessagesContactResolver resolver(true);
    ResolvedHandleCache cache;
    // The handle has a leading space, mixed case and a trailing newline; the second call's plain
    // lower-case text must hit the same cache entry.
    const ResolvedMessagesHandle first =
        MessagesContactResolver::resolvedHandle(QStringLiteral(" Erin@Example.ORG\n"), resolver, cache);
    const ResolvedMessagesHandle second =
        MessagesContactResolver::resolvedHandle(QStringLiteral("erin@example.org"), resolver, cache);
    EXPECT_EQ(first, second);
    // The identifier keeps the first spelling with its case, trimmed of the whitespace.
    EXPECT_EQ(first.identifier, QStringLiteral("Erin@Example.ORG"));
    EXPECT_EQ(first.label(), QStringLiteral("Erin Lee (Erin@Example.ORG)"));
    EXPECT_EQ(first.participantID(), QStringLiteral("contact-erin-lee"));
    // One entry for both spellings, so the second call reused the first result.
    EXPECT_EQ(cache.size(), 1);
}

TEST(ResolvedMessagesHandle, LabelsAndParticipantIds)
{
    // Each row gives a handle's identifier, its optional name and contact identifier, and the
    // label and participant id expected from them.
    const struct {
        const char* identifier;
        std::optional<QString> name;
        std::optional<QString> contact;
        const char* label;
        const char* participantID;
    } cases[] = {
        {"+1 (555) 010-0001", QStringLiteral("Bobby"), QStringLiteral("bobby-smith"), "Bobby (+1 (555) 010-0001)",
         "contact-bobby-smith"},
        {"+1 (555) 010-0099", std::nullopt, std::nullopt, "+1 (555) 010-0099", "participant-1-555-010-0099"},
        {"RCS", std::nullopt, QStringLiteral("  "), "RCS", "participant-rcs"},
        {"ann@example.org", QStringLiteral("ANN@EXAMPLE.ORG"), std::nullopt, "ann@example.org",
         "participant-ann-example-org"},
        {"5550100002", QStringLiteral(" \n"), QStringLiteral("ABC:ABPerson"), "5550100002", "contact-abc-abperson"},
        {"(+)", std::nullopt, std::nullopt, "(+)", "participant-thread"},
        {"x", QStringLiteral("Ren\u00E9e & Mom's"), QStringLiteral("Ren\u00E9e & Mom's"), "Ren\u00E9e & Mom's (x)",
         "contact-renee-and-moms"},
    };
    for (const auto& entry : cases) {
        // Names the failing row's identifier in any assertion message.
        SCOPED_TRACE(entry.identifier);
        const ResolvedMessagesHandle handle{QString::fromUtf8(entry.identifier), entry.name, entry.contact};
        EXPECT_EQ(handle.label(), QString::fromUtf8(entry.label));
        EXPECT_EQ(handle.participantID(), QString::fromUtf8(entry.participantID));
    }
}
