#include "ViewModelFixture.h"

#include "App/ThreadMergeGrouping.h"
#include "Database/SQLiteDatabase.h"

using AppTestSupport::conversation;
using AppTestSupport::message;

void ViewModelFixture::SetUp()
{
    ASSERT_TRUE(m_folder.isValid());
    AppTestSupport::resetSettingsAndContacts();
    m_settings = std::make_shared<AppSettings>();
    m_settings->setUseContactsNames(false);
    m_store = std::make_shared<ArchiveStore>(m_folder.filePath(QStringLiteral("library")));
    m_clock = std::make_shared<ManualDelayScheduler>();

    const QString bea = QStringLiteral("bea@example.org");
    store(conversation(
        QStringLiteral("solo"), QStringLiteral("Bea"), {bea},
        {message(QStringLiteral("s1"), QStringLiteral("pizza at noon?"), QStringLiteral("2024-05-03T10:00:00-04:00"),
                 bea),
         message(QStringLiteral("s2"), QStringLiteral("yes, pizza"), QStringLiteral("2024-05-03T10:05:00-04:00")),
         message(QStringLiteral("s3"), QStringLiteral("more pizza later"), QStringLiteral("2024-05-05T09:00:00-04:00"),
                 bea),
         message(QStringLiteral("s4"), QStringLiteral("bye"), QStringLiteral("2024-05-07T20:00:00-04:00"))}));
    store(conversation(QStringLiteral("a1"), QStringLiteral("Ten digits"), {QStringLiteral("4155550142")},
                       {message(QStringLiteral("m1"), QStringLiteral("coffee tomorrow"),
                                QStringLiteral("2024-05-01T09:00:00-04:00"), QStringLiteral("4155550142")),
                        message(QStringLiteral("m2"), QStringLiteral("Caf\u00E9 downtown"),
                                QStringLiteral("2024-05-01T09:30:00-04:00"))}));
    store(conversation(QStringLiteral("a2"), QStringLiteral("Same digits"), {QStringLiteral("(415) 555-0142")},
                       {message(QStringLiteral("m1"), QStringLiteral("cafe again"),
                                QStringLiteral("2024-05-02T08:00:00-04:00"), QStringLiteral("(415) 555-0142"))}));
    store(conversation(QStringLiteral("group"), QStringLiteral("Group"),
                       {QStringLiteral("x@example.org"), QStringLiteral("y@example.org")},
                       {message(QStringLiteral("g1"), QStringLiteral("group pizza"),
                                QStringLiteral("2024-04-20T12:00:00-04:00"), QStringLiteral("x@example.org"))}));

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
    const QDeadlineTimer deadline(10'000);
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
