/*
 * Tests the contact-access path. It covers how the names switch, the usage text and a status
 * number map to a MessagesContactAccessState, and what ContactDisplayResolver::refresh does under
 * each consent outcome. The fixture installs a prompt through
 * ContactsAuthorization::setAccessPrompt that counts its calls and replies as told. It also
 * records every contactsAccessDidChange announcement. The tests check that the user is asked at
 * most once and that concurrent requests share one question through
 * ContactAccessRequestCoordinator::shared(). They also check that only a real change is announced,
 * and that overlapping, superseded or orphaned refreshes leave the resolver holding the latest
 * result.
 */
#include "Contacts/ContactAccessRequestCoordinator.h"
#include "Contacts/ContactDisplayResolver.h"
#include "Contacts/MessagesContactAccess.h"
#include "ContactsTestSupport.h"
#include "Platform/AppNotifications.h"
#include "Platform/ContactsAuthorization.h"
#include "Platform/VCardContactStore.h"
#include "support/TestSupport.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>

using ContactsTestSupport::waitFor;

namespace {

const QString bobbyNumber = QStringLiteral("+1 (555) 010-0001");
const QString bobbyName = QString::fromUtf8("Bobby \u00B7 Robert Smith \u00B7 ACME");

class ContactsRefreshTest : public ContactsTestSupport::FixtureContactsTest {
protected:
    void SetUp() override
    {
        // The base SetUp runs first so the connection below is made on a prepared environment.
        FixtureContactsTest::SetUp();
        // m_receiver is the connection's context. When the fixture is destroyed Qt drops the
        // connection, so a later test's announcements never append to a dead fixture's list.
        QObject::connect(AppNotifications::instance(), &AppNotifications::contactsAccessDidChange, &m_receiver,
                         [this](MessagesContactAccessState state) { m_notifications.append(state); });
    }

    // Installs a prompt that counts its calls and gives the answer; an absent answer is a question that could not be
    // put (as behind the lock).
    void installPrompt(std::optional<bool> answer)
    {
        // The reply is given synchronously inside the prompt call. A std::nullopt answer is passed
        // through unchanged.
        ContactsAuthorization::setAccessPrompt([this, answer](const QString&, ContactsAuthorization::Answer reply) {
            ++m_prompts;
            reply(answer);
        });
    }

    // Number of times any installed prompt was called. Tests reset it when they loop over cases.
    int m_prompts = 0;
    // Every announced state, in order. An empty list means no change was announced.
    QList<MessagesContactAccessState> m_notifications;

private:
    QObject m_receiver;
};

using State = MessagesContactAccessState;

} // namespace

TEST(MessagesContactAccess, StateFromChoiceUsageTextAndStatus)
{
    const std::optional<QString> text = QStringLiteral("usage");
    // Switched off gives disabledByChoice whatever the usage text or status. Switched on without
    // usage text gives unavailable even for status 3. Otherwise 0 gives notDetermined, 1 and 2
    // give denied, 3 and 4 give authorized, and 5 or -1 fall outside and give unavailable.
    const struct {
        bool enabled;
        std::optional<QString> usage;
        int status;
        State state;
    } cases[] = {
        {false, text, 3, State::disabledByChoice},
        {false, std::nullopt, 0, State::disabledByChoice},
        {true, std::nullopt, 3, State::unavailable},
        {true, text, 0, State::notDetermined},
        {true, text, 1, State::denied},
        {true, text, 2, State::denied},
        {true, text, 3, State::authorized},
        {true, text, 4, State::authorized},
        {true, text, 5, State::unavailable},
        {true, text, -1, State::unavailable},
    };
    for (const auto& entry : cases) {
        EXPECT_EQ(MessagesContactAccess::contactAccessState(entry.enabled, entry.usage, entry.status), entry.state)
            << entry.enabled << " " << entry.status;
    }
}

// The resolver starts with the fixture names. A refresh with names off empties its maps without
// prompting, so Bobby's number shows as itself under a "handle:" key. It emits one changed signal
// and announces nothing.
TEST_F(ContactsRefreshTest, NamesSwitchedOffEmptyTheMapsWithoutAsking)
{
    installPrompt(true);
    const ContactIndexBuilder::Indexes indexes = ContactsTestSupport::fixtureIndexes();
    ContactDisplayResolver resolver(indexes.phoneIndex, indexes.emailIndex, indexes.contactIdentifierIndex,
                                    indexes.imageIndex, false);
    EXPECT_EQ(resolver.resolvedName(bobbyNumber), bobbyName);
    QSignalSpy changes(&resolver, &ContactDisplayResolver::changed);

    EXPECT_TRUE(waitFor(resolver.refresh(false, true)));
    EXPECT_TRUE(resolver.isReady());
    EXPECT_EQ(resolver.resolvedName(bobbyNumber), bobbyNumber);
    EXPECT_EQ(resolver.canonicalContactKey(bobbyNumber), QStringLiteral("handle:5550100001"));
    EXPECT_EQ(changes.count(), 1);
    EXPECT_EQ(m_prompts, 0);
    EXPECT_TRUE(m_notifications.isEmpty());
    EXPECT_EQ(MessagesContactAccess::currentContactAccessState(true), State::notDetermined);
}

// refresh(true, false) may read contacts but not ask. With access undetermined the resolver ends
// ready but nameless, and the prompt stays uncalled.
TEST_F(ContactsRefreshTest, AnOpenAnswerIsNotAskedUnlessAllowed)
{
    installPrompt(true);
    ContactDisplayResolver resolver;
    EXPECT_FALSE(resolver.isReady());
    EXPECT_TRUE(waitFor(resolver.refresh(true, false)));
    EXPECT_TRUE(resolver.isReady());
    EXPECT_EQ(resolver.resolvedName(bobbyNumber), bobbyNumber);
    EXPECT_EQ(m_prompts, 0);
    EXPECT_TRUE(m_notifications.isEmpty());
}

TEST_F(ContactsRefreshTest, ARequestNobodyAnsweredAnnouncesNothing)
{
    // The first pass runs with no prompt from this test installed. The second installs one that
    // cannot ask. Neither outcome is a change, so nothing is announced and the state stays
    // notDetermined.
    for (const bool withPrompt : {false, true}) {
        SCOPED_TRACE(withPrompt);
        if (withPrompt)
            installPrompt(std::nullopt);
        ContactDisplayResolver resolver;
        EXPECT_TRUE(waitFor(resolver.refresh(true, true)));
        EXPECT_TRUE(m_notifications.isEmpty());
        EXPECT_TRUE(resolver.isReady());
        EXPECT_EQ(resolver.resolvedName(bobbyNumber), bobbyNumber);
        EXPECT_EQ(MessagesContactAccess::currentContactAccessState(true), State::notDetermined);
    }
    // Only the pass with the installed prompt adds to the count.
    EXPECT_EQ(m_prompts, 1);
}

TEST_F(ContactsRefreshTest, DecliningIsAnsweredOnceAndRemembered)
{
    installPrompt(false);
    ContactDisplayResolver resolver;
    EXPECT_TRUE(waitFor(resolver.refresh(true, true)));
    EXPECT_EQ(m_notifications, QList<State>{State::denied});
    EXPECT_EQ(resolver.resolvedName(bobbyNumber), bobbyNumber);
    EXPECT_TRUE(resolver.isReady());

    // A second refresh after a refusal neither asks nor announces; the stored denial answers it.
    EXPECT_TRUE(waitFor(resolver.refresh(true, true)));
    EXPECT_EQ(m_prompts, 1);
    EXPECT_EQ(m_notifications.size(), 1);
    EXPECT_EQ(MessagesContactAccess::currentContactAccessState(true), State::denied);
    EXPECT_EQ(MessagesContactAccess::requestContactAccessIfNeeded(true).result(), State::denied);
}

TEST_F(ContactsRefreshTest, TwoResolversShareOneRequestThatIsAnnouncedOnce)
{
    ContactsAuthorization::Answer pending;
    // The reply is stored instead of called, which holds the question open until the test answers
    // it.
    ContactsAuthorization::setAccessPrompt([&](const QString&, ContactsAuthorization::Answer reply) {
        ++m_prompts;
        pending = std::move(reply);
    });
    ContactDisplayResolver first;
    ContactDisplayResolver second;
    const QFuture<void> firstRefresh = first.refresh(true, true);
    const QFuture<void> secondRefresh = second.refresh(true, true);
    // A third part asking while the question is open joins it.
    const QFuture<State> third = ContactAccessRequestCoordinator::shared().requestIfNeeded(true);
    // waitUntil spins until the prompt has been called. qWait then gives the event loop time to
    // show the refresh is really waiting.
    ASSERT_TRUE(TestSupport::waitUntil([&] { return static_cast<bool>(pending); }));
    QTest::qWait(20);
    EXPECT_FALSE(firstRefresh.isFinished());
    // One answer finishes both refreshes and the coordinator's third request, with one prompt and
    // one announcement.
    pending(true);
    EXPECT_TRUE(waitFor(firstRefresh));
    EXPECT_TRUE(waitFor(secondRefresh));
    ASSERT_TRUE(TestSupport::waitUntil([&] { return third.isFinished(); }));
    EXPECT_EQ(third.result(), State::authorized);
    EXPECT_EQ(m_prompts, 1);
    EXPECT_EQ(m_notifications, QList<State>{State::authorized});
    for (ContactDisplayResolver* resolver : {&first, &second}) {
        EXPECT_TRUE(resolver->isReady());
        EXPECT_EQ(resolver->resolvedName(bobbyNumber), bobbyName);
        // This number stays prettified even with names loaded, because it belongs to two contacts.
        EXPECT_EQ(resolver->resolvedName(QStringLiteral("555 010 0004")), QStringLiteral("(555) 010-0004"));
    }
}

TEST_F(ContactsRefreshTest, AskingAgainDropsTheRefusalAndAnnouncesTheChange)
{
    const struct {
        const char* name;
        std::optional<bool> answer;
        State state;
    } cases[] = {
        {"allowed now", true, State::authorized},
        {"refused again", false, State::denied},
        {"not asked (locked)", std::nullopt, State::notDetermined},
    };
    for (const auto& entry : cases) {
        SCOPED_TRACE(entry.name);
        m_notifications.clear();
        m_prompts = 0;
        // Each case starts from a stored refusal with counters cleared.
        ContactsTestSupport::setConsent(false);
        installPrompt(entry.answer);
        // A plain request never asks once the user refused.
        const QFuture<State> plain = ContactAccessRequestCoordinator::shared().requestIfNeeded(true);
        ASSERT_TRUE(TestSupport::waitUntil([&] { return plain.isFinished(); }));
        EXPECT_EQ(plain.result(), State::denied);

        // requestAgain asks despite the refusal. The stored state becomes whatever the new answer
        // gives, including notDetermined when no answer came.
        const QFuture<State> again = ContactAccessRequestCoordinator::shared().requestAgain();
        ASSERT_TRUE(TestSupport::waitUntil([&] { return again.isFinished(); }));
        EXPECT_EQ(again.result(), entry.state);
        EXPECT_EQ(m_prompts, 1);
        EXPECT_EQ(MessagesContactAccess::currentContactAccessState(true), entry.state);
        // A second refusal is no change, so nothing is announced for it.
        if (entry.state == State::denied)
            EXPECT_TRUE(m_notifications.isEmpty());
        else
            EXPECT_EQ(m_notifications, QList<State>{entry.state});
    }
}

TEST_F(ContactsRefreshTest, AuthorizedRefreshReadsTheContactsFolderAgain)
{
    ContactsTestSupport::setConsent(true);
    ContactDisplayResolver resolver;
    QSignalSpy changes(&resolver, &ContactDisplayResolver::changed);
    EXPECT_TRUE(waitFor(resolver.refresh(true, false)));
    EXPECT_EQ(resolver.resolvedName(bobbyNumber), bobbyName);
    EXPECT_EQ(resolver.groupingKey(bobbyNumber), QStringLiteral("contact:bobby-smith"));
    // One changed signal when the refresh starts and the resolver is not ready, one when names
    // arrive.
    EXPECT_EQ(changes.count(), 2); // not ready, then ready with names

    // Removing the contacts folder and refreshing again drops the names rather than keeping the
    // previous read.
    ContactsTestSupport::removeContacts();
    EXPECT_TRUE(waitFor(resolver.refresh(true, false)));
    EXPECT_TRUE(resolver.isReady());
    EXPECT_EQ(resolver.resolvedName(bobbyNumber), bobbyNumber);
    EXPECT_EQ(resolver.groupingKey(bobbyNumber), QStringLiteral("handle:5550100001"));
    EXPECT_TRUE(m_notifications.isEmpty());
}

TEST_F(ContactsRefreshTest, ASupersededEnumerationNeverReinstallsNames)
{
    ContactsTestSupport::setConsent(true);
    ContactDisplayResolver resolver;
    // The first refresh is still enumerating. The second, with names off, finishes at once and
    // marks the resolver ready.
    const QFuture<void> slow = resolver.refresh(true, false);
    EXPECT_FALSE(resolver.isReady());
    const QFuture<void> off = resolver.refresh(false, false);
    EXPECT_TRUE(off.isFinished());
    EXPECT_TRUE(resolver.isReady());

    // When the first enumeration later completes, its names must not be installed over the newer
    // empty state.
    EXPECT_TRUE(waitFor(slow));
    EXPECT_TRUE(resolver.isReady());
    EXPECT_EQ(resolver.resolvedName(bobbyNumber), bobbyNumber);
}

TEST_F(ContactsRefreshTest, AResolverDestroyedDuringItsEnumerationIsLeftAlone)
{
    ContactsTestSupport::setConsent(true);
    // Enough cards that the enumeration is still running when the resolver goes away.
    QByteArray cards;
    // 3000 distinct numbers from 5550200000 upward, each card built from the same number for UID,
    // FN and TEL.
    for (int index = 0; index < 3000; ++index) {
        const QByteArray number = QByteArray::number(5550200000LL + index);
        cards += "BEGIN:VCARD\r\nVERSION:3.0\r\nUID:slow-" + number + "\r\nFN:Person " + number + "\r\nTEL:" + number +
                 "\r\nEND:VCARD\r\n";
    }
    QFile file(QDir(VCardContactStore::defaultFolder()).filePath(QStringLiteral("slow.vcf")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(cards);
    file.close();

    auto* resolver = new ContactDisplayResolver;
    const QFuture<void> refresh = resolver->refresh(true, false);
    EXPECT_FALSE(refresh.isFinished());
    // Deleting the resolver while its refresh runs must still let the returned future finish.
    delete resolver;
    EXPECT_TRUE(waitFor(refresh));
}

TEST_F(ContactsRefreshTest, AnOwnerAskingOnEveryAnnouncementNeitherRecursesNorStorms)
{
    for (const std::optional<bool> answer : {std::optional<bool>(), std::optional<bool>(true)}) {
        SCOPED_TRACE(answer.has_value());
        ContactsTestSupport::resetConsent();
        m_notifications.clear();
        installPrompt(answer);
        ContactDisplayResolver resolver;
        // depth counts nested entries into the handler, and deepest records the most seen at once.
        // A value above 1 means a refresh inside an announcement announced again synchronously.
        int depth = 0;
        int deepest = 0;
        QObject owner;
        QObject::connect(AppNotifications::instance(), &AppNotifications::contactsAccessDidChange, &owner, [&] {
            deepest = std::max(deepest, ++depth);
            // The owner refreshes with asking allowed on every announcement, which would recurse
            // or loop if each answer were announced again.
            resolver.refresh(true, true);
            --depth;
        });
        const QFuture<void> asked = resolver.refresh(true, true);
        EXPECT_TRUE(m_notifications.isEmpty()) << "never announced inside the call that asked";
        // The announcement, and the owner's refresh inside it, come before the refresh that asked ends; the wait
        // after it gives a storm time to show.
        ASSERT_TRUE(waitFor(asked));
        QTest::qWait(300);
        EXPECT_LE(deepest, 1);
        // Only a real answer is a change; the refresh that follows it finds the question answered.
        EXPECT_EQ(m_notifications.size(), answer ? 1 : 0);
    }
}

TEST_F(ContactsRefreshTest, TheLatestOfOverlappingRefreshesWins)
{
    ContactsTestSupport::setConsent(true);
    ContactDisplayResolver resolver;
    const QFuture<void> older = resolver.refresh(true, false);
    // The newer refresh reads a folder in which Bobby's number belongs to someone else.
    const QByteArray original = qgetenv("XDG_DATA_HOME");
    QTemporaryDir otherHome;
    qputenv("XDG_DATA_HOME", otherHome.path().toUtf8());
    QDir().mkpath(otherHome.filePath(QStringLiteral("contacts")));
    QFile card(otherHome.filePath(QStringLiteral("contacts/other.vcf")));
    ASSERT_TRUE(card.open(QIODevice::WriteOnly));
    card.write("BEGIN:VCARD\r\nVERSION:3.0\r\nUID:zed\r\nFN:Zed\r\nTEL:5550100001\r\nEND:VCARD\r\n");
    card.close();
    const QFuture<void> newer = resolver.refresh(true, false);
    qputenv("XDG_DATA_HOME", original);

    EXPECT_TRUE(waitFor(older));
    // If the older refresh ends first, it must not mark the resolver ready while the newer one
    // runs.
    if (!newer.isFinished()) {
        EXPECT_FALSE(resolver.isReady());
    }
    EXPECT_TRUE(waitFor(newer));
    EXPECT_TRUE(resolver.isReady());
    // Zed's card claims Bobby's number, so seeing Zed proves the newer refresh's result is the one
    // kept.
    EXPECT_EQ(resolver.resolvedName(bobbyNumber), QStringLiteral("Zed"));
}

TEST_F(ContactsRefreshTest, AContactsPathThatCannotBeReadIsRestrictedEvenAfterConsent)
{
    ContactsTestSupport::removeContacts();
    // An empty file where the contacts folder belongs leaves the path unreadable.
    QFile notAFolder(VCardContactStore::defaultFolder());
    ASSERT_TRUE(notAFolder.open(QIODevice::WriteOnly));
    notAFolder.close();
    ContactsTestSupport::setConsent(true);
    installPrompt(true);

    // Even with consent stored, an unreadable path reports restricted, maps to denied, and
    // enumerates to nullopt.
    EXPECT_EQ(ContactsAuthorization::authorizationStatus(), ContactsAuthorization::Status::restricted);
    EXPECT_EQ(MessagesContactAccess::currentContactAccessState(true), State::denied);
    EXPECT_EQ(VCardContactStore().enumerateContacts(), std::nullopt);
    const ContactIndexBuilder::Indexes indexes = ContactsTestSupport::fixtureIndexes();
    ContactDisplayResolver resolver(indexes.phoneIndex, indexes.emailIndex, indexes.contactIdentifierIndex,
                                    indexes.imageIndex, false);
    // Asking is allowed here, yet the prompt stays uncalled, and the fixture names are cleared
    // rather than kept.
    EXPECT_TRUE(waitFor(resolver.refresh(true, true)));
    EXPECT_TRUE(resolver.isReady());
    EXPECT_EQ(resolver.resolvedName(bobbyNumber), bobbyNumber);
    EXPECT_EQ(m_prompts, 0);
    EXPECT_TRUE(m_notifications.isEmpty());
}
