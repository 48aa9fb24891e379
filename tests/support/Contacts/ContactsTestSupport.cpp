#include "ContactsTestSupport.h"

#include "Platform/ContactsAuthorization.h"
#include "Platform/VCardContactStore.h"
#include "support/TestSupport.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QSettings>

ContactIndexBuilder::Indexes ContactsTestSupport::fixtureIndexes()
{
    const auto contacts = VCardContactStore(TestSupport::fixturePath(QStringLiteral("contacts"))).enumerateContacts();
    return ContactIndexBuilder::indexContacts(contacts.value(), true);
}

void ContactsTestSupport::removeContacts()
{
    const QString folder = VCardContactStore::defaultFolder();
    if (QFileInfo(folder).isDir())
        QDir(folder).removeRecursively();
    else
        QFile::remove(folder);
}

void ContactsTestSupport::installFixtureContacts()
{
    removeContacts();
    TestSupport::copyFixtureContacts(VCardContactStore::defaultFolder());
}

void ContactsTestSupport::resetConsent()
{
    QSettings().remove(ContactsAuthorization::consentSettingsKey());
    ContactsAuthorization::setAccessPrompt({});
}

void ContactsTestSupport::setConsent(bool granted)
{
    QSettings().setValue(ContactsAuthorization::consentSettingsKey(), granted);
}

bool ContactsTestSupport::waitFor(const QFuture<void>& future)
{
    const QDeadlineTimer deadline(TestSupport::hangGuardMilliseconds);
    while (!future.isFinished() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    return future.isFinished();
}

void ContactsTestSupport::FixtureContactsTest::SetUp()
{
    resetConsent();
    installFixtureContacts();
}

void ContactsTestSupport::FixtureContactsTest::TearDown()
{
    resetConsent();
    removeContacts();
}
