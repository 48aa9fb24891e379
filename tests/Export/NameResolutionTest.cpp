/*
 * Checks how ThreadJSONNameResolution derives the export's thread title, participant and sender
 * names and contact identifiers from a thread, with and without names from contacts. It also
 * checks how its senderName and senderHandle rules treat single messages. The fixture tests
 * refresh a ContactDisplayResolver over the fixture contacts and resolve one sample conversation,
 * built to hit shared sender ids, differing labels and several shapes of sender_handle metadata.
 * The plain tests run tables of cases.
 */
#include "Contacts/ContactDisplayResolver.h"
#include "Export/ThreadJSONNameResolution.h"
#include "ExportTestSupport.h"

#include <gtest/gtest.h>

using namespace ExportTestSupport;
using TestMessages::Message;

namespace {

// The display the contacts give the p-bob participant's number; it is compared verbatim,
// separators included.
const QString bobby = QStringLiteral("Bobby \u00B7 Robert Smith \u00B7 ACME");

// The fixture contacts in the default contacts folder, with the consent to read them already given.
class NameResolutionTest : public ContactsTestSupport::FixtureContactsTest {
protected:
    // The base SetUp must run first so the contacts exist before consent is granted.
    void SetUp() override
    {
        FixtureContactsTest::SetUp();
        ContactsTestSupport::setConsent(true);
    }

    // The record after a refresh with the user's names setting, as the view model builds it.
    static ThreadJSONNameResolution resolved(const ThreadDetail& thread, bool useContactsNames)
    {
        ContactDisplayResolver resolver;
        // If the refresh does not complete, the EXPECT fails but resolution still runs with
        // whatever the resolver holds.
        EXPECT_TRUE(ContactsTestSupport::waitFor(resolver.refresh(useContactsNames, true)));
        return ThreadJSONNameResolution::resolve(thread, resolver);
    }
};

MessageRecord withMetadata(MessageRecord record, const char* metadata)
{
    // The metadata is stored as raw text, so invalid JSON reaches the resolver unchanged.
    record.metadataJSON = QString::fromUtf8(metadata);
    return record;
}

ThreadDetail conversation()
{
    ThreadDetail thread;
    thread.id = QStringLiteral("t");
    // A title that is only a handle, which the contacts path replaces with participant names.
    thread.title = QStringLiteral("+1 (555) 010-0001");
    thread.participants = {{QStringLiteral("p-bob"), QStringLiteral("+1 (555) 010-0001")},
                           {QStringLiteral("p-erin"), QStringLiteral("Erin")},
                           {QStringLiteral("p-you"), QStringLiteral("You")},
                           {QStringLiteral("p-x"), QStringLiteral("Xavier")}};
    const QString time = QStringLiteral("2024-03-04T09:00:00Z");
    // m3 and m4 give p-bob two different labels; m5 pads its handle with whitespace; m6 to m8
    // carry a number, text missing its closing brace and a top-level array.
    thread.messages = {
        // The first message of a sender id decides: outgoing, so the incoming one after it prints "Me" too.
        Message("m1").at(time).outgoing("p-shared", "You"),
        Message("m2").at(time).from("p-shared", "+1 (555) 010-0001"),
        Message("m3").at(time).from("p-bob", "+1 (555) 010-0001"),
        Message("m4").at(time).from("p-bob", "Someone Else"),
        withMetadata(Message("m5").at(time).from("p-erin", "Erin"), R"({"sender_handle": "  erin@example.org \n"})"),
        withMetadata(Message("m6").at(time).from("p-x", "Xavier"), R"({"sender_handle": 15550100001})"),
        withMetadata(Message("m7").at(time).from("p-x", "Xavier"), R"({"sender_handle": "+1 555 010 0001")"),
        withMetadata(Message("m8").at(time).from("p-x", "Xavier"), R"(["+1 555 010 0001"])"),
    };
    return thread;
}

} // namespace

TEST_F(NameResolutionTest, NamesFromContacts)
{
    const ThreadJSONNameResolution names = resolved(conversation(), true);
    // A title that is a bare handle gives way to the participants' names, in their order.
    EXPECT_EQ(names.threadTitle, bobby + QStringLiteral(", Erin, Xavier"));
    const QHash<QString, QString> participants{{QStringLiteral("p-bob"), bobby},
                                               {QStringLiteral("p-erin"), QStringLiteral("Erin")},
                                               {QStringLiteral("p-you"), QStringLiteral("You")},
                                               {QStringLiteral("p-x"), QStringLiteral("Xavier")}};
    EXPECT_EQ(names.participantNamesByID, participants);
    // Only ids that sent a message appear, so p-you is absent, and p-shared maps to Me because its
    // first message is outgoing.
    const QHash<QString, QString> senders{{QStringLiteral("p-shared"), QStringLiteral("Me")},
                                          {QStringLiteral("p-bob"), bobby},
                                          {QStringLiteral("p-erin"), QStringLiteral("Erin")},
                                          {QStringLiteral("p-x"), QStringLiteral("Xavier")}};
    EXPECT_EQ(names.senderNamesByID, senders);
    // Erin is found by her trimmed sender handle; Xavier's handles are a number, unparsable metadata and an
    // array, so he has no entry.
    const QHash<QString, QString> identifiers{{QStringLiteral("p-bob"), QStringLiteral("bobby-smith")},
                                              {QStringLiteral("p-erin"), QStringLiteral("erin-lee")}};
    EXPECT_EQ(names.contactIdentifiersByParticipantID, identifiers);
}

TEST_F(NameResolutionTest, NamesSettingOffUsesStoredLabelsAlone)
{
    const ThreadJSONNameResolution names = resolved(conversation(), false);
    // With the setting off, p-bob keeps its stored number label and no contact identifiers are
    // produced, while the outgoing rule still gives Me.
    EXPECT_EQ(names.participantNamesByID.value(QStringLiteral("p-bob")), QStringLiteral("+1 (555) 010-0001"));
    EXPECT_EQ(names.senderNamesByID.value(QStringLiteral("p-bob")), QStringLiteral("+1 (555) 010-0001"));
    EXPECT_EQ(names.senderNamesByID.value(QStringLiteral("p-shared")), QStringLiteral("Me"));
    EXPECT_TRUE(names.contactIdentifiersByParticipantID.isEmpty());
}

TEST(ThreadJSONNameResolution, SenderNameRule)
{
    // senderName reads only senderNamesByID, so this single entry is enough.
    ThreadJSONNameResolution names;
    names.senderNamesByID = {{QStringLiteral("a"), QStringLiteral("Ann")}};
    const QString time = QStringLiteral("2024-03-04T09:00:00Z");
    // Outgoing prints Me whatever the map holds. The id lookup is case-sensitive, so A falls back
    // to its label. An incoming label You is printed as is, and an empty label prints empty.
    const struct {
        MessageRecord message;
        const char* printed;
    } cases[] = {
        {Message("1").at(time).outgoing("a", "label"), "Me"}, {Message("2").at(time).from("a", "label"), "Ann"},
        {Message("3").at(time).from("A", "label"), "label"},  {Message("4").at(time).from("b", "You"), "You"},
        {Message("5").at(time).from("b", QString()), ""},
    };
    for (const auto& entry : cases)
        EXPECT_EQ(names.senderName(entry.message), QString::fromUtf8(entry.printed)) << entry.message.id.toStdString();
}

TEST(ThreadJSONNameResolution, SenderHandleFromMetadata)
{
    // Only a string under sender_handle in a JSON object counts, and it is trimmed; blank strings,
    // numbers, other keys, arrays, malformed text and absent metadata all give nullopt.
    const struct {
        std::optional<QString> metadata;
        std::optional<QString> handle;
    } cases[] = {
        {QStringLiteral(R"({"sender_handle": " a@b.c\n"})"), QStringLiteral("a@b.c")},
        {QStringLiteral(R"({"sender_handle": "   "})"), std::nullopt},
        {QStringLiteral(R"({"sender_handle": 5551234})"), std::nullopt},
        {QStringLiteral(R"({"other": "x"})"), std::nullopt},
        {QStringLiteral(R"(["x"])"), std::nullopt},
        {QStringLiteral("{"), std::nullopt},
        {std::nullopt, std::nullopt},
    };
    for (const auto& entry : cases)
        EXPECT_EQ(ThreadJSONNameResolution::senderHandle(entry.metadata), entry.handle)
            << entry.metadata.value_or(QStringLiteral("(none)")).toStdString();
}
