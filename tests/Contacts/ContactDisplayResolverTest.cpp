/*
 * Checks ContactDisplayResolver against a shared fixture of contact indexes: display names,
 * canonical and grouping keys, participant lists and summaries, avatar handles, photo lookups,
 * thread titles and primary handles. Most tests get a fresh resolver from the fixture indexes in
 * SetUp. One test builds a small index by hand to control which handle carries a photo. The tests
 * are table driven: each row pairs an input label with the exact strings expected back, and
 * SCOPED_TRACE or a streamed message names the failing row.
 */
#include "Contacts/ContactDisplayResolver.h"
#include "ContactsTestSupport.h"

#include <QImage>
#include <QStringList>

#include <algorithm>

#include <gtest/gtest.h>

namespace {

QString text(const char* utf8)
{
    return QString::fromUtf8(utf8);
}

QList<QString> texts(std::initializer_list<const char*> items)
{
    QList<QString> list;
    for (const char* item : items)
        list.append(text(item));
    return list;
}

class ContactDisplayResolverTest : public ::testing::Test {
protected:
    // A new resolver per test, so nothing one test does to its maps reaches the next.
    void SetUp() override
    {
        const ContactIndexBuilder::Indexes indexes = ContactsTestSupport::fixtureIndexes();
        m_resolver = std::make_unique<ContactDisplayResolver>(indexes.phoneIndex, indexes.emailIndex,
                                                              indexes.contactIdentifierIndex, indexes.imageIndex, true);
    }

    ContactDisplayResolver& resolver() { return *m_resolver; }

private:
    // Held by pointer because the resolver is only built in SetUp, once the fixture indexes exist.
    std::unique_ptr<ContactDisplayResolver> m_resolver;
};

// The fixture's display name for the bobby-smith contact. Participant lines append " · " and the
// prettified handle to it.
const char* const bobby = "Bobby \u00B7 Robert Smith \u00B7 ACME";

} // namespace

TEST_F(ContactDisplayResolverTest, NamesLabelsAndGroupingKeys)
{
    // Blank labels give empty title and key and no participant. "you" in any case or spacing is
    // the user with key "you". Every spelling of a contact's number or email folds to one
    // "contact:" key. A number held by two contacts, or by a nameless contact, falls back to a
    // "handle:" key of its digits. Other text is trimmed and lowercased into the key. Example:
    // "Robbie (555-010-0001)" keeps "Robbie" as its title but shows the number prettified, "(555)
    // 010-0001", under Bobby's key.
    const struct {
        const char* label;
        const char* title;
        const char* line;
        const char* key;
    } cases[] = {
        {"", "", "", ""},
        {"  ", "  ", "  ", ""},
        {" yOU ", "You", "You", "you"},
        {"+1 (555) 010-0001", bobby, "Bobby \u00B7 Robert Smith \u00B7 ACME \u00B7 +1 (555) 010-0001",
         "contact:bobby-smith"},
        {"Bob.Smith@EXAMPLE.com", bobby, "Bobby \u00B7 Robert Smith \u00B7 ACME \u00B7 Bob.Smith@EXAMPLE.com",
         "contact:bobby-smith"},
        {"Robbie (555-010-0001)", "Robbie", "Robbie \u00B7 (555) 010-0001", "contact:bobby-smith"},
        {"555.010.0002", "Harbor Dental", "Harbor Dental \u00B7 (555) 010-0002", "contact:harbor-dental"},
        {"555-010-0003", "carol jones", "carol jones \u00B7 (555) 010-0003", "contact:carol-jones"},
        {"555 010 0004", "(555) 010-0004", "(555) 010-0004", "handle:5550100004"}, // shared by two contacts
        {"555-010-0009", "(555) 010-0009", "(555) 010-0009", "handle:5550100009"}, // a contact without a name
        {"+44 7700 900123", "Fiona Hart", "Fiona Hart \u00B7 +44 7700 900123", "contact:fiona-hart"},
        {"07700 900123", "07700 900123", "07700 900123", "handle:07700900123"},
        {"+1 555 010 0007", "Gus Tran", "Gus Tran \u00B7 +1 (555) 010-0007", "contact:gus-tran"},
        {"\u0660\u0665\u0665\u0665\u0660\u0661\u0660\u0660\u0660\u0668", "Hana Saleh",
         "Hana Saleh \u00B7 \u0660\u0665\u0665\u0665\u0660\u0661\u0660\u0660\u0660\u0668", "contact:hana-saleh"},
        {"0555 010 0008", "0555 010 0008", "0555 010 0008", "handle:05550100008"},
        {"Bobby-At-Home", "Bobby-At-Home", "Bobby-At-Home", "handle:bobby-at-home"},
        {"\u00C9COLE Str\u00DFE", "\u00C9COLE Str\u00DFE", "\u00C9COLE Str\u00DFE", "handle:\u00E9cole str\u00DFe"},
        {" Stranger@Example.ORG ", "Stranger@Example.ORG", "Stranger@Example.ORG", "handle:stranger@example.org"},
        {"Mom (cell)", "Mom (cell)", "Mom (cell)", "handle:mom (cell)"},
        {"Ann (Bea (555-010-0005))", "Ann", "Ann \u00B7 (555) 010-0005", "contact:erin-lee"},
        {"Me (You)", "Me", "Me \u00B7 You", "you"},
        {"555-010-0013", "Ren\u00E9e Dupont", "Ren\u00E9e Dupont \u00B7 (555) 010-0013",
         "contact:work/colleagues.vcf#2"},
    };
    // Each row must agree across resolvedName, canonicalContactKey and groupingKey, and then as a
    // one-label participant list.
    for (const auto& entry : cases) {
        SCOPED_TRACE(entry.label);
        const QString label = text(entry.label);
        EXPECT_EQ(resolver().resolvedName(label), text(entry.title));
        EXPECT_EQ(resolver().canonicalContactKey(label), text(entry.key));
        EXPECT_EQ(resolver().groupingKey(label), text(entry.key));
        const auto participants = resolver().uniqueParticipants({label}, false);
        // An empty expected key marks a blank label, which yields no participant, so the size
        // check is skipped.
        if (*entry.key == '\0') {
            EXPECT_TRUE(participants.isEmpty());
            continue;
        }
        ASSERT_EQ(participants.size(), 1);
        EXPECT_EQ(participants.first().label, text(entry.line));
        // The participant keeps the label exactly as given, spaces included, not its trimmed or
        // prettified form.
        EXPECT_EQ(participants.first().handle, label);
    }
}

// Seven labels collapse to four people in first-seen order. "You" and " you " share a key, Bobby's
// number and email share one, and "Unknown (555-010-0099)" shares a handle key with "(555)
// 010-0099".
TEST_F(ContactDisplayResolverTest, ParticipantsAreDistinctPeopleInFirstSeenOrder)
{
    const QList<QString> labels = texts({"You", "+1 555 010 0001", "bob.smith@example.com", "555-010-0011",
                                         "Unknown (555-010-0099)", "(555) 010-0099", " you "});
    const auto everyone = resolver().uniqueParticipants(labels, false);
    QList<QString> keys;
    for (const auto& participant : everyone)
        keys.append(participant.canonicalKey);
    EXPECT_EQ(keys, texts({"you", "contact:bobby-smith", "contact:jonathan-whitfield", "handle:5550100099"}));
    EXPECT_TRUE(everyone[2].hasImage);
    // With true as the second argument, the same labels yield three people instead of four.
    EXPECT_EQ(resolver().uniqueParticipants(labels, true).size(), 3);
    // Each person's line comes from the first label seen for them, which is why the number, not
    // the email, appears after Bobby's name.
    EXPECT_EQ(resolver().participantSummary(labels),
              text("You, Bobby \u00B7 Robert Smith \u00B7 ACME \u00B7 +1 (555) 010-0001, Jonathan Alexander Whitfield "
                   "\u00B7 (555) 010-0011, Unknown \u00B7 (555) 010-0099"));
    // The handle inside the parentheses is matched case-insensitively. The shared number maps to
    // no identifier at all.
    EXPECT_EQ(resolver().contactIdentifiers(text("Bob (BOB.SMITH@example.com)")), texts({"bobby-smith"}));
    EXPECT_TRUE(resolver().contactIdentifiers(text("555 010 0004")).isEmpty());
}

// Imports from different folders, or with names on and off, store one person under differently written labels in
// any order; the avatar must key its colour the same way for all of them.
TEST_F(ContactDisplayResolverTest, APersonsAvatarHandleIsTheSameInEveryOrderOfTheirLabels)
{
    const struct {
        QList<QString> labels;
        const char* avatarHandle;
    } cases[] = {
        {texts({"+1 (555) 010-0099", "5550100099", "Unknown (555.010.0099)"}), "5550100099"},
        {texts({"555-010-0005", "ERIN@Example.org", "Erin (555 010 0005)"}), "5550100005"},
        {texts({"Carol (+1 555 010 0003)", "555-010-0003"}), "5550100003"},
        {texts({" Stranger@Example.ORG ", "stranger@example.org"}), "stranger@example.org"},
    };
    // Sorting first lets next_permutation visit every ordering exactly once, so three labels run
    // six times. The avatar handle must not depend on which spelling came first.
    for (const auto& entry : cases) {
        QList<QString> labels = entry.labels;
        std::sort(labels.begin(), labels.end());
        do {
            SCOPED_TRACE(QStringList(labels).join(QStringLiteral(" | ")).toStdString());
            const auto people = resolver().uniqueParticipants(labels, true);
            ASSERT_EQ(people.size(), 1);
            EXPECT_EQ(people.first().avatarHandle, text(entry.avatarHandle));
        } while (std::next_permutation(labels.begin(), labels.end()));
    }
}

TEST(ContactDisplayResolver, ALaterLabelWithAPhotoTakesTheEarlierOnesPlace)
{
    const QString phoneKey = QStringLiteral("5550100020");
    const QString email = QStringLiteral("kim@example.org");
    // Kim's number key and email both point to contact "kim". The image index holds one photo
    // under the email and another under the literal "+15550100020".
    ContactDisplayResolver resolver({{phoneKey, QStringLiteral("Kim")}}, {{email, QStringLiteral("Kim")}},
                                    {{phoneKey, QStringLiteral("kim")}, {email, QStringLiteral("kim")}},
                                    {{email, QByteArray("png")}, {QStringLiteral("+15550100020"), QByteArray("exact")}},
                                    true);
    const QString phone = QStringLiteral("555-010-0020");
    // With the number first, the later email label replaces it as the participant's handle.
    // Started the other way round, the email is kept.
    const auto swapped = resolver.uniqueParticipants({phone, QStringLiteral("Kim@Example.org")}, false);
    ASSERT_EQ(swapped.size(), 1);
    EXPECT_EQ(swapped.first().handle, QStringLiteral("Kim@Example.org"));
    const auto kept = resolver.uniqueParticipants({QStringLiteral("Kim@Example.org"), phone}, false);
    ASSERT_EQ(kept.size(), 1);
    EXPECT_EQ(kept.first().handle, QStringLiteral("Kim@Example.org"));
    // The photo's handle keys the avatar, although the number's comes first in code points.
    EXPECT_EQ(swapped.first().avatarHandle, email);
    EXPECT_EQ(kept.first().avatarHandle, email);

    // Photo lookup reads the handle inside the parentheses and matches "+15550100020" as written.
    // "555-010-0020" finds nothing, so digits are not folded to the phone key here, while the
    // email matches after trimming and lowercasing.
    EXPECT_EQ(resolver.imageData(QStringLiteral("K (+15550100020)")), QByteArray("exact"));
    EXPECT_EQ(resolver.imageData(QStringLiteral(" KIM@example.org")), QByteArray("png"));
    EXPECT_EQ(resolver.imageData(phone), std::nullopt);
}

TEST_F(ContactDisplayResolverTest, PhotosComeFromTheIndex)
{
    // The fixture photos decode to 2×2 images. value_or turns a missing photo into an empty array,
    // which fails the size check instead of throwing.
    EXPECT_EQ(QImage::fromData(resolver().imageData(text("+1-555-010-0010")).value_or(QByteArray())).size(),
              QSize(2, 2));
    EXPECT_EQ(QImage::fromData(resolver().imageData(text("Iris (IRIS@example.net)")).value_or(QByteArray())).size(),
              QSize(2, 2));
    EXPECT_EQ(resolver().imageData(text("+1 (555) 010-0001")), std::nullopt);
}

TEST_F(ContactDisplayResolverTest, Titles)
{
    // A handle used as a title is replaced by that contact's name, while a real name such as "Book
    // Club" stays. "untitled THREAD" with other participants, or a blank title, becomes the joined
    // names of everyone but the user. "Untitled Thread" with only the user stays as written. A
    // comma list of handles or labels is shown with each participant's resolved form.
    const struct {
        const char* rawTitle;
        QList<QString> participants;
        const char* shown;
    } cases[] = {
        {"+1 (555) 010-0001", texts({"You", "+1 (555) 010-0001"}), bobby},
        {"Book Club", texts({"You", "5550100001", "555.010.0002"}), "Book Club"},
        {"untitled THREAD", texts({"You", "5550100001", "555.010.0002"}),
         "Bobby \u00B7 Robert Smith \u00B7 ACME, Harbor Dental"},
        {"  ", texts({"you", "555.010.0002"}), "Harbor Dental"},
        {"5550100001, 555.010.0002", texts({"5550100001", "555.010.0002"}),
         "Bobby \u00B7 Robert Smith \u00B7 ACME, Harbor Dental"},
        {"mom(cell),dad ( work )", texts({"You", "Mom (cell)", "Dad (work)"}), "Mom (cell), Dad (work)"},
        {"Bobby (555-010-0001)", texts({"You", "5550100001"}), bobby},
        {"555-010-0003", texts({"You"}), "carol jones"},
        {"", texts({"You"}), ""},
        {"Untitled Thread", texts({"You"}), "Untitled Thread"},
        {"Bob.Smith@example.com", texts({"You", "5550100001"}), bobby},
    };
    for (const auto& entry : cases)
        EXPECT_EQ(resolver().title(text(entry.rawTitle), entry.participants), text(entry.shown)) << entry.rawTitle;
}

TEST_F(ContactDisplayResolverTest, PrimaryHandle)
{
    // Per the rows, the first non-user participant's phone key wins: "Robbie (+1 555 010 0001)"
    // gives 5550100001. With only the user, the key comes from the title: a handle listed after
    // "You," gives its digits, and other titles are lowercased. " You " with only the user comes
    // back lowercased but untrimmed.
    const struct {
        const char* rawTitle;
        QList<QString> participants;
        const char* handle;
    } cases[] = {
        {"Anything", texts({"You", "Robbie (+1 555 010 0001)", "555.010.0002"}), "5550100001"},
        {"You, +1 555 010 0002", texts({"You"}), "5550100002"},
        {"Book Club", texts({"you"}), "book club"},
        {" Mixed@Case.ORG ", {}, "mixed@case.org"},
        {" Group Name ", texts({" "}), "group name"},
        {" You ", texts({"You"}), " you "},
    };
    for (const auto& entry : cases)
        EXPECT_EQ(resolver().primaryHandle(text(entry.rawTitle), entry.participants), text(entry.handle))
            << entry.rawTitle;
}
