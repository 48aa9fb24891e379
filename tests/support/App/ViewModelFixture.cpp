#include "ViewModelFixture.h"
#include "support/TestSupport.h"

#include "App/ThreadMergeGrouping.h"
#include "Database/SQLiteDatabase.h"
#include "TestMessages.h"

using AppTestSupport::conversation;
using TestMessages::Message;

void ViewModelFixture::SetUp()
{
    ASSERT_TRUE(m_folder.isValid());
    AppTestSupport::resetSettingsAndContacts();
    m_settings = std::make_shared<AppSettings>();
    m_settings->setUseContactsNames(false);
    m_store = std::make_shared<ArchiveStore>(m_folder.filePath(QStringLiteral("library")));
    m_clock = std::make_shared<ManualDelayScheduler>();

    const QString bea = QStringLiteral("bea@example.org");
    store(conversation(QStringLiteral("solo"), QStringLiteral("Bea"), {bea},
                       {Message("s1").body("pizza at noon?").at("2024-05-03T10:00:00-04:00").from(bea),
                        Message("s2").body("yes, pizza").at("2024-05-03T10:05:00-04:00").outgoing(),
                        Message("s3").body("more pizza later").at("2024-05-05T09:00:00-04:00").from(bea),
                        Message("s4").body("bye").at("2024-05-07T20:00:00-04:00").outgoing()}));
    store(conversation(
        QStringLiteral("a1"), QStringLiteral("Ten digits"), {QStringLiteral("4155550142")},
        {Message("m1").body("coffee tomorrow").at("2024-05-01T09:00:00-04:00").from("4155550142"),
         Message("m2").body(QStringLiteral("Caf\u00E9 downtown")).at("2024-05-01T09:30:00-04:00").outgoing()}));
    store(conversation(QStringLiteral("a2"), QStringLiteral("Same digits"), {QStringLiteral("(415) 555-0142")},
                       {Message("m1").body("cafe again").at("2024-05-02T08:00:00-04:00").from("(415) 555-0142")}));
    store(conversation(QStringLiteral("group"), QStringLiteral("Group"),
                       {QStringLiteral("x@example.org"), QStringLiteral("y@example.org")},
                       {Message("g1").body("group pizza").at("2024-04-20T12:00:00-04:00").from("x@example.org")}));

    m_model = std::make_unique<AppViewModel>(m_store, m_clock, m_settings);
}

void ViewModelFixture::TearDown()
{
    m_model.reset();
    AppTestSupport::settle();
    // The store runs what is still queued when it goes; the results it hands back must reach the event loop
    // while the application object lives, or their continuations would find it gone.
    m_store.reset();
    AppTestSupport::settle();
    AppTestSupport::resetSettingsAndContacts();
}

QString ViewModelFixture::mergedID()
{
    return ThreadMergeGrouping::mergedID(QStringLiteral("handle:4155550142"));
}

QString ViewModelFixture::messageID(const QString& thread, const QString& id)
{
    return thread + QStringLiteral("::message::") + id;
}

void ViewModelFixture::store(const ParsedArchivePayload& payload)
{
    m_store->importArchive(payload).waitForFinished();
}

void ViewModelFixture::execute(const QString& sql)
{
    m_store->run([sql](ArchiveStoreCore& core) { core.database().execute(sql); }).waitForFinished();
}

void ViewModelFixture::refresh(bool autoSelect)
{
    ASSERT_TRUE(AppTestSupport::waitFor(m_model->refreshLibrary(autoSelect)));
}

void ViewModelFixture::selectExplicitly(const QString& id)
{
    m_model->setRequiresExplicitThreadSelectionAfterLaunch(false);
    m_model->setSelectedThreadID(id);
    ASSERT_TRUE(waitUntil([this, id] { return m_model->selectedThread() && m_model->selectedThread()->id == id; }));
}

bool ViewModelFixture::waitUntil(const std::function<bool()>& condition)
{
    const QDeadlineTimer deadline(TestSupport::hangGuardMilliseconds);
    while (!condition() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    AppTestSupport::settle();
    return condition();
}

QList<QString> ViewModelFixture::rowIDs() const
{
    QList<QString> ids;
    for (const ThreadSummary& row : m_model->threads())
        ids.append(row.id);
    return ids;
}
