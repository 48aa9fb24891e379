/*
 * Gives each test a fresh library in a temporary folder, cleared QSettings, contact names off, a
 * real timer scheduler, a view model, and a root controller whose authenticator always succeeds.
 * store() and refresh() block on the store's and model's futures while running the event loop, so
 * asynchronous work has finished before a test inspects the views.
 */
#include "LibraryViewFixture.h"

#include "Platform/ContactsAuthorization.h"
#include "support/TestSupport.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QSettings>

QFuture<LocalDeviceAuthenticationResult> AcceptingAuthenticator::authenticate(const QString&)
{
    // An already finished future: the root sees authentication succeed with no prompt and without
    // waiting for an event-loop turn.
    return QtFuture::makeReadyFuture(LocalDeviceAuthenticationResult::authenticated());
}

void LibraryViewFixture::SetUp()
{
    ASSERT_TRUE(m_folder.isValid());
    QSettings().clear();
    ContactsAuthorization::setAccessPrompt({});
    m_settings = std::make_shared<AppSettings>();
    m_settings->setUseContactsNames(false);
    m_store = std::make_shared<ArchiveStore>(m_folder.filePath(QStringLiteral("library")));
    m_scheduler = std::make_shared<TimerDelayScheduler>();
    // The model and root are built after the settings, store and scheduler they take, because the
    // root holds the model and scheduler by reference.
    m_model = std::make_unique<AppViewModel>(m_store, m_scheduler, m_settings);
    m_root = std::make_unique<RootController>(*m_model, m_authenticator, *m_scheduler);
}

void LibraryViewFixture::TearDown()
{
    // Teardown goes in reverse order. Settling after each reset lets deferred deletions and queued
    // work finish before the store goes, and clearing settings keeps anything saved from reaching
    // the next test.
    m_root.reset();
    m_model.reset();
    settle();
    m_store.reset();
    settle();
    QSettings().clear();
}

void LibraryViewFixture::store(const QString& id, const QString& title, const QList<QString>& labels,
                               const QList<QString>& texts)
{
    ImportedConversationArchive archive;
    archive.id = id;
    archive.title = title;
    for (const QString& label : labels)
        archive.participants.append({label, label});
    archive.participants.append({QStringLiteral("you"), QStringLiteral("You")});
    // A fixed UTC start keeps message times independent of the clock and time zone. The message at
    // index 2 lands two days after the start.
    const QDateTime start(QDate(2024, 5, 1), QTime(9, 0), Qt::UTC);
    for (qsizetype index = 0; index < texts.size(); ++index) {
        ImportedMessage message;
        message.id = QStringLiteral("m%1").arg(index);
        message.senderID = labels.value(0);
        message.senderDisplayName = labels.value(0);
        message.bodyText = texts.at(index);
        message.timestamp = start.addDays(index);
        message.service = ServiceKind::iMessage;
        archive.messages.append(message);
    }
    QFuture<QString> stored =
        m_store->importArchive(ParsedArchivePayload::snapshot(archive, ImportSourceKind::jsonArchive));
    ASSERT_TRUE(waitUntil([&] { return stored.isFinished(); }));
    stored.result();
}

void LibraryViewFixture::refresh()
{
    QFuture<void> refreshed = m_model->refreshLibrary(false);
    ASSERT_TRUE(waitUntil([&] { return refreshed.isFinished(); }));
    settle();
}

bool LibraryViewFixture::waitUntil(const std::function<bool()>& condition)
{
    return TestSupport::waitUntil(condition);
}

void LibraryViewFixture::settle(int milliseconds)
{
    QElapsedTimer timer;
    timer.start();
    // do-while runs the event loop at least once, even when milliseconds is zero; each call
    // processes events for at most 5 ms.
    do {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    } while (timer.elapsed() < milliseconds);
}
