/*
 * Runs imports from a sheet that has already listed three chats, through authorization, an
 * optional contacts prompt, the single or bulk importer and the store. Authorization can be held
 * and answered by the test. Each importer call is recorded and held until finished or failed, so
 * the tests can send progress and then a result. Outcomes are checked in the fixture's event list,
 * where authorize, completed and close entries appear in order, and in the view model's busy flag,
 * status, alert and banner. A last suite checks the sheet's static progress, completion and
 * failure texts with no sheet at all.
 */
#include "ImportSheetFixture.h"

#include "Import/MessagesStoreImportError.h"
#include "TestMessages.h"
#include "Utilities/StableHash.h"

#include <QSignalSpy>

using AppTestSupport::conversation;
using TestMessages::Message;

namespace {

// One-message payload whose id is chosen by the caller; the id becomes the stored thread id unless
// it is already taken.
ParsedArchivePayload newConversation(const QString& id)
{
    return conversation(id, QStringLiteral("Dee"), {QStringLiteral("dee@example.org")},
                        {Message("d1").body("hello").at("2024-06-01T10:00:00-04:00").from("dee@example.org")});
}

// Bulk failure for a chat id with a fixed title and reason; only the count of failures shows in
// the completion text.
MessagesBulkImportFailure failure(qint64 id)
{
    return {id, QStringLiteral("Secret title"), QStringLiteral("chat unreadable")};
}

} // namespace

class ImportSheetRunTest : public ImportSheetFixture {
protected:
    // Every test starts after the first appearance, with three chats listed and, in scope all, all
    // of them selected.
    void SetUp() override
    {
        ImportSheetFixture::SetUp();
        appearWith(threeChats());
    }

    // Toggling follows the ids in the given order, but import order follows the list, so
    // selectOnly({3, 1}) imports as 1, 3.
    void selectOnly(const QList<qint64>& ids)
    {
        m_sheet->clearSelection();
        for (qint64 id : ids)
            m_sheet->toggleSelection(id);
    }
};

TEST_F(ImportSheetRunTest, ARefusedUnlockEndsTheAttemptSilently)
{
    m_services->contactsState = MessagesContactAccessState::notDetermined;
    // Turning names on while undecided relists the folder, which is the second listing waited for
    // below.
    m_settings->setUseContactsNames(true);
    ASSERT_TRUE(waitUntil([&] { return m_services->listings.size() == 2; }));
    m_services->listings.last().finish(threeChats());
    ASSERT_TRUE(waitUntil([&] { return !m_sheet->isLoadingMessagesChats(); }));
    m_holdAuthorization = true;
    m_sheet->importSelectedMessagesChats();
    EXPECT_TRUE(m_sheet->isPreparingMessagesImport());
    EXPECT_EQ(m_sheet->primaryButtonTitle(), QStringLiteral("Importing…"));
    // A refused unlock ends the attempt with no message, no contacts prompt and no importer call.
    answerAuthorization(false);
    AppTestSupport::settle();
    EXPECT_FALSE(m_sheet->isPreparingMessagesImport());
    EXPECT_FALSE(m_sheet->validationMessage());
    EXPECT_FALSE(m_sheet->importProgressMessage());
    EXPECT_EQ(m_events, QStringList({QStringLiteral("authorize")}));
    EXPECT_FALSE(m_services->calls.contains(QStringLiteral("contacts request")));
    EXPECT_TRUE(m_services->bulks.isEmpty());
    EXPECT_FALSE(m_model->isBusy());
}

TEST_F(ImportSheetRunTest, TheUnlockComesBeforeTheContactsPrompt)
{
    m_holdAuthorization = true;
    m_services->contactsState = MessagesContactAccessState::notDetermined;
    m_settings->setUseContactsNames(true);
    ASSERT_TRUE(waitUntil([&] { return m_services->listings.size() == 2; }));
    m_services->listings.last().finish(threeChats());
    ASSERT_TRUE(waitUntil([&] { return !m_sheet->isLoadingMessagesChats(); }));

    m_sheet->importSelectedMessagesChats();
    AppTestSupport::settle();
    // The contacts request waits until authorization is answered.
    EXPECT_TRUE(m_services->contactRequests.isEmpty());
    answerAuthorization(true);
    ASSERT_TRUE(waitUntil([&] { return m_services->contactRequests.size() == 1; }));
    EXPECT_EQ(m_sheet->contactsMessage(),
              QStringLiteral("Contacts is used only to show names instead of phone numbers."));
    m_services->contactsState = MessagesContactAccessState::authorized;
    m_services->contactRequests[0].finish(MessagesContactAccessState::authorized);
    ASSERT_TRUE(waitUntil([&] { return m_services->bulks.size() == 1; }));
    // The bulk run is told to use contacts once the request returns authorized.
    EXPECT_TRUE(m_services->bulks[0].useContacts);
    EXPECT_EQ(m_sheet->contactsMessage(), QStringLiteral("Using contact names available on this Mac."));
}

TEST_F(ImportSheetRunTest, SingleImportPaths)
{
    // The importer fails: a fixed sentence, the panel stays.
    selectOnly({2});
    m_sheet->importSelectedMessagesChats();
    ASSERT_TRUE(waitUntil([&] { return m_services->singles.size() == 1; }));
    EXPECT_EQ(m_services->singles[0].id, 2);
    EXPECT_FALSE(m_services->singles[0].prepare) << "no demo preparation outside demo mode";
    m_services->singles[0].fail(MessagesStoreImportError::threadNotFound());
    ASSERT_TRUE(waitUntil([&] { return !m_sheet->isPreparingMessagesImport(); }));
    EXPECT_EQ(m_sheet->validationMessage(), QStringLiteral("That conversation wasn’t available on this Mac anymore. "
                                                           "Refresh the list and try again."));

    // The store fails: the view model's alert, the panel stays with its selection.
    execute(
        QStringLiteral("CREATE TEMP TRIGGER refuse BEFORE INSERT ON threads BEGIN SELECT RAISE(ABORT, 'full'); END"));
    m_sheet->importSelectedMessagesChats();
    EXPECT_FALSE(m_sheet->validationMessage()) << "a new attempt clears the sentence";
    ASSERT_TRUE(waitUntil([&] { return m_services->singles.size() == 2; }));
    m_services->singles[1].finish(newConversation(QStringLiteral("dee")));
    ASSERT_TRUE(waitUntil([&] { return !m_sheet->isPreparingMessagesImport(); }));
    ASSERT_TRUE(m_model->alertInfo());
    EXPECT_EQ(m_model->alertInfo()->title, QStringLiteral("Import Failed"));
    EXPECT_EQ(m_events, QStringList({QStringLiteral("authorize"), QStringLiteral("authorize")}));
    // After a store failure the sheet keeps chat 2 selected so the attempt can be repeated.
    EXPECT_EQ(m_sheet->selectedChatIDsInImportOrder(), QList<qint64>({2}));

    // Stored: announced by the view model, then handed back and closed.
    execute(QStringLiteral("DROP TRIGGER refuse"));
    m_sheet->importSelectedMessagesChats();
    ASSERT_TRUE(waitUntil([&] { return m_services->singles.size() == 3; }));
    m_services->singles[2].finish(newConversation(QStringLiteral("dee")));
    ASSERT_TRUE(waitUntil([&] { return m_events.contains(QStringLiteral("close")); }));
    EXPECT_EQ(m_events.mid(2), QStringList({QStringLiteral("authorize"), QStringLiteral("completed single dee"),
                                            QStringLiteral("close")}));
    EXPECT_TRUE(m_model->statusMessage().startsWith(QStringLiteral("Imported “Dee”.")));
    EXPECT_FALSE(m_sheet->isPreparingMessagesImport());
}

// Chat A is stored first under the archive id, so chat B from the same people is stored under that
// id plus the first 8 hex digits of the FNV-1a 64 hash of B's GUID.
TEST_F(ImportSheetRunTest, ASingleImportStoredUnderASuffixedIDHandsBackThatID)
{
    // Chat 2 of another Mac's Messages database, with the same people, already holds the archive id.
    const auto chatPayload = [](const QString& chatGUID) {
        ParsedArchivePayload payload = newConversation(QStringLiteral("messages-mac-2-aaaa1111"));
        payload.sourceKind = ImportSourceKind::messagesMacBeta;
        payload.sourceChatGUID = chatGUID;
        return payload;
    };
    ASSERT_TRUE(AppTestSupport::waitFor(m_store->importArchive(chatPayload(QStringLiteral("chat-A")))));
    const QString storedID =
        QStringLiteral("messages-mac-2-aaaa1111-") + StableHash::fnv1a64Hex(QStringLiteral("chat-B")).left(8);

    selectOnly({2});
    m_sheet->importSelectedMessagesChats();
    ASSERT_TRUE(waitUntil([&] { return m_services->singles.size() == 1; }));
    m_services->singles[0].finish(chatPayload(QStringLiteral("chat-B")));
    ASSERT_TRUE(waitUntil([&] { return m_events.contains(QStringLiteral("close")); }));
    // The completion hands back the suffixed id, not the id the payload carried.
    EXPECT_EQ(m_events, QStringList({QStringLiteral("authorize"), QStringLiteral("completed single ") + storedID,
                                     QStringLiteral("close")}));
}

TEST_F(ImportSheetRunTest, BulkImporterErrorLeavesThePanelOpen)
{
    m_sheet->importSelectedMessagesChats();
    ASSERT_TRUE(waitUntil([&] { return m_services->bulks.size() == 1; }));
    EXPECT_TRUE(m_model->isBusy());
    // The bulk importer receives the model's own store, and the model stays busy until the run
    // ends.
    EXPECT_EQ(m_services->bulks[0].store, m_model->store());
    m_services->bulks[0].progress({MessagesBulkImportProgress::Phase::preparing, 0, 3, std::nullopt});
    m_services->bulks[0].fail(MessagesStoreImportError::databaseUnreadable());
    ASSERT_TRUE(waitUntil([&] { return !m_sheet->isPreparingMessagesImport(); }));
    EXPECT_FALSE(m_model->isBusy());
    EXPECT_FALSE(m_sheet->importProgressMessage());
    EXPECT_EQ(m_sheet->validationMessage(),
              QStringLiteral("Morrowlark couldn’t bring in that conversation yet. Open "
                             "Messages on this Mac, let it finish loading, then try again."));
    EXPECT_EQ(m_events, QStringList({QStringLiteral("authorize")}));
}

TEST_F(ImportSheetRunTest, BulkRunThatStoredNothingStillResetsTheLibraryView)
{
    // refresh loads the library so that the reset of the filters can be shown after the run.
    refresh(true);
    m_model->setLibraryFilters(LibraryFilters{QStringLiteral("pizza"), {}, {}, {}, false});
    m_sheet->importSelectedMessagesChats();
    ASSERT_TRUE(waitUntil([&] { return m_services->bulks.size() == 1; }));
    // Nothing stored and 3 of 3 failed, but the filters are still cleared and the thread list
    // reloaded.
    m_services->bulks[0].finish({{}, {failure(1), failure(2), failure(3)}, 3});
    ASSERT_TRUE(waitUntil([&] { return !m_sheet->isPreparingMessagesImport(); }));
    EXPECT_EQ(m_model->libraryFilters(), LibraryFilters());
    EXPECT_EQ(m_model->threads().size(), 3) << "refreshed";
    EXPECT_FALSE(m_model->isBusy());
    EXPECT_FALSE(m_sheet->importProgressMessage());
    EXPECT_EQ(m_sheet->validationMessage(),
              QStringLiteral("Morrowlark couldn’t bring in those conversations yet. Open "
                             "Messages on this Mac, let it finish loading, then try again."));
    EXPECT_EQ(m_events, QStringList({QStringLiteral("authorize")}));
}

TEST_F(ImportSheetRunTest, BulkRunHandsBackWhatItStoredWithTheCompletionText)
{
    m_sheet->importSelectedMessagesChats();
    ASSERT_TRUE(waitUntil([&] { return m_services->bulks.size() == 1; }));
    QSignalSpy changes(m_sheet.get(), &ImportSheetModel::changed);
    // Holds a reference to the recorded progress callback so three reports can be sent in a row.
    const auto& progress = m_services->bulks[0].progress;
    progress({MessagesBulkImportProgress::Phase::importing, 0, 3, QStringLiteral("Bea")});
    progress({MessagesBulkImportProgress::Phase::importing, 1, 3, QStringLiteral("Book Club")});
    progress({MessagesBulkImportProgress::Phase::importing, 2, 3, QStringLiteral("Carl")});
    AppTestSupport::settle();
    EXPECT_EQ(changes.size(), 1) << "reports coalesce into one update";
    // The report with index 2 shows as 3 of 3, because the index counts from zero.
    EXPECT_EQ(m_sheet->importProgressMessage(), QStringLiteral("Adding conversations to your library… 3 of 3"));

    // 2 stored, 1 failed, 3 requested gives the 2 of 3 completion text, with 1 counted as not
    // available locally.
    m_services->bulks[0].finish({{QStringLiteral("solo"), QStringLiteral("group")}, {failure(3)}, 3});
    ASSERT_TRUE(waitUntil([&] { return m_events.contains(QStringLiteral("close")); }));
    const QString text = QStringLiteral("2 of 3 conversations imported. 1 were not available locally.");
    EXPECT_EQ(m_model->statusMessage(), text);
    ASSERT_TRUE(m_model->activityStatusBanner());
    EXPECT_EQ(m_model->activityStatusBanner()->message, text);
    // The banner's timer is asked for a 4000 ms delay.
    EXPECT_EQ(m_clock->requestedDelays().last(), std::chrono::milliseconds(4000));
    EXPECT_EQ(m_events.mid(1), QStringList({QStringLiteral("completed all solo,group"), QStringLiteral("close")}));
    EXPECT_FALSE(m_model->isBusy());
    // The last progress text remains after the sheet has closed.
    EXPECT_EQ(m_sheet->importProgressMessage(), QStringLiteral("Adding conversations to your library… 3 of 3"));
}

TEST_F(ImportSheetRunTest, ALibraryThatCouldTakeNoMoreIsSaidOnceAndTheSheetStaysOpen)
{
    m_sheet->importSelectedMessagesChats();
    ASSERT_TRUE(waitUntil([&] { return m_services->bulks.size() == 1; }));
    const QString full = QStringLiteral("There isn’t enough free space on the disk that holds your library.");
    // The fourth field carries a storage message; when it is set the sheet shows it and stays open
    // even though one chat was stored.
    m_services->bulks[0].finish({{QStringLiteral("solo")}, {}, 3, full});
    ASSERT_TRUE(waitUntil([&] { return !m_sheet->isPreparingMessagesImport(); }));

    EXPECT_EQ(m_sheet->validationMessage(), full);
    EXPECT_FALSE(m_sheet->importProgressMessage());
    EXPECT_FALSE(m_model->activityStatusBanner()) << "no completion text counts the chats as unavailable";
    EXPECT_EQ(m_events, QStringList({QStringLiteral("authorize")}));
    EXPECT_FALSE(m_model->isBusy());
}

TEST_F(ImportSheetRunTest, TheModeHandedBackFollowsTheSelection)
{
    struct Case {
        MessagesImportMode mode;
        QList<qint64> selected;
        QList<QString> imported;
        QString expected;
    };
    const QList<Case> cases = {
        {MessagesImportMode::all, {1, 2, 3}, {QStringLiteral("a"), QStringLiteral("b")}, QStringLiteral("all")},
        {MessagesImportMode::all, {1, 3}, {QStringLiteral("a"), QStringLiteral("b")}, QStringLiteral("single")},
        {MessagesImportMode::all, {1, 2, 3}, {QStringLiteral("a")}, QStringLiteral("single")},
        {MessagesImportMode::single, {1, 2, 3}, {QStringLiteral("a"), QStringLiteral("b")}, QStringLiteral("single")},
    };
    for (const Case& entry : cases) {
        m_sheet->setImportMode(entry.mode);
        selectOnly(entry.selected);
        // all is handed back only in scope all when every listed chat was selected and more than
        // one id came back; any narrower selection or a single id gives single.
        EXPECT_EQ(rawValue(m_sheet->completionMode(entry.imported)), entry.expected);
    }
    // The static form returns all for two ids when both of its counts are zero.
    EXPECT_EQ(
        ImportSheetModel::completionMode(MessagesImportMode::all, 0, 0, {QStringLiteral("a"), QStringLiteral("b")}),
        MessagesImportMode::all);

    // One selected in scope all takes the single path and reports single.
    m_sheet->setImportMode(MessagesImportMode::all);
    selectOnly({3, 1});
    EXPECT_EQ(m_sheet->selectedChatIDsInImportOrder(), QList<qint64>({1, 3})) << "list order, not click order";
    selectOnly({1});
    m_sheet->importSelectedMessagesChats();
    ASSERT_TRUE(waitUntil([&] { return m_services->singles.size() == 1; }));
}

// Chat 2 is selected after a listing that holds only 1 and 3, so the button is enabled but the
// import finds nothing to run.
TEST_F(ImportSheetRunTest, SelectedChatsNoLongerListedAreNotImported)
{
    m_sheet->setImportMode(MessagesImportMode::single);
    m_sheet->loadMessagesChats(QStringLiteral("/m"), false);
    m_services->listings.last().finish({chat(1, QStringLiteral("Bea")), chat(3, QStringLiteral("Carl"))});
    ASSERT_TRUE(waitUntil([&] { return !m_sheet->isLoadingMessagesChats(); }));
    m_sheet->toggleSelection(2);
    EXPECT_FALSE(m_sheet->primaryActionDisabled()) << "the button counts the selection";
    m_sheet->importSelectedMessagesChats();
    AppTestSupport::settle();
    EXPECT_FALSE(m_sheet->isPreparingMessagesImport());
    EXPECT_TRUE(m_events.isEmpty());
}

TEST_F(ImportSheetRunTest, CancellingMidRunStillHandsBack)
{
    m_sheet->importSelectedMessagesChats();
    ASSERT_TRUE(waitUntil([&] { return m_services->bulks.size() == 1; }));
    m_sheet->cancel();
    // The sheet is destroyed before the run ends, yet the completion still reaches the events with
    // a second close.
    m_sheet.reset();
    m_services->bulks[0].progress({MessagesBulkImportProgress::Phase::finishing, 3, 3, std::nullopt});
    m_services->bulks[0].finish({{QStringLiteral("solo"), QStringLiteral("a1"), QStringLiteral("group")}, {}, 3});
    ASSERT_TRUE(waitUntil([&] { return m_events.size() == 4; }));
    EXPECT_EQ(m_events, QStringList({QStringLiteral("authorize"), QStringLiteral("close"),
                                     QStringLiteral("completed all solo,a1,group"), QStringLiteral("close")}));
    EXPECT_EQ(m_model->statusMessage(), QStringLiteral("3 conversations imported."));
}

TEST_F(ImportSheetRunTest, ALockMidRunKeepsWhatWasStoredButPublishesNothing)
{
    // Bulk.
    refresh(true);
    m_sheet->importSelectedMessagesChats();
    ASSERT_TRUE(waitUntil([&] { return m_services->bulks.size() == 1; }));
    // Locking and resetting the session mid run keeps the stored threads out of the model's view.
    m_model->setSessionUnlocked(false);
    m_model->resetSessionForPrivacy();
    m_services->bulks[0].finish({{QStringLiteral("solo")}, {}, 3});
    ASSERT_TRUE(waitUntil([&] { return !m_sheet->isPreparingMessagesImport(); }));
    // Only authorize is recorded: no completion is handed back and no close is sent.
    EXPECT_EQ(m_events, QStringList({QStringLiteral("authorize")}));
    EXPECT_EQ(m_model->statusMessage(), AppViewModel::defaultStatusMessage);
    EXPECT_FALSE(m_model->activityStatusBanner());
    EXPECT_TRUE(m_model->threads().isEmpty());
    EXPECT_FALSE(m_model->isBusy());

    // Single: the conversation is stored without being announced or selected.
    selectOnly({1});
    m_sheet->importSelectedMessagesChats();
    ASSERT_TRUE(waitUntil([&] { return m_services->singles.size() == 1; }));
    m_model->resetSessionForPrivacy();
    m_services->singles[0].finish(newConversation(QStringLiteral("dee")));
    ASSERT_TRUE(waitUntil([&] { return !m_sheet->isPreparingMessagesImport(); }));
    AppTestSupport::settle();
    // Two authorize events, one from each run, and nothing else.
    EXPECT_EQ(m_events.size(), 2);
    EXPECT_FALSE(m_model->selectedThreadID());
    EXPECT_EQ(m_model->statusMessage(), AppViewModel::defaultStatusMessage);
    // The conversation was still written to the store, though never announced or selected.
    const QFuture<std::optional<ThreadSummary>> stored = m_store->loadThreadSummary(QStringLiteral("dee"));
    ASSERT_TRUE(AppTestSupport::waitFor(stored));
    EXPECT_TRUE(stored.result().has_value());
}

namespace {

// The message handler is a plain function pointer that cannot capture, so warnings are collected
// in a namespace-level list.
QStringList g_importerWarnings;

void captureImporterWarning(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    // Keeps only warnings from the import logging category; every other message is ignored.
    if (type == QtWarningMsg && qstrcmp(context.category, "com.morrowlark.app.Import") == 0)
        g_importerWarnings.append(message);
}

} // namespace

TEST_F(ImportSheetRunTest, AConversationThatFailsToStoreAfterALockIsLogged)
{
    selectOnly({1});
    m_sheet->importSelectedMessagesChats();
    ASSERT_TRUE(waitUntil([&] { return m_services->singles.size() == 1; }));
    m_model->resetSessionForPrivacy();
    // Two different messages with one id: the store refuses the conversation.
    ParsedArchivePayload unstorable = newConversation(QStringLiteral("dee"));
    ImportedMessage& first = unstorable.archive.messages.first();
    first.metadataJSON = QStringLiteral(R"({"messages_guid":"G1","messages_rowid":1})");
    ImportedMessage twin = first;
    twin.bodyText = QStringLiteral("again");
    twin.metadataJSON = QStringLiteral(R"({"messages_guid":"G2","messages_rowid":2})");
    unstorable.archive.messages.append(twin);
    g_importerWarnings.clear();
    // The handler is installed only around the finish and the wait, and put back before the
    // assertion, so a failed ASSERT cannot leave it installed.
    const QtMessageHandler previous = qInstallMessageHandler(captureImporterWarning);
    m_services->singles[0].finish(unstorable);
    const bool logged = waitUntil([&] { return !g_importerWarnings.isEmpty(); });
    qInstallMessageHandler(previous);
    ASSERT_TRUE(logged);
    // The warning names the chat by its listed id, 1.
    EXPECT_TRUE(g_importerWarnings.first().startsWith(QStringLiteral("Chat 1 was not imported: ")));
    EXPECT_FALSE(m_sheet->isPreparingMessagesImport());
}

// The index in an importing report counts from zero and is capped at the total: 0 shows as 1 of 10
// and 12 as 10 of 10. Counts are grouped, so 1233 shows as 1,234.
TEST(ImportSheetTexts, ProgressAndCompletion)
{
    using Phase = MessagesBulkImportProgress::Phase;
    const struct {
        MessagesBulkImportProgress report;
        const char16_t* text;
    } progress[] = {
        {{Phase::preparing, 0, 10, std::nullopt}, u"Preparing conversations…"},
        {{Phase::importing, 0, 10, std::nullopt}, u"Adding conversations to your library… 1 of 10"},
        {{Phase::importing, 9, 10, std::nullopt}, u"Adding conversations to your library… 10 of 10"},
        {{Phase::importing, 12, 10, std::nullopt}, u"Adding conversations to your library… 10 of 10"},
        {{Phase::importing, 1233, 5000, std::nullopt}, u"Adding conversations to your library… 1,234 of 5,000"},
        {{Phase::finishing, 10, 10, std::nullopt}, u"Saving conversation index…"},
    };
    for (const auto& entry : progress)
        EXPECT_EQ(ImportSheetModel::bulkImportProgressMessage(entry.report), QString::fromUtf16(entry.text));

    MessagesBulkImportResult result;
    for (int i = 0; i < 1234; ++i)
        result.importedThreadIDs.append(QString::number(i));
    result.requestedCount = 1234;
    // When the count stored equals the count requested the short form is used; otherwise the text
    // shows both counts and the number of failures.
    EXPECT_EQ(ImportSheetModel::bulkImportCompletionMessage(result), QStringLiteral("1,234 conversations imported."));
    result.requestedCount = 1236;
    result.failures = {failure(1), failure(2)};
    EXPECT_EQ(ImportSheetModel::bulkImportCompletionMessage(result),
              QStringLiteral("1,234 of 1,236 conversations imported. 2 were not available locally."));

    using Kind = MessagesStoreImportError::Kind;
    const QString later =
        QStringLiteral("Morrowlark couldn’t bring in that conversation yet. Please try again in a moment.");
    // folderNotFound, unsupportedSchema and a non-importer error all get the same try-again-later
    // text during an import.
    EXPECT_EQ(ImportSheetModel::humanReadableImportFailure({Kind::folderNotFound, {}}), later);
    EXPECT_EQ(ImportSheetModel::humanReadableImportFailure({Kind::unsupportedSchema, {}}), later);
    EXPECT_EQ(ImportSheetModel::humanReadableImportFailure({std::nullopt, {}}), later);
}
