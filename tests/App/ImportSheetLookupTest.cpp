/*
 * Drives the import sheet's folder lookup and chat listing through a fixture whose fake services
 * record every call and hold each listing and contacts request open until a test finishes or fails
 * it. Appearing probes disk access, detects the Messages folder and lists it, and each of those
 * steps is checked by the recorded call names. Listing results reach the sheet asynchronously, so
 * tests finish a fake listing and then wait on the sheet's loading flag before checking cards,
 * list areas, messages and what was remembered. Later tests cover which listing wins when several
 * run, activation and contacts announcements, and the contacts status button.
 */
#include "ImportSheetFixture.h"

#include "Import/MessagesStoreImportError.h"
#include "Platform/AppNotifications.h"

#include <stdexcept>

namespace {

using Card = ImportSheetModel::StatusCard;
using Area = ImportSheetModel::ListArea;
using Kind = MessagesStoreImportError::Kind;

// Expected both when detection finds no folder and when an automatic listing fails with
// folderNotFound.
const QString notReady =
    QStringLiteral("Messages doesn’t look ready on this Mac yet. Open Messages once and let it "
                   "load, then try again. If needed, you can choose the Messages folder manually.");

// Builds a real importer error for a kind. unsupportedSchema needs a detail string, so it leaves
// the switch and reaches the final return, which also covers any kind the switch does not name.
MessagesStoreImportError importError(Kind kind)
{
    switch (kind) {
    case Kind::folderNotFound:
        return MessagesStoreImportError::folderNotFound();
    case Kind::databaseNotFound:
        return MessagesStoreImportError::databaseNotFound();
    case Kind::databaseUnreadable:
        return MessagesStoreImportError::databaseUnreadable();
    case Kind::threadNotFound:
        return MessagesStoreImportError::threadNotFound();
    case Kind::unsupportedSchema:
        break;
    }
    return MessagesStoreImportError::unsupportedSchema(QStringLiteral("no chat table"));
}

} // namespace

// Empty subclass so these tests get their own suite name while all setup comes from the fixture.
class ImportSheetLookupTest : public ImportSheetFixture {};

TEST_F(ImportSheetLookupTest, FirstAppearanceListsTheDetectedFolderAndSelectsEverythingInScopeAll)
{
    m_sheet->appear();
    // Appearing starts its work asynchronously, so the test waits until the listing is recorded
    // before it checks the call order.
    ASSERT_TRUE(waitUntil([&] { return m_services->listings.size() == 1; }));
    EXPECT_EQ(m_services->calls, QStringList({QStringLiteral("probe"), QStringLiteral("detect"),
                                              QStringLiteral("list /home/fake/Library/Messages")}));
    EXPECT_TRUE(m_sheet->hasStartedAutomaticLookup());
    EXPECT_TRUE(m_sheet->isLoadingMessagesChats());
    EXPECT_EQ(m_sheet->folderLine()->title, QStringLiteral("/home/fake/Library/Messages"));
    EXPECT_EQ(m_sheet->statusCard(), Card::none);
    // While the listing is in flight the list area shows indexing and the primary action stays
    // disabled.
    EXPECT_EQ(m_sheet->listArea(), Area::indexing);
    EXPECT_FALSE(m_sheet->rescanButton().shown);
    EXPECT_TRUE(m_sheet->primaryActionDisabled());

    // Finishing the fake listing hands the chats back; the sheet applies them later, hence the
    // wait on the loading flag.
    m_services->listings[0].finish(threeChats());
    ASSERT_TRUE(waitUntil([&] { return !m_sheet->isLoadingMessagesChats(); }));
    // In scope all, every listed chat is selected once the listing lands, in list order.
    EXPECT_EQ(m_sheet->selectedChatIDsInImportOrder(), QList<qint64>({1, 2, 3}));
    EXPECT_EQ(m_sheet->listArea(), Area::list);
    EXPECT_EQ(m_sheet->statusCard(), Card::none);
    EXPECT_FALSE(m_sheet->validationMessage());
    EXPECT_EQ(m_sheet->rescanButton().title, QStringLiteral("Refresh List"));
    EXPECT_EQ(m_sheet->primaryButtonTitle(), QStringLiteral("Import All 3 Conversations"));
    EXPECT_FALSE(m_services->remembered) << "an automatic listing remembers nothing";
    EXPECT_FALSE(m_services->listings[0].useContacts) << "names are off in this fixture";
}

// Denied access stops the lookup after the probe: the recorded calls hold no detect or list.
TEST_F(ImportSheetLookupTest, FullDiskAccessDeniedShowsItsCardWithoutLookingUp)
{
    m_services->fullDiskAccess = FullDiskAccessStatus::denied();
    m_sheet->appear();
    ASSERT_TRUE(waitUntil([&] { return m_sheet->hasStartedAutomaticLookup(); }));
    EXPECT_EQ(m_services->calls, QStringList({QStringLiteral("probe")}));
    EXPECT_EQ(m_sheet->statusCard(), Card::fullDiskAccess);
    EXPECT_EQ(m_sheet->listArea(), Area::fullDiskAccessNotice);
    EXPECT_FALSE(m_sheet->validationMessage());

    // A folder chosen by hand lists while the card stays, and its button waits for the listing.
    m_panels.answer = QStringLiteral("/elsewhere/Messages");
    // The panel answers with the preset path, so a manual listing starts even though the access
    // card is showing.
    m_sheet->chooseMessagesStoreManually();
    EXPECT_EQ(m_sheet->statusCard(), Card::fullDiskAccess);
    EXPECT_FALSE(m_sheet->isFullDiskAccessFolderButtonEnabled());
    m_services->listings.last().finish(threeChats());
    ASSERT_TRUE(waitUntil([&] { return !m_sheet->isLoadingMessagesChats(); }));
    // The card depends on the listing result, not only on the access status.
    EXPECT_EQ(m_sheet->statusCard(), Card::none) << "listed conversations end the card though access is still denied";
    EXPECT_EQ(m_sheet->listArea(), Area::list);
}

// A missing folder is found before any listing starts, so the sheet falls back to the manual
// choice and renames the rescan button from the post-listing title to a scan title.
TEST_F(ImportSheetLookupTest, MissingMessagesFolderOffersTheManualChoice)
{
    m_services->detection =
        MessagesStoreAutoDetectionResult::messagesFolderMissing(QStringLiteral("/home/fake/Library/Messages"));
    m_sheet->appear();
    ASSERT_TRUE(waitUntil([&] { return m_sheet->hasStartedAutomaticLookup(); }));
    EXPECT_TRUE(m_services->listings.isEmpty());
    EXPECT_EQ(m_sheet->statusCard(), Card::fetch);
    EXPECT_EQ(m_sheet->validationMessage(), notReady);
    EXPECT_EQ(m_sheet->listArea(), Area::manualFallback);
    EXPECT_EQ(m_sheet->folderLine()->title, QStringLiteral("/home/fake/Library/Messages"));
    EXPECT_EQ(m_sheet->rescanButton().title, QStringLiteral("Scan Again"));
    EXPECT_TRUE(m_sheet->rescanButton().shown);
}

// Each failure kind is run twice, automatic and manual, for 12 loads in all. threadNotFound,
// unsupportedSchema and a non-importer exception share one pair of texts.
TEST_F(ImportSheetLookupTest, ListingFailuresTellAutomaticAndManualLoadsApart)
{
    struct Case {
        std::optional<Kind> kind; // none: an error that is not the importer's
        QString automatic;
        QString manual;
    };
    const QList<Case> cases = {
        {Kind::folderNotFound, notReady,
         QStringLiteral("Morrowlark couldn’t open that folder. Choose the Messages folder on this Mac and try again.")},
        {Kind::databaseNotFound,
         QStringLiteral(
             "Morrowlark found Messages on this Mac, but there isn’t a local conversation archive ready yet. "
             "Open Messages and let it finish loading, then try again."),
         QStringLiteral("Morrowlark couldn’t find Messages in the folder you chose. Choose the Messages folder on this "
                        "Mac and try again.")},
        {Kind::databaseUnreadable,
         QStringLiteral("Morrowlark found Messages on this Mac, but couldn’t read it yet. Open Messages once, then try "
                        "again. If needed, you can choose the Messages folder manually."),
         QStringLiteral("Morrowlark found Messages in that folder, but couldn’t read it yet. Open Messages once, then "
                        "try again.")},
        {Kind::threadNotFound,
         QStringLiteral("Morrowlark couldn’t automatically read Messages on this Mac yet. You can choose the Messages "
                        "folder manually if you’d like to try again."),
         QStringLiteral(
             "Morrowlark couldn’t read from the folder you chose. Make sure it’s the Messages folder on this "
             "Mac, then try again.")},
        {Kind::unsupportedSchema,
         QStringLiteral("Morrowlark couldn’t automatically read Messages on this Mac yet. You can choose the Messages "
                        "folder manually if you’d like to try again."),
         QStringLiteral(
             "Morrowlark couldn’t read from the folder you chose. Make sure it’s the Messages folder on this "
             "Mac, then try again.")},
        {std::nullopt,
         QStringLiteral("Morrowlark couldn’t automatically read Messages on this Mac yet. You can choose the Messages "
                        "folder manually if you’d like to try again."),
         QStringLiteral(
             "Morrowlark couldn’t read from the folder you chose. Make sure it’s the Messages folder on this "
             "Mac, then try again.")},
    };
    for (const Case& entry : cases) {
        for (const bool automatic : {true, false}) {
            // The trace shows the kind as its integer, or -1 for the plain exception, plus the
            // mode, so a failing pass can be told apart.
            SCOPED_TRACE(testing::Message()
                         << (entry.kind ? static_cast<int>(*entry.kind) : -1) << " automatic " << automatic);
            // The chat.db path is loaded, and the sheet keeps its parent, so messagesFolderURL
            // reads /m afterward.
            m_sheet->loadMessagesChats(QStringLiteral("/m/chat.db"), automatic);
            if (entry.kind)
                m_services->listings.last().fail(importError(*entry.kind));
            else
                m_services->listings.last().fail(std::runtime_error("disk on fire"));
            ASSERT_TRUE(waitUntil([&] { return !m_sheet->isLoadingMessagesChats(); }));
            EXPECT_EQ(m_sheet->validationMessage(), automatic ? entry.automatic : entry.manual);
            EXPECT_TRUE(m_sheet->showsManualMessagesFallback());
            EXPECT_EQ(m_sheet->messagesFolderURL(), QStringLiteral("/m"));
            EXPECT_EQ(m_sheet->statusCard(), Card::fetch);
            // A failed listing is never remembered, whether it was automatic or manual.
            EXPECT_FALSE(m_services->remembered);
        }
    }
    // databaseNotFound gets a fixed description whatever its detail, while threadNotFound passes
    // its detail through, so the detail "gone" comes back as is.
    EXPECT_EQ(ImportSheetModel::describeAutoDetectFailure({Kind::databaseNotFound, QStringLiteral("x")}),
              QStringLiteral("chat.db missing"));
    EXPECT_EQ(ImportSheetModel::describeAutoDetectFailure({Kind::threadNotFound, QStringLiteral("gone")}),
              QStringLiteral("gone"));
}

// Access is denied only after the load started, so the status is evidently read again when the
// failure arrives. The access card then replaces both the failure text and the manual fallback.
TEST_F(ImportSheetLookupTest, AnAutomaticFailureWhileAccessIsNowDeniedShowsTheFullDiskAccessCard)
{
    m_sheet->loadMessagesChats(QStringLiteral("/m"), true);
    m_services->fullDiskAccess = FullDiskAccessStatus::denied();
    m_services->listings.last().fail(MessagesStoreImportError::databaseUnreadable());
    ASSERT_TRUE(waitUntil([&] { return !m_sheet->isLoadingMessagesChats(); }));
    EXPECT_EQ(m_sheet->statusCard(), Card::fullDiskAccess);
    EXPECT_FALSE(m_sheet->validationMessage());
    EXPECT_FALSE(m_sheet->showsManualMessagesFallback());
}

// An empty listing still shows the fetch card. Its wording depends on whether the load was
// automatic.
TEST_F(ImportSheetLookupTest, EmptyListingsSayWhereNothingWasFound)
{
    m_sheet->loadMessagesChats(QStringLiteral("/m"), true);
    m_services->listings.last().finish({});
    ASSERT_TRUE(waitUntil([&] { return !m_sheet->isLoadingMessagesChats(); }));
    EXPECT_EQ(m_sheet->validationMessage(),
              QStringLiteral("Messages is available on this Mac, but there aren’t any conversations ready to bring in "
                             "yet. Open Messages and let it finish loading, then scan again."));
    EXPECT_EQ(m_sheet->statusCard(), Card::fetch);

    m_sheet->loadMessagesChats(QStringLiteral("/n"), false);
    m_services->listings.last().finish({});
    ASSERT_TRUE(waitUntil([&] { return !m_sheet->isLoadingMessagesChats(); }));
    EXPECT_EQ(m_sheet->validationMessage(), QStringLiteral("Morrowlark opened that Messages folder, but there aren’t "
                                                           "any conversations ready to bring in from it yet."));
    // The manual load of /n is remembered even though it found nothing, and that makes the forget
    // button appear.
    EXPECT_EQ(m_services->remembered, QStringLiteral("/n")) << "a manual listing is remembered even when empty";
    EXPECT_TRUE(m_sheet->forgetButton().shown);
}

// Each new load supersedes earlier ones, and only the newest listing may write chats, errors or
// the remembered folder.
TEST_F(ImportSheetLookupTest, OnlyTheLatestListingWritesItsResult)
{
    // The newer listing ends first; the older one ending later changes nothing.
    m_sheet->loadMessagesChats(QStringLiteral("/old"), false);
    m_sheet->loadMessagesChats(QStringLiteral("/new"), false);
    m_services->listings[1].finish({chat(7, QStringLiteral("New"))});
    ASSERT_TRUE(waitUntil([&] { return !m_sheet->isLoadingMessagesChats(); }));
    m_services->listings[0].fail(MessagesStoreImportError::databaseNotFound());
    // Lets the late failure of the first listing arrive before the checks, which show the /new
    // result untouched.
    AppTestSupport::settle();
    EXPECT_EQ(m_sheet->messagesFolderURL(), QStringLiteral("/new"));
    EXPECT_EQ(m_sheet->messagesChats().size(), 1);
    EXPECT_FALSE(m_sheet->validationMessage());
    EXPECT_EQ(m_services->remembered, QStringLiteral("/new"));

    // The older listing ends first: dropped, and the sheet keeps loading until the newer one ends.
    m_sheet->loadMessagesChats(QStringLiteral("/a"), false);
    m_sheet->loadMessagesChats(QStringLiteral("/b"), false);
    // With a listing in flight this import becomes pending and starts its own lookup, recorded as
    // listing index 4 after /old, /new, /a and /b.
    m_sheet->importConversations(); // a pending import the stale result must not start
    // The newest listing, the lookup's, fails first; listings 2 and 3 then finish with chats but
    // are stale and dropped.
    m_services->listings.last().fail(MessagesStoreImportError::databaseNotFound());
    m_services->listings[2].finish(threeChats());
    m_services->listings[3].finish({chat(8, QStringLiteral("Bee"))});
    ASSERT_TRUE(waitUntil([&] { return m_services->listings.size() == 5 && !m_sheet->isLoadingMessagesChats(); }));
    EXPECT_EQ(m_sheet->messagesChats().size(), 0) << "only the latest listing, the lookup's, was applied";
    // The pending import survives, because the failed latest listing gave it nothing to import and
    // the stale chats were never applied.
    EXPECT_TRUE(m_sheet->pendingAutoImport());
    EXPECT_FALSE(m_events.contains(QStringLiteral("authorize")));
}

TEST_F(ImportSheetLookupTest, AListingEndingAfterThePanelClosedIsDropped)
{
    m_sheet->loadMessagesChats(QStringLiteral("/m"), false);
    // Cancelling closes the panel at once; the listing that finishes afterward neither fills the
    // list nor is remembered.
    m_sheet->cancel();
    EXPECT_EQ(m_events, QStringList({QStringLiteral("close")}));
    m_services->listings.last().finish(threeChats());
    AppTestSupport::settle();
    EXPECT_TRUE(m_sheet->messagesChats().isEmpty());
    EXPECT_FALSE(m_services->remembered);
}

TEST_F(ImportSheetLookupTest, APendingImportWaitsThroughDeniedAccessUntilTheUserComesBack)
{
    m_services->fullDiskAccess = FullDiskAccessStatus::denied();
    m_sheet->appear();
    ASSERT_TRUE(waitUntil([&] { return m_sheet->hasStartedAutomaticLookup(); }));
    // Access is denied, so the import cannot run yet and stays pending behind the access card.
    m_sheet->importConversations();
    EXPECT_TRUE(m_sheet->pendingAutoImport());
    EXPECT_EQ(m_sheet->statusCard(), Card::fullDiskAccess);

    // Returning while still denied changes nothing.
    emit AppNotifications::instance()->applicationDidBecomeActive();
    AppTestSupport::settle();
    EXPECT_TRUE(m_services->listings.isEmpty());

    m_services->fullDiskAccess = FullDiskAccessStatus::granted();
    // The listing is recorded before emit returns, so it is checked without waiting.
    emit AppNotifications::instance()->applicationDidBecomeActive();
    ASSERT_EQ(m_services->listings.size(), 1);
    // Finishing the listing lets the pending import go ahead as a bulk run over chats 1, 2 and 3,
    // after authorization.
    m_services->listings[0].finish(threeChats());
    ASSERT_TRUE(waitUntil([&] { return m_services->bulks.size() == 1; }));
    EXPECT_EQ(m_services->bulks[0].ids, QList<qint64>({1, 2, 3}));
    EXPECT_FALSE(m_sheet->pendingAutoImport());
    EXPECT_EQ(m_events.first(), QStringLiteral("authorize"));

    // Once access is no longer denied, a return only stores the probe.
    const qsizetype calls = m_services->calls.size();
    emit AppNotifications::instance()->applicationDidBecomeActive();
    EXPECT_EQ(m_services->calls.mid(calls), QStringList({QStringLiteral("probe")}));
}

// Activation is ignored until the sheet has appeared once, even when access is denied.
TEST_F(ImportSheetLookupTest, ActivationBeforeTheFirstAppearanceDoesNothing)
{
    m_services->fullDiskAccess = FullDiskAccessStatus::denied();
    emit AppNotifications::instance()->applicationDidBecomeActive();
    EXPECT_TRUE(m_services->calls.isEmpty());
}

TEST_F(ImportSheetLookupTest, ImportConversationsWithAnEmptyFolderStartsNothing)
{
    // Importing from single scope switches back to all before it lists.
    m_sheet->setImportMode(MessagesImportMode::single);
    m_sheet->importConversations();
    EXPECT_EQ(m_sheet->importMode(), MessagesImportMode::all);
    // The listing comes back empty, so the pending import is cleared without selecting anything or
    // raising any event.
    m_services->listings.last().finish({});
    ASSERT_TRUE(waitUntil([&] { return !m_sheet->isLoadingMessagesChats(); }));
    EXPECT_FALSE(m_sheet->pendingAutoImport());
    EXPECT_TRUE(m_sheet->selectedMessagesChatIDs().isEmpty());
    EXPECT_TRUE(m_events.isEmpty());
}

TEST_F(ImportSheetLookupTest, AManualChoiceListsAChatDatabaseAndRemembersItsFolder)
{
    m_sheet->importConversations();
    m_services->listings.last().finish({});
    ASSERT_TRUE(waitUntil([&] { return !m_sheet->isLoadingMessagesChats(); }));

    // A reset answer makes the panel act as cancelled; the panel's prompt and start folder are
    // still checked.
    m_panels.answer.reset();
    m_sheet->chooseMessagesStoreManually();
    EXPECT_EQ(m_panels.askedMessage,
              QStringLiteral("Choose the Messages folder on this Mac so Morrowlark can read your conversations."));
    EXPECT_EQ(m_panels.askedStartFolder, QStringLiteral("/home/fake/Library/Messages"));
    // Only the first import's listing exists, so the cancelled panel started no listing.
    EXPECT_EQ(m_services->listings.size(), 1) << "a cancelled panel lists nothing";

    // This import starts listing 1 and becomes pending; the manual choice that follows clears it
    // and starts listing 2.
    m_sheet->importConversations(); // pending, until the manual choice clears it
    m_panels.answer = QStringLiteral("/picked/chat.db");
    m_sheet->chooseMessagesStoreManually();
    EXPECT_FALSE(m_sheet->pendingAutoImport());
    EXPECT_EQ(m_services->listings.last().from, QStringLiteral("/picked/chat.db"));
    EXPECT_EQ(m_sheet->messagesFolderURL(), QStringLiteral("/picked"));
    // Listing 1 is stale once the manual choice started listing 2, so its empty result is dropped.
    m_services->listings[1].finish({}); // the lookup started by the button, superseded
    m_services->listings.last().finish(threeChats());
    ASSERT_TRUE(waitUntil([&] { return !m_sheet->isLoadingMessagesChats(); }));
    // The remembered value is the chosen path as given, chat.db included, while the folder URL is
    // its parent.
    EXPECT_EQ(m_services->remembered, QStringLiteral("/picked/chat.db"));
    EXPECT_EQ(m_sheet->messagesChats().size(), 3);
    EXPECT_TRUE(m_events.isEmpty()) << "a manual choice never imports on its own";

    // Forgetting clears the remembered path, the folder, the chats and the folder line together,
    // and leaves a message and the fetch card.
    m_sheet->forgetSavedMessagesFolderAccess();
    EXPECT_FALSE(m_services->remembered);
    EXPECT_FALSE(m_sheet->forgetButton().shown);
    EXPECT_FALSE(m_sheet->messagesFolderURL());
    EXPECT_TRUE(m_sheet->messagesChats().isEmpty());
    EXPECT_FALSE(m_sheet->folderLine());
    EXPECT_EQ(m_sheet->validationMessage(),
              QStringLiteral("Saved Messages folder forgotten. Choose a folder or scan Messages again."));
    EXPECT_EQ(m_sheet->statusCard(), Card::fetch);
}

// appearWith lists the detected folder, so turning names on has a known folder to list again with
// contacts.
TEST_F(ImportSheetLookupTest, TogglingNamesReloadsAKnownFolderAsAManualLoad)
{
    appearWith(threeChats());
    const qsizetype calls = m_services->calls.size();
    m_sheet->setUseContactsNames(true);
    ASSERT_TRUE(waitUntil([&] { return m_services->listings.size() == 2; }));
    // Only a list call is recorded, with no probe or detect, so toggling names does not repeat the
    // appearance step.
    EXPECT_EQ(m_services->calls.mid(calls), QStringList({QStringLiteral("list /home/fake/Library/Messages")}));
    EXPECT_TRUE(m_services->listings.last().useContacts);
    m_services->listings.last().finish(threeChats());
    ASSERT_TRUE(waitUntil([&] { return !m_sheet->isLoadingMessagesChats(); }));
    // The reload counts as manual, so the detected folder is remembered.
    EXPECT_EQ(m_services->remembered, QStringLiteral("/home/fake/Library/Messages"));

    // Writing the same value again does not run the appearance step.
    m_sheet->setUseContactsNames(true);
    AppTestSupport::settle();
    EXPECT_EQ(m_services->listings.size(), 2);
}

TEST_F(ImportSheetLookupTest, ScopeChangesResetTheSelection)
{
    appearWith(threeChats());
    // The search text hides some rows but does not change which chats are in scope.
    m_sheet->setMessagesSearchText(QStringLiteral("bea"));
    m_sheet->setImportMode(MessagesImportMode::single);
    EXPECT_TRUE(m_sheet->selectedMessagesChatIDs().isEmpty());
    // Going back to all selects all 3 chats, including rows hidden by the search.
    m_sheet->setImportMode(MessagesImportMode::all);
    EXPECT_EQ(m_sheet->selectedMessagesChatIDs().size(), 3) << "hidden rows are selected too";
}

TEST_F(ImportSheetLookupTest, ContactsStatusButtonFollowsTheAccessState)
{
    struct Case {
        MessagesContactAccessState state;
        bool shown;
        bool enabled;
        QString title;
        QString message;
    };
    const QList<Case> cases = {
        {MessagesContactAccessState::authorized,
         false,
         true,
         {},
         QStringLiteral("Using contact names available on this Mac.")},
        {MessagesContactAccessState::notDetermined, true, true, QStringLiteral("Allow Contacts Access"),
         QStringLiteral("Turn this on if you would like saved contact names to appear.")},
        // No privacy pane to open on this desktop, so the button asks again.
        {MessagesContactAccessState::denied, true, true, QStringLiteral("Allow Contacts Access"),
         QStringLiteral("Contacts access is off. Morrowlark will show phone numbers or email addresses.")},
        {MessagesContactAccessState::disabledByChoice, true, true, QStringLiteral("Use Numbers Only"),
         QStringLiteral("Showing phone numbers and email addresses.")},
        {MessagesContactAccessState::unavailable, true, false, QStringLiteral("Contacts Unavailable"),
         QStringLiteral("Showing phone numbers and email addresses in this build.")},
    };
    // Names are turned on first because the button and message depend on that setting as well as
    // on the access state.
    m_settings->setUseContactsNames(true);
    for (const Case& entry : cases) {
        SCOPED_TRACE(rawValue(entry.state).toStdString());
        m_services->contactsState = entry.state;
        // The state is read again from the fake services before each check.
        m_sheet->refreshContactAccessState();
        const ImportSheetModel::Control button = m_sheet->contactsStatusButton();
        EXPECT_EQ(button.shown, entry.shown);
        EXPECT_EQ(button.enabled, entry.enabled);
        EXPECT_EQ(button.title, entry.title);
        EXPECT_EQ(m_sheet->contactsMessage(), entry.message);
    }

    m_services->contactsState = MessagesContactAccessState::disabledByChoice;
    m_sheet->refreshContactAccessState();
    // "Use Numbers Only" turns the names off, which hides the button and leaves the state at disabledByChoice.
    m_sheet->requestContactsAccess();
    EXPECT_FALSE(m_settings->useContactsNames());
    EXPECT_FALSE(m_sheet->contactsStatusButton().shown);
    EXPECT_EQ(m_sheet->contactsAccessState(), MessagesContactAccessState::disabledByChoice);
}

TEST_F(ImportSheetLookupTest, TheContactsButtonAsksAndTheFolderIsListedOnceOnTheAnnouncement)
{
    struct Case {
        const char* name;
        MessagesContactAccessState before;
        QString request;
    };
    const QList<Case> cases = {
        {"undecided", MessagesContactAccessState::notDetermined, QStringLiteral("contacts request")},
        {"refused", MessagesContactAccessState::denied, QStringLiteral("contacts request again")},
    };
    // Names go on while undecided so that appearWith lists with contacts and the button has
    // something to act on.
    m_services->contactsState = MessagesContactAccessState::notDetermined;
    m_settings->setUseContactsNames(true);
    appearWith(threeChats());
    for (const Case& entry : cases) {
        SCOPED_TRACE(entry.name);
        m_services->contactsState = entry.before;
        m_sheet->refreshContactAccessState();
        // Counts listings so the test can prove that only the announcement lists again.
        const qsizetype listed = m_services->listings.size();
        m_sheet->requestContactsAccess();
        // The recorded request name shows whether access was asked for the first time or again
        // after a refusal.
        EXPECT_EQ(m_services->calls.last(), entry.request);
        EXPECT_EQ(m_sheet->contactsMessage(),
                  QStringLiteral("Contacts is used only to show names instead of phone numbers."));
        m_services->contactsState = MessagesContactAccessState::authorized;
        // Finishing the request updates the state, but the sheet does not list again until the
        // application's announcement arrives.
        m_services->contactRequests.last().finish(MessagesContactAccessState::authorized);
        ASSERT_TRUE(
            waitUntil([&] { return m_sheet->contactsAccessState() == MessagesContactAccessState::authorized; }));
        AppTestSupport::settle();
        EXPECT_EQ(m_services->listings.size(), listed) << "the sheet waits for the one announcement";

        // The application's one request announces the real answer; the sheet lists its folder once for it.
        emit AppNotifications::instance()->contactsAccessDidChange(MessagesContactAccessState::authorized);
        // The one announcement starts exactly one listing; the count is checked again after the
        // listing ends to rule out a second one.
        ASSERT_TRUE(waitUntil([&] { return m_services->listings.size() == listed + 1; }));
        m_services->listings.last().finish(threeChats());
        ASSERT_TRUE(waitUntil([&] { return !m_sheet->isLoadingMessagesChats(); }));
        AppTestSupport::settle();
        EXPECT_EQ(m_services->listings.size(), listed + 1);
        EXPECT_EQ(m_sheet->contactsMessage(), QStringLiteral("Using contact names available on this Mac."));
    }
}

TEST_F(ImportSheetLookupTest, TurningNamesOnAfterARefusalAsksAgain)
{
    m_services->contactsState = MessagesContactAccessState::denied;
    appearWith(threeChats());
    // With access refused, turning names on asks again at once; exactly one request is recorded.
    m_sheet->setUseContactsNames(true);
    EXPECT_TRUE(m_services->calls.contains(QStringLiteral("contacts request again")));
    ASSERT_EQ(m_services->contactRequests.size(), 1);
    m_services->contactRequests.last().finish(MessagesContactAccessState::denied);
    // Once the refusal is answered, the message no longer shows the usage text that it showed
    // while the request was pending.
    ASSERT_TRUE(waitUntil([&] { return m_sheet->contactsMessage() != m_sheet->contactsUsageMessage(); }));
    EXPECT_EQ(m_sheet->contactsAccessState(), MessagesContactAccessState::denied);

    // Turning names off, or on while access is undecided, asks nothing.
    m_sheet->setUseContactsNames(false);
    m_services->contactsState = MessagesContactAccessState::notDetermined;
    m_sheet->setUseContactsNames(true);
    // The request count stays at 1 after turning names off and then on while undecided.
    EXPECT_EQ(m_services->contactRequests.size(), 1);
}
