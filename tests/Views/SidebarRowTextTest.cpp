/*
 * Checks the text helpers behind a sidebar row: the latest-message preview, the avatar people, the
 * search summary, the row date and the one-line display form. The preview cases run each thread
 * through two resolvers. One is built from the vCard fixture contacts with names on; the other is
 * default-constructed and stands for names off. Each table row therefore states both outcomes.
 */
#include "Views/SidebarRowText.h"
#include "Contacts/ContactDisplayResolver.h"
#include "Contacts/ContactIndexBuilder.h"
#include "Platform/VCardContactStore.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

namespace {

// A resolver over the vCard fixtures, as the sidebar's is once contact names are on and read.
std::unique_ptr<ContactDisplayResolver> namesOnResolver()
{
    const auto contacts =
        VCardContactStore(TestSupport::fixturePath(QStringLiteral("contacts"))).enumerateContacts().value();
    ContactIndexBuilder::Indexes indexes = ContactIndexBuilder::indexContacts(contacts, true);
    return std::make_unique<ContactDisplayResolver>(indexes.phoneIndex, indexes.emailIndex,
                                                    indexes.contactIdentifierIndex, indexes.imageIndex, true);
}

// Builds a summary with a fixed id, the given participants, and the latest message's text, sender
// name, direction and attachment flag; every other field keeps its default.
ThreadSummary last(QList<QString> participants, std::optional<QString> text, std::optional<QString> sender,
                   bool outgoing = false, bool attachments = false)
{
    ThreadSummary summary;
    summary.id = QStringLiteral("t");
    summary.participantNames = std::move(participants);
    summary.latestMessageText = std::move(text);
    summary.latestSenderDisplayName = std::move(sender);
    summary.latestMessageIsOutgoing = outgoing;
    summary.hasAttachments = attachments;
    return summary;
}

// Handles in the forms the cases need: phones written with dashes, an address in mixed case, and a
// label carrying an address in parentheses.
const QString you = QStringLiteral("You");
const QString carol = QStringLiteral("555-010-0003");
const QString erinPhone = QStringLiteral("555-010-0005");
const QString erinMail = QStringLiteral("ERIN@Example.org");
const QString cher = QStringLiteral("Cher (cher@example.com)");

} // namespace

TEST(SidebarRowText, PreviewWithNamesOnAndOff)
{
    const auto on = namesOnResolver();
    ContactDisplayResolver off;
    // Each case gives the expected preview with names on and with names off, plus what is printed
    // when a check fails.
    const struct {
        const char* what;
        ThreadSummary thread;
        QString namesOn;
        QString namesOff;
    } cases[] = {
        {"blank text with attachments", last({you, carol}, QStringLiteral(" \n "), carol, false, true),
         QStringLiteral("Attachment"), QStringLiteral("Attachment")},
        {"blank text without attachments", last({you, carol}, std::nullopt, carol),
         QStringLiteral("No preview available"), QStringLiteral("No preview available")},
        {"outgoing in a group", last({you, carol, cher}, QStringLiteral("  Hi  "), you, true),
         QStringLiteral("You: Hi"), QStringLiteral("You: Hi")},
        {"outgoing without text", last({you, carol}, QString(), you, true, true), QStringLiteral("You: Attachment"),
         QStringLiteral("You: Attachment")},
        {"incoming one-to-one", last({you, carol}, QStringLiteral("Hi"), carol), QStringLiteral("Hi"),
         QStringLiteral("Hi")},
        {"group, two-word contact name",
         last({you, carol, cher}, QStringLiteral("Hi"), QStringLiteral(" 555-010-0003 ")), QStringLiteral("carol: Hi"),
         QStringLiteral("(555): Hi")},
        {"group, one-word name in the label", last({you, carol, cher}, QStringLiteral("Hi"), cher),
         QStringLiteral("Cher: Hi"), QStringLiteral("Cher: Hi")},
        {"group, blank sender", last({you, carol, cher}, QStringLiteral("Hi"), QStringLiteral("  ")),
         QStringLiteral("Hi"), QStringLiteral("Hi")},
        // Two handles of one contact are one person only while names are on.
        {"one contact, two handles", last({you, erinPhone, erinMail}, QStringLiteral("Hi"), erinMail),
         QStringLiteral("Hi"), QStringLiteral("ERIN@Example.org: Hi")},
    };
    // Both resolvers see the same summary, so any difference between the two columns comes only
    // from contact names. With names on, a sender padded with spaces still shows as the first word
    // of carol's contact name. A sender of only spaces gives the bare text, as a one-to-one thread
    // does. Erin's phone and address count as one person only with names on, so that thread reads
    // as one-to-one without a prefix.
    for (const auto& c : cases) {
        EXPECT_EQ(SidebarRowText::previewText(c.thread, *on), c.namesOn) << c.what;
        EXPECT_EQ(SidebarRowText::previewText(c.thread, off), c.namesOff) << c.what;
    }
}

TEST(SidebarRowText, AvatarPeopleLeaveTheUserOut)
{
    const auto on = namesOnResolver();
    // The user is left out, and Erin's phone and address merge into one person named from the
    // contact and keyed by the phone's digits; Erin is expected before carol.
    const auto people = SidebarRowText::avatarParticipants(*on, {you, erinPhone, erinMail, carol});
    ASSERT_EQ(people.size(), 2);
    EXPECT_EQ(people[0], (AvatarPainter::Participant{QStringLiteral("Erin Lee"), QStringLiteral("5550100005")}));
    EXPECT_EQ(people[1], (AvatarPainter::Participant{QStringLiteral("carol jones"), QStringLiteral("5550100003")}));
    // A list holding only the user gives no avatar people at all.
    EXPECT_TRUE(SidebarRowText::avatarParticipants(*on, {you}).isEmpty());
}

TEST(SidebarRowText, SearchSummaryCountsEachNounApart)
{
    // A fixed US English locale makes the grouping commas in 1,234 and 1,001 the same on any
    // machine.
    const QLocale english(QLocale::English, QLocale::UnitedStates);
    const struct {
        qsizetype results;
        qsizetype conversations;
        QString expected;
    } cases[] = {
        {0, 0, QStringLiteral("No matches")},
        {1, 1, QStringLiteral("1 result across 1 conversation")},
        {2, 1, QStringLiteral("2 results across 1 conversation")},
        {40, 3, QStringLiteral("40 results across 3 conversations")},
        {1234, 1001, QStringLiteral("1,234 results across 1,001 conversations")},
    };
    // Each noun takes its own singular or plural, so 2 results still read across 1 conversation;
    // zero of both reads No matches.
    for (const auto& c : cases)
        EXPECT_EQ(SidebarRowText::searchSummaryText(c.results, c.conversations, english), c.expected);
}

TEST(SidebarRowText, RowDateFallsBackToTheActivityDate)
{
    // The times make importedAt the newest and startDate the oldest. The expected picks therefore
    // show that the date goes by which fields are set: latest message first, then start, then
    // import, not the newest value.
    ThreadSummary thread;
    thread.importedAt = QDateTime::fromSecsSinceEpoch(30, Qt::UTC);
    EXPECT_EQ(SidebarRowText::rowDate(thread), thread.importedAt);
    thread.startDate = QDateTime::fromSecsSinceEpoch(10, Qt::UTC);
    EXPECT_EQ(SidebarRowText::rowDate(thread), *thread.startDate);
    thread.latestMessageTimestamp = QDateTime::fromSecsSinceEpoch(20, Qt::UTC);
    EXPECT_EQ(SidebarRowText::rowDate(thread), *thread.latestMessageTimestamp);
}

TEST(SidebarRowText, DisplayLinesAreFlatAndCutAtWholeCodePoints)
{
    // Each line break becomes one space, so a carriage return and line feed become two.
    EXPECT_EQ(SidebarRowText::displayLine(QStringLiteral("a\nb\r\nc")), QStringLiteral("a b  c"));
    // A code point above the 16-bit range, two QString units long.
    const QString emoji = QStringLiteral("\U0001F600");
    // With a limit of 4, the three x and the first emoji are kept whole, five units in all, and
    // the second emoji is dropped rather than split.
    const QString cut = SidebarRowText::displayLine(QString(3, QLatin1Char('x')) + emoji + emoji, 4);
    EXPECT_EQ(cut, QStringLiteral("xxx") + emoji);
    // Without a limit the default displayLimit applies, so 600 characters come back exactly that
    // long.
    EXPECT_EQ(SidebarRowText::displayLine(QString(600, QLatin1Char('y'))).size(), SidebarRowText::displayLimit);
}
