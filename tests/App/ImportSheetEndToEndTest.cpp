/*
 * Drives the import sheet end to end over the real Messages importer, folder lookup and
 * ArchiveStore, using Messages folders built from fixture SQL scripts under the temporary home.
 * SetUp saves the XDG variables, clears QSettings and builds the view model with contacts names
 * off; each test then opens a sheet with openSheet and steps it through helpers such as appeared,
 * chooseFolder and imported. Every helper waits with waitUntil, which pumps the Qt event loop
 * until the sheet's asynchronous work has finished. The sheet's callbacks write "<mode> <ids>" and
 * "close" into m_events, and TearDown releases the sheet, then the model, then the store, letting
 * events drain between steps.
 */
#include "App/AppViewModel.h"
#include "App/ImportSheetModel.h"
#include "App/MessagesImportSheetServices.h"
#include "Database/ArchiveStore.h"
#include "FakeImportSheetServices.h"
#include "ManualDelayScheduler.h"
#include "MessagesStoreTestCase.h"
#include "support/TestSupport.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QSettings>

// The sheet over the real importer, folder lookup and library store, with Messages folders built from the
// fixture scripts in a temporary home.
class ImportSheetEndToEndTest : public MessagesStoreTestCase {
protected:
    void SetUp() override
    {
        // Read before the base SetUp runs, so TearDown can put back whatever values were in place
        // when this test started.
        for (const char* name : {"XDG_CACHE_HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME"})
            m_savedEnvironment.append({name, qgetenv(name)});
        MessagesStoreTestCase::SetUp();
        // Clears values left by earlier tests, such as the remembered Messages folder, so the
        // sheet's automatic lookup starts from nothing.
        QSettings().clear();
        m_settings = std::make_shared<AppSettings>();
        // With names off, titles and avatar handles come straight from the stored handles, which
        // the avatar test compares as raw strings.
        m_settings->setUseContactsNames(false);
        m_store = std::make_shared<ArchiveStore>(homeFolder() + QStringLiteral("/library"));
        m_model = std::make_unique<AppViewModel>(m_store, std::make_shared<ManualDelayScheduler>(), m_settings);
        // Both fixtures unlock the session before they create any sheet.
        m_model->setSessionUnlocked(true);
    }

    void TearDown() override
    {
        // The sheet holds a reference to *m_model, so it has to go first; each settle drains work
        // queued by the object just destroyed before the next one is released.
        m_sheet.reset();
        m_model.reset();
        settle();
        m_store.reset();
        settle();
        QSettings().clear();
        MessagesStoreTestCase::TearDown();
        // The other tests of this executable keep the folders their main set up.
        for (const auto& [name, value] : std::as_const(m_savedEnvironment))
            qputenv(name, value);
    }

    // Clears the log so each panel's assertions count only its own callbacks; replacing m_sheet
    // destroys any earlier sheet.
    void openSheet(MessagesImportMode mode)
    {
        m_events.clear();
        ImportSheetCallbacks callbacks;
        // Authorization is granted at once, so an import proceeds without a prompt.
        callbacks.authorizeImport = [] { return QtFuture::makeReadyFuture(true); };
        callbacks.onImportCompleted = [this](MessagesImportMode completed, const QList<QString>& ids) {
            // Records, for example, "all messages-mac-…,messages-mac-…"; the tests take the mode
            // word and the space off the front to get the ids.
            m_events.append(rawValue(completed) + QLatin1Char(' ') + QStringList(ids).join(QLatin1Char(',')));
        };
        callbacks.onClose = [this] { m_events.append(QStringLiteral("close")); };
        // The real services look up Messages folders under homeFolder(), and the fake panels
        // answer whatever path m_panels.answer holds.
        m_sheet = std::make_unique<ImportSheetModel>(
            *m_model, std::make_shared<MessagesImportSheetServices>(homeFolder()), m_panels, mode, callbacks);
    }

    // Runs twenty fixed rounds of event processing so that continuations each queued by the
    // previous one get to run; it does not wait on any condition.
    static void settle()
    {
        for (int round = 0; round < 20; ++round)
            QCoreApplication::processEvents(QEventLoop::AllEvents);
    }

    // Polls the condition and processes events for up to 5 ms per round until it holds or the hang
    // guard expires. It then settles once more so follow-up work posted by the finished step
    // lands, and it checks the condition again, so a timeout returns false for the caller's
    // ASSERT.
    static bool waitUntil(const std::function<bool()>& condition)
    {
        const QDeadlineTimer deadline(TestSupport::hangGuardMilliseconds);
        while (!condition() && !deadline.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        settle();
        return condition();
    }

    bool listed()
    {
        // The started check is needed because, before appear, the sheet is not loading, so the
        // loading check alone would pass immediately.
        return waitUntil([this] { return m_sheet->hasStartedAutomaticLookup() && !m_sheet->isLoadingMessagesChats(); });
    }

    bool appeared()
    {
        m_sheet->appear();
        return listed();
    }

    // Lists the folder the user chooses, after the lookup the panel starts by itself.
    bool chooseFolder(const QString& folder)
    {
        // Lets the automatic lookup finish first, so its result cannot arrive after the manual
        // listing and replace it.
        if (!appeared())
            return false;
        m_panels.answer = folder;
        m_sheet->chooseMessagesStoreManually();
        return listed();
    }

    bool imported()
    {
        // Waits for the preparation to end rather than for "close", because failed imports never
        // close the sheet.
        m_sheet->importSelectedMessagesChats();
        return waitUntil([this] { return !m_sheet->isPreparingMessagesImport(); });
    }

    QList<QString> storedIDs()
    {
        // Reads the store directly rather than the view model's list, and sorts the ids so callers
        // can compare them regardless of order.
        QFuture<QList<ThreadSummary>> future = m_store->loadThreadSummaries(LibraryFilters());
        waitUntil([&] { return future.isFinished(); });
        QList<QString> ids;
        for (const ThreadSummary& summary : future.result())
            ids.append(summary.id);
        std::sort(ids.begin(), ids.end());
        return ids;
    }

    // Imports every conversation of the Messages folder, picked by hand, and refreshes the library.
    void importEverythingFrom(const QString& folder)
    {
        // A failed ASSERT here only returns from this helper, so callers wrap it in
        // ASSERT_NO_FATAL_FAILURE to stop the test.
        openSheet(MessagesImportMode::all);
        m_sheet->appear();
        ASSERT_TRUE(listed());
        m_panels.answer = folder;
        m_sheet->chooseMessagesStoreManually();
        ASSERT_TRUE(listed());
        // Selects every chat explicitly rather than relying on the mode's default selection.
        m_sheet->selectAllChats();
        m_sheet->importSelectedMessagesChats();
        ASSERT_TRUE(waitUntil([this] { return m_events.contains(QStringLiteral("close")); }));
        // Refreshes the library so that m_model->threads(), which avatarHandlesOfRows reads,
        // includes what was just imported.
        QFuture<void> refreshed = m_model->refreshLibrary(false);
        ASSERT_TRUE(waitUntil([&] { return refreshed.isFinished(); }));
    }

    // The handles that key each library row's avatars, as the sidebar draws them, in the library's order.
    QStringList avatarHandlesOfRows()
    {
        QStringList rows;
        for (const ThreadSummary& row : m_model->threads()) {
            QStringList handles;
            for (const auto& person : m_model->libraryContactsResolver().uniqueParticipants(row.participantNames, true))
                handles.append(person.avatarHandle);
            rows.append(handles.join(QLatin1Char(' ')));
        }
        return rows;
    }

    // The names point at string literals from SetUp, so they stay valid until TearDown.
    QList<std::pair<const char*, QByteArray>> m_savedEnvironment;
    std::shared_ptr<AppSettings> m_settings;
    std::shared_ptr<ArchiveStore> m_store;
    std::unique_ptr<AppViewModel> m_model;
    FakeFilePanels m_panels;
    std::unique_ptr<ImportSheetModel> m_sheet;
    QStringList m_events;
};

// The fixture script is laid out in the default Messages folder, so the automatic lookup finds it
// without a panel.
TEST_F(ImportSheetEndToEndTest, ImportsEverythingThenOneConversation)
{
    makeMessagesFolder({QStringLiteral("current.sql")});
    openSheet(MessagesImportMode::all);
    m_sheet->appear();
    ASSERT_TRUE(listed());
    EXPECT_EQ(m_sheet->messagesFolderURL(), defaultMessagesFolder());
    EXPECT_EQ(m_sheet->selectedChatIDsInImportOrder(), QList<qint64>({2, 1, 3, 4, 6}));
    EXPECT_EQ(m_sheet->primaryButtonTitle(), QStringLiteral("Import All 5 Conversations"));

    m_sheet->importSelectedMessagesChats();
    ASSERT_TRUE(waitUntil([this] { return m_events.contains(QStringLiteral("close")); }));
    // Exactly two events are expected: the completion, then the close.
    ASSERT_EQ(m_events.size(), 2);
    // Removing "all " leaves the comma-separated ids that were handed back.
    const QStringList handedBack = m_events[0].mid(4).split(QLatin1Char(','));
    EXPECT_TRUE(m_events[0].startsWith(QStringLiteral("all "))) << m_events[0].toStdString();
    EXPECT_EQ(handedBack.size(), 5);
    for (const QString& id : handedBack)
        EXPECT_TRUE(id.startsWith(QStringLiteral("messages-mac-"))) << id.toStdString();
    QList<QString> sorted = handedBack;
    std::sort(sorted.begin(), sorted.end());
    // The store holds exactly the handed-back ids, no more and no fewer.
    EXPECT_EQ(storedIDs(), sorted);
    EXPECT_EQ(m_model->statusMessage(), QStringLiteral("5 conversations imported."));
    EXPECT_EQ(m_model->threads().size(), 5);
    EXPECT_FALSE(m_model->isBusy());
    // A finished import leaves no copies of the Messages data behind.
    EXPECT_TRUE(leftoverCopies().isEmpty());

    // A second panel in scope single imports the one conversation chosen.
    openSheet(MessagesImportMode::single);
    m_sheet->appear();
    ASSERT_TRUE(listed());
    // In single scope the listing starts with nothing selected.
    EXPECT_TRUE(m_sheet->selectedMessagesChatIDs().isEmpty());
    m_sheet->toggleSelection(3);
    EXPECT_EQ(m_sheet->primaryButtonTitle(), QStringLiteral("Open Selected Conversation"));
    m_sheet->importSelectedMessagesChats();
    ASSERT_TRUE(waitUntil([this] { return m_events.contains(QStringLiteral("close")); }));
    ASSERT_EQ(m_events.size(), 2);
    // The handed-back id is chat 3's id, which carries further text after "messages-mac-3-".
    EXPECT_TRUE(m_events[0].startsWith(QStringLiteral("single messages-mac-3-"))) << m_events[0].toStdString();
    EXPECT_EQ(m_model->statusMessage(), QStringLiteral("Imported “bob@example.com”. It is ready to read now, and you "
                                                       "can search all conversations any time."));
    // Importing a chat that is already stored keeps the count at five.
    EXPECT_EQ(storedIDs().size(), 5) << "the same chat again adds nothing";
}

// Nothing exists in the default Messages folder yet, so the lookup falls back to the manual area
// while still showing the default path.
TEST_F(ImportSheetEndToEndTest, AChatDatabasePickedByHandIsListedAndItsFolderRemembered)
{
    openSheet(MessagesImportMode::all);
    m_sheet->appear();
    ASSERT_TRUE(listed());
    EXPECT_EQ(m_sheet->listArea(), ImportSheetModel::ListArea::manualFallback);
    EXPECT_EQ(m_sheet->folderLine()->title, defaultMessagesFolder());

    const QString elsewhere =
        makeMessagesFolder(homeFolder() + QStringLiteral("/Copied Messages"), {QStringLiteral("current.sql")});
    // The panel returns the chat.db file itself, and the sheet resolves it to the folder that
    // contains it.
    m_panels.answer = elsewhere + QStringLiteral("/chat.db");
    m_sheet->chooseMessagesStoreManually();
    ASSERT_TRUE(listed());
    EXPECT_EQ(m_sheet->messagesChats().size(), 5);
    EXPECT_EQ(m_sheet->messagesFolderURL(), elsewhere);
    // The chosen folder is saved in QSettings under this key, which is how the next sheet finds
    // it.
    EXPECT_EQ(QSettings().value(QStringLiteral("morrowlark.messagesFolderBookmark")).toString(), elsewhere);
    EXPECT_TRUE(m_sheet->forgetButton().shown);

    // The next panel finds the remembered folder by itself.
    openSheet(MessagesImportMode::all);
    m_sheet->appear();
    ASSERT_TRUE(listed());
    EXPECT_EQ(m_sheet->messagesFolderURL(), elsewhere);
    EXPECT_EQ(m_sheet->messagesChats().size(), 5);
}

TEST_F(ImportSheetEndToEndTest, ImporterFailuresReachTheSheetAsTheSentenceForTheirKind)
{
    // The rows run in order and share one home folder, so each row sees the files the earlier rows
    // left behind.
    const QString chatDatabase = defaultMessagesFolder() + QStringLiteral("/chat.db");
    const QString empty = homeFolder() + QStringLiteral("/Empty");
    // The default Messages folder exists but is empty, which is what the first row relies on.
    ASSERT_TRUE(QDir().mkpath(defaultMessagesFolder()));
    ASSERT_TRUE(QDir().mkpath(empty));
    struct Row {
        const char* name;
        MessagesImportMode mode;
        std::function<bool()> run; // lays the files out, then shows the panel and takes it to the failure
        QString expected;
    };
    const Row rows[] = {
        {"auto-detected folder without chat.db", MessagesImportMode::all, [this] { return appeared(); },
         QStringLiteral("Morrowlark found Messages on this Mac, but there isn’t a local conversation archive ready "
                        "yet. Open Messages and let it finish loading, then try again.")},
        {"chosen folder without chat.db", MessagesImportMode::all, [this, empty] { return chooseFolder(empty); },
         QStringLiteral("Morrowlark couldn’t find Messages in the folder you chose. Choose the Messages folder on "
                        "this Mac and try again.")},
        {"chat.db that cannot be read", MessagesImportMode::all,
         [this, chatDatabase] {
             QFile garbage(chatDatabase);
             // Four thousand bytes of 'x' replace chat.db with a file SQLite cannot read.
             if (!garbage.open(QIODevice::WriteOnly) || garbage.write(QByteArray(4096, 'x')) != 4096)
                 return false;
             garbage.close();
             return appeared();
         },
         QStringLiteral("Morrowlark found Messages on this Mac, but couldn’t read it yet. Open Messages once, then "
                        "try again. If needed, you can choose the Messages folder manually.")},
        {"chat removed between listing and import", MessagesImportMode::single,
         [this] {
             const QString folder =
                 makeMessagesFolder(homeFolder() + QStringLiteral("/Removed"), {QStringLiteral("current.sql")});
             if (!chooseFolder(folder))
                 return false;
             sqlite3* database = openFixtureDatabase(folder + QStringLiteral("/chat.db"));
             // The chat is deleted after the listing, so the selection still names chat 3 when the
             // import runs.
             const int deleted = sqlite3_exec(database, "DELETE FROM chat WHERE ROWID = 3;", nullptr, nullptr, nullptr);
             sqlite3_close(database);
             // The selection is made on the sheet's earlier listing, which still contains chat 3.
             m_sheet->toggleSelection(3);
             return deleted == SQLITE_OK && imported();
         },
         QStringLiteral("That conversation wasn’t available on this Mac anymore. Refresh the list and try again.")},
        {"chat.db removed between listing and a bulk import", MessagesImportMode::all,
         [this] {
             const QString folder =
                 makeMessagesFolder(homeFolder() + QStringLiteral("/Gone"), {QStringLiteral("current.sql")});
             // The && chain stops at the first step that fails, and the row then fails through its
             // ASSERT; chat.db is removed after the listing, before the bulk import.
             return chooseFolder(folder) && QFile::remove(folder + QStringLiteral("/chat.db")) && imported();
         },
         QStringLiteral("Morrowlark couldn’t bring in that conversation yet. Open Messages on this Mac, let it "
                        "finish loading, then try again.")},
    };
    // Each row gets a fresh sheet and must end with its sentence, with no completion or close
    // callbacks and no leftover copies.
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        openSheet(row.mode);
        ASSERT_TRUE(row.run());
        EXPECT_EQ(m_sheet->validationMessage(), row.expected);
        EXPECT_TRUE(m_events.isEmpty());
        EXPECT_TRUE(leftoverCopies().isEmpty());
    }
}

// The "there" folder adds a script with a newer conversation with the same number and its own
// group conversation.
TEST_F(ImportSheetEndToEndTest, APersonKeepsTheirAvatarThroughReimportsAndAnotherFolder)
{
    const QString here = makeMessagesFolder(homeFolder() + QStringLiteral("/Here"), {QStringLiteral("current.sql")});
    const QString there = makeMessagesFolder(homeFolder() + QStringLiteral("/There"),
                                             {QStringLiteral("current.sql"), QStringLiteral("elsewhere.sql")});
    const QString family = QStringLiteral("5557654321 5551234567 alice@example.com");
    ASSERT_NO_FATAL_FAILURE(importEverythingFrom(here));
    const QStringList first = avatarHandlesOfRows();
    // After the first import, exactly one row is the one-to-one conversation with the number, and
    // exactly one is the family group.
    ASSERT_EQ(first.count(QStringLiteral("5551234567")), 1);
    ASSERT_EQ(first.count(family), 1);

    ASSERT_NO_FATAL_FAILURE(importEverythingFrom(here));
    EXPECT_EQ(avatarHandlesOfRows(), first) << "the same folder again";

    // The other folder's newer conversation with the same number, stored with the number written another way,
    // is shown in the first one's row, which it now leads; its own group conversation is a row of its own.
    ASSERT_NO_FATAL_FAILURE(importEverythingFrom(there));
    const QStringList after = avatarHandlesOfRows();
    EXPECT_EQ(after.count(QStringLiteral("5551234567")), 1) << after.join(QStringLiteral(" | ")).toStdString();
    EXPECT_EQ(after.count(family), 1) << after.join(QStringLiteral(" | ")).toStdString();
}
