#include "AppTestSupport.h"

#include "Platform/ContactsAuthorization.h"
#include "Platform/VCardContactStore.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QSettings>

namespace AppTestSupport {

ParsedArchivePayload conversation(const QString& id, const QString& title, const QList<QString>& otherLabels,
                                  const QList<ImportedMessage>& messages)
{
    ParsedArchivePayload result;
    result.archive.id = id;
    result.archive.title = title;
    for (const QString& label : otherLabels)
        result.archive.participants.append({label, label});
    result.archive.participants.append({QStringLiteral("you"), QStringLiteral("You")});
    result.archive.messages = messages;
    result.rawData = QStringLiteral("{\"id\":\"%1\"}").arg(id).toUtf8();
    result.sourceKind = ImportSourceKind::jsonArchive;
    return result;
}

void resetSettingsAndContacts()
{
    QSettings().clear();
    ContactsAuthorization::setAccessPrompt({});
    const QString folder = VCardContactStore::defaultFolder();
    if (QFileInfo(folder).isDir())
        QDir(folder).removeRecursively();
}

void installFixtureContacts()
{
    resetSettingsAndContacts();
    TestSupport::copyFixtureContacts(VCardContactStore::defaultFolder());
    QSettings().setValue(ContactsAuthorization::consentSettingsKey(), true);
}

} // namespace AppTestSupport
