/*
 * Tests Wi-Fi sending from AppViewModel to a phone. The fixture swaps in a server factory that
 * listens on loopback and records every archives provider it receives, and the tests call those
 * providers directly through runProvider to inspect the file names, progress reports and skipped
 * counts. Other tests build WiFiSyncArchivesSource providers with wrapped exporters to check that
 * conversations are prepared concurrently but kept in store order, that failures and oversized
 * files are counted, how an empty or unreadable library behaves, and that ending a send during a
 * SimulatedPhone session stops the provider. The last test checks the shape of transferName's file
 * names.
 */
#include "App/WiFiSend.h"
#include "Database/ArchiveStoreCore.h"
#include "Database/SQLiteDatabase.h"
#include "Export/MorrowlarkArchiveExport.h"
#include "Utilities/StringHelpers.h"
#include "ViewModelFixture.h"
#include "simulated_phone/SimulatedPhone.h"
#include "support/TestSupport.h"

#include <QMutex>
#include <QRegularExpression>
#include <QSemaphore>
#include <QSignalSpy>
#include <QTest>
#include <QtConcurrent/QtConcurrentRun>
#include <atomic>

namespace {

// One provider call: its result, plus each (done, total) progress report in the order it arrived.
struct ProviderRun {
    WiFiSyncArchives archives;
    QList<QPair<int, int>> progress;
};

// Runs the provider on the calling thread and returns once it finishes. The mutex serializes
// appends in case progress is reported from several threads. The second callback always returns
// false.
ProviderRun runProvider(const WiFiSyncArchivesProvider& provider)
{
    ProviderRun run;
    QMutex mutex;
    run.archives = provider(
        [&](int done, int total) {
            const QMutexLocker locker(&mutex);
            run.progress.append({done, total});
        },
        [] { return false; });
    return run;
}

// File names in the order the provider returned them.
QStringList names(const WiFiSyncArchives& archives)
{
    QStringList result;
    for (const WiFiSyncArchive& file : archives.files)
        result.append(file.name);
    return result;
}

class AppViewModelWiFiTest : public ViewModelFixture {
protected:
    void SetUp() override
    {
        ViewModelFixture::SetUp();
        // Servers of these tests listen on loopback and announce nothing; each provider they get is kept.
        m_model->wifiSend().setServerFactory([this](WiFiSyncArchivesProvider provider) {
            // Each provider is kept, so m_providers.size() counts the servers the model has
            // created.
            m_providers.append(provider);
            MorrowlarkWiFiSyncServer::Options options;
            options.engine.address = QHostAddress::LocalHost;
            options.hostName = [] { return QtFuture::makeReadyFuture(QStringLiteral("Test Mac")); };
            return std::make_unique<MorrowlarkWiFiSyncServer>(std::move(provider), options);
        });
    }

    // Releases the kept providers, and whatever they hold, before the fixture's own teardown runs.
    void TearDown() override
    {
        m_providers.clear();
        ViewModelFixture::TearDown();
    }

    // The stored conversations in the store's own list order.
    QList<ThreadSummary> storedOrder() { return m_store->loadThreadSummaries(LibraryFilters{}).result(); }

    // Builds the expected file names in the store's list order, whatever order the id set iterates
    // in.
    QStringList expectedNames(const QSet<QString>& ids)
    {
        QStringList result;
        for (const ThreadSummary& summary : storedOrder())
            if (ids.contains(summary.id))
                result.append(WiFiSyncArchivesSource::transferName(summary.title));
        return result;
    }

    QList<WiFiSyncArchivesProvider> m_providers;
};

} // namespace

TEST_F(AppViewModelWiFiTest, AWholeLibrarySendPreparesEveryStoredConversationInTheStoresOrder)
{
    m_model->beginWiFiSyncToIPhone(WiFiSyncScope::entireLibrary());
    ASSERT_NE(m_model->wifiSyncServer(), nullptr);
    EXPECT_EQ(m_model->wifiSyncServer()->state().kind, MorrowlarkWiFiSyncServer::State::Kind::waitingForPhone);
    ASSERT_EQ(m_providers.size(), 1);

    const ProviderRun run = runProvider(m_providers.first());
    EXPECT_EQ(names(run.archives), expectedNames({QStringLiteral("solo"), QStringLiteral("a1"), QStringLiteral("a2"),
                                                  QStringLiteral("group")}));
    // One report before any work (0 of 4), then one per conversation.
    EXPECT_EQ(run.progress, (QList<QPair<int, int>>{{0, 4}, {1, 4}, {2, 4}, {3, 4}, {4, 4}}));
    EXPECT_EQ(run.archives.skipped, 0);
    EXPECT_TRUE(run.archives.files.first().data.startsWith("{\n"));
}

TEST_F(AppViewModelWiFiTest, ConversationsArePreparedTogetherAndKeepTheStoresOrder)
{
    // The first conversation finishes last, and only once the second has been started.
    QSemaphore secondStarted;
    std::atomic<int> calls = 0;
    std::atomic<bool> overlapped = false;
    WiFiSyncArchivesSource::Options options = WiFiSyncArchivesSource::defaultOptions();
    const WiFiSyncArchivesSource::Exporter real = options.exporter;
    // Call 1 returns a future that waits on another thread until call 2 has begun. If
    // conversations were prepared one at a time, call 2 would only begin after call 1 finished,
    // tryAcquire would time out, and overlapped would stay false.
    options.exporter = [&](ArchiveStoreInterface& store, const QString& id) {
        const int call = ++calls;
        if (call == 2)
            secondStarted.release();
        if (call != 1)
            return real(store, id);
        return QtConcurrent::run([&, id] {
            overlapped = secondStarted.tryAcquire(1, TestSupport::hangGuardMilliseconds);
            return real(store, id).result();
        });
    };
    const ProviderRun run = runProvider(WiFiSyncArchivesSource::make(m_store, WiFiSyncScope::entireLibrary(), options));
    EXPECT_TRUE(overlapped.load());
    EXPECT_EQ(run.progress, (QList<QPair<int, int>>{{0, 4}, {1, 4}, {2, 4}, {3, 4}, {4, 4}}));

    // Each file is the one a conversation exported alone gives, but for the moment of the export.
    const QList<ThreadSummary> stored = storedOrder();
    ASSERT_EQ(run.archives.files.size(), stored.size());
    // The export moment differs between the two exports, so the exported_at field is removed
    // before comparing.
    const QRegularExpression exportedAt(QStringLiteral("\"exported_at\": \"[^\"]*\""));
    const auto withoutMoment = [&](const QByteArray& data) { return QString::fromUtf8(data).remove(exportedAt); };
    for (qsizetype index = 0; index < stored.size(); ++index) {
        SCOPED_TRACE(stored.at(index).id.toStdString());
        EXPECT_EQ(run.archives.files.at(index).name, WiFiSyncArchivesSource::transferName(stored.at(index).title));
        EXPECT_EQ(withoutMoment(run.archives.files.at(index).data),
                  withoutMoment(exportMorrowlarkArchiveData(*m_store, stored.at(index).id).result()));
    }
}

TEST_F(AppViewModelWiFiTest, ASelectionSendCoversTheStoredConversationsBehindTheEntry)
{
    refresh(false);
    struct Case {
        QString entry;
        QSet<QString> stored;
    };
    const QList<Case> cases = {
        {QStringLiteral("solo"), {QStringLiteral("solo")}},
        {mergedID(), {QStringLiteral("a1"), QStringLiteral("a2")}},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.entry.toStdString());
        // Each entry is selected under the fixture's rule, and the send covers the stored
        // conversations behind it, so the merged entry yields files for both a1 and a2.
        selectExplicitly(test.entry);
        m_model->beginWiFiSyncToIPhoneForSelection();
        ASSERT_NE(m_model->wifiSyncServer(), nullptr);
        const ProviderRun run = runProvider(m_providers.last());
        EXPECT_EQ(names(run.archives), expectedNames(test.stored));
        m_model->endWiFiSyncToIPhone();
    }
    // The first provider still yields solo's file after its send has ended.
    EXPECT_EQ(names(runProvider(m_providers.first()).archives),
              QStringList{QStringLiteral("Morrowlark-bea.morrowlarkarchive")});
}

TEST_F(AppViewModelWiFiTest, WithoutALoadedConversationASelectionSendDoesNothing)
{
    // With no selection loaded, no server is created and the change signal never fires.
    QSignalSpy changes(m_model.get(), &AppViewModel::wifiSyncServerChanged);
    m_model->beginWiFiSyncToIPhoneForSelection();
    EXPECT_EQ(m_model->wifiSyncServer(), nullptr);
    EXPECT_EQ(changes.count(), 0);
}

TEST_F(AppViewModelWiFiTest, AnOpenSendKeepsItsServerAndScopeAndClosingThenSendingAgainMakesANewOne)
{
    QSignalSpy changes(m_model.get(), &AppViewModel::wifiSyncServerChanged);
    m_model->beginWiFiSyncToIPhone(WiFiSyncScope::threads({QStringLiteral("group")}));
    MorrowlarkWiFiSyncServer* first = m_model->wifiSyncServer();
    // A second begin while a send is open keeps the first server and its group-only scope, and
    // asks for no new provider.
    m_model->beginWiFiSyncToIPhone(WiFiSyncScope::entireLibrary());
    EXPECT_EQ(m_model->wifiSyncServer(), first);
    EXPECT_EQ(m_providers.size(), 1);
    EXPECT_EQ(names(runProvider(m_providers.first()).archives), expectedNames({QStringLiteral("group")}));

    m_model->endWiFiSyncToIPhone();
    EXPECT_EQ(m_model->wifiSyncServer(), nullptr);
    // Ending a send that is already closed does nothing. The three signals are: created, ended,
    // created again.
    m_model->endWiFiSyncToIPhone();
    m_model->beginWiFiSyncToIPhone(WiFiSyncScope::entireLibrary());
    EXPECT_EQ(m_providers.size(), 2);
    EXPECT_EQ(runProvider(m_providers.last()).archives.files.size(), 4);
    EXPECT_EQ(changes.count(), 3);
}

TEST_F(AppViewModelWiFiTest, ConversationsThatCannotBePreparedAreCountedAndLeftOut)
{
    std::atomic<int> calls = 0;
    WiFiSyncArchivesSource::Options options = WiFiSyncArchivesSource::defaultOptions();
    const WiFiSyncArchivesSource::Exporter real = options.exporter;
    // The second conversation's export throws. It is left out and counted in skipped, but progress
    // still advances past it.
    options.exporter = [&calls, real](ArchiveStoreInterface& store, const QString& id) {
        if (++calls == 2)
            throw std::runtime_error("database is locked");
        return real(store, id);
    };
    const ProviderRun failing = runProvider(WiFiSyncArchivesSource::make(
        m_store, WiFiSyncScope::threads({QStringLiteral("group"), QStringLiteral("solo"), QStringLiteral("a1")}),
        options));
    EXPECT_EQ(failing.archives.files.size(), 2);
    EXPECT_EQ(failing.archives.skipped, 1);
    EXPECT_EQ(failing.progress, (QList<QPair<int, int>>{{0, 3}, {1, 3}, {2, 3}, {3, 3}}));

    // A file larger than the phone accepts is left out the same way; an id of nothing is left out silently.
    WiFiSyncArchivesSource::Options small = WiFiSyncArchivesSource::defaultOptions();
    // solo's archive is bigger than 16 bytes, so it is skipped. The missing id is not even counted
    // in the total, which is why progress runs to 1.
    small.maximumArchiveSize = 16;
    const ProviderRun oversized = runProvider(WiFiSyncArchivesSource::make(
        m_store, WiFiSyncScope::threads({QStringLiteral("solo"), QStringLiteral("missing")}), small));
    EXPECT_EQ(oversized.archives, (WiFiSyncArchives{{}, 1}));
    EXPECT_EQ(oversized.progress, (QList<QPair<int, int>>{{0, 1}, {1, 1}}));
}

TEST_F(AppViewModelWiFiTest, AnEmptyLibraryGivesNoFilesAndAnUnreadableListFailsTheProvider)
{
    QTemporaryDir emptyFolder;
    auto empty = std::make_shared<ArchiveStore>(emptyFolder.filePath(QStringLiteral("library")));
    const ProviderRun run = runProvider(WiFiSyncArchivesSource::make(empty, WiFiSyncScope::entireLibrary()));
    EXPECT_EQ(run.archives, WiFiSyncArchives());
    // An empty library still reports progress once, as 0 of 0.
    EXPECT_EQ(run.progress, (QList<QPair<int, int>>{{0, 0}}));
    empty.reset();

    execute(QStringLiteral("ALTER TABLE threads RENAME TO threads_elsewhere;"));
    // With the threads table renamed, the conversation list cannot be read, so the provider throws
    // instead of returning archives.
    EXPECT_ANY_THROW(runProvider(WiFiSyncArchivesSource::make(m_store, WiFiSyncScope::entireLibrary())));
}

TEST_F(AppViewModelWiFiTest, EndingMidSendClosesThePhonesConnectionAndDropsTheProvidersLateResult)
{
    QSemaphore entered;
    QSemaphore release;
    std::atomic<int> calls = 0;
    WiFiSyncArchivesSource::Options options = WiFiSyncArchivesSource::defaultOptions();
    const WiFiSyncArchivesSource::Exporter real = options.exporter;
    // Each export signals that it has begun, then blocks until the test releases it.
    options.exporter = [&, real](ArchiveStoreInterface& store, const QString& id) {
        ++calls;
        entered.release();
        release.acquire();
        return real(store, id);
    };
    m_model->wifiSend().setArchivesOptions(options);
    m_model->beginWiFiSyncToIPhone(WiFiSyncScope::entireLibrary());
    MorrowlarkWiFiSyncServer* server = m_model->wifiSyncServer();
    ASSERT_TRUE(TestSupport::waitUntil([&] { return server->listeningPort() != 0; }));

    SimulatedPhone phone;
    ASSERT_TRUE(phone.connectTo(QHostAddress::LocalHost, server->listeningPort()));
    // Walks the pairing: hello, then the server's reply, then the pairing state, then the server's
    // own code sent back, then acceptance. Only after acceptance does the provider begin its first
    // export.
    phone.sendMessage(SimulatedPhone::control(QStringLiteral("hello")));
    ASSERT_TRUE(phone.expectMessage());
    ASSERT_TRUE(
        TestSupport::waitUntil([&] { return server->state().kind == MorrowlarkWiFiSyncServer::State::Kind::pairing; }));
    phone.sendMessage(
        SimulatedPhone::control(QStringLiteral("code"), QStringLiteral("code"), server->state().report.code));
    ASSERT_EQ(phone.expectMessage()->value(QStringLiteral("t")).toString(), QStringLiteral("accepted"));
    ASSERT_TRUE(entered.tryAcquire(1, TestSupport::hangGuardMilliseconds));

    // What the session lock does.
    m_model->endWiFiSyncToIPhone();
    EXPECT_EQ(m_model->wifiSyncServer(), nullptr);
    EXPECT_TRUE(phone.expectClosed());
    // Enough permits for every conversation. If the provider had continued, calls would rise above
    // 1 within the wait.
    release.release(4);
    QTest::qWait(300);
    // The provider stopped at its next conversation.
    EXPECT_EQ(calls.load(), 1);
}

TEST(WiFiSyncTransferName, IsTheSlugCutToFitAFileName)
{
    // The title is lowercased and spaces become hyphens, between the "Morrowlark-" prefix and the
    // ".morrowlarkarchive" suffix.
    EXPECT_EQ(WiFiSyncArchivesSource::transferName(QStringLiteral("Trip to Oslo")),
              u"Morrowlark-trip-to-oslo.morrowlarkarchive");
    // A title with no usable characters falls back to "thread".
    EXPECT_EQ(WiFiSyncArchivesSource::transferName(QStringLiteral("🎉🎉")), u"Morrowlark-thread.morrowlarkarchive");
    QStringList names;
    for (int i = 0; i < 8; ++i)
        names.append(QStringLiteral("Екатерина Александрова"));
    const QString title = names.join(QStringLiteral(", "));
    const QString name = WiFiSyncArchivesSource::transferName(title);
    EXPECT_LE(name.toUtf8().size(), 255 - 11);
    ASSERT_TRUE(name.startsWith(u"Morrowlark-") && name.endsWith(u".morrowlarkarchive"));
    // mid(11) drops "Morrowlark-" (11 characters) and chopped(18) drops ".morrowlarkarchive" (18
    // characters), leaving the slug. The slug must be a prefix of the full slugified title and
    // longer than 200 bytes, so it is cut only near the limit.
    const QString slug = name.mid(11).chopped(18);
    EXPECT_TRUE(slugified(title).startsWith(slug));
    EXPECT_GT(slug.toUtf8().size(), 200);
}
