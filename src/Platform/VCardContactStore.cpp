#include "Platform/VCardContactStore.h"

#include "Platform/VCardReader.h"
#include "Utilities/RegularFileRead.h"

#include <QDir>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QStandardPaths>

#include <algorithm>
#include <cstring>

namespace {

Q_LOGGING_CATEGORY(contactsLog, "com.morrowlark.app.Contacts")

QList<QString> vCardFiles(const QDir& folder)
{
    QList<QString> paths;
    const QFileInfoList entries =
        folder.entryInfoList({QStringLiteral("*.vcf"), QStringLiteral("*.VCF")}, QDir::Files, QDir::Name);
    for (const QFileInfo& entry : entries)
        paths.append(entry.filePath());
    return paths;
}

} // namespace

VCardContactStore::VCardContactStore() : VCardContactStore(defaultFolder()) {}

VCardContactStore::VCardContactStore(const QString& folder, qint64 folderBytes)
    : m_folder(folder), m_folderBytes(folderBytes)
{
}

QString VCardContactStore::defaultFolder()
{
    return QDir(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation))
        .filePath(QStringLiteral("contacts"));
}

bool VCardContactStore::isUnreadable() const
{
    const QFileInfo info(m_folder);
    return info.exists() && !(info.isDir() && info.isReadable() && info.isExecutable());
}

std::optional<QList<VCardContact>> VCardContactStore::enumerateContacts() const
{
    const QFileInfo info(m_folder);
    if (!info.exists())
        return QList<VCardContact>();
    if (isUnreadable())
        return std::nullopt;

    const QDir root(m_folder);
    QList<QString> files = vCardFiles(root);
    const QFileInfoList books = root.entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
    for (const QFileInfo& book : books)
        files.append(vCardFiles(QDir(book.filePath())));

    QList<VCardContact> contacts;
    qint64 unread = m_folderBytes;
    for (const QString& path : files) {
        const QString sourceName = root.relativeFilePath(path);
        const RegularFileRead::Result file = RegularFileRead::read(path, std::min(maximumFileBytes, unread));
        switch (file.refusal) {
        case RegularFileRead::Refusal::none:
            break;
        case RegularFileRead::Refusal::cannotOpen:
            qCWarning(contactsLog, "Skipped %s: %s", qPrintable(sourceName), std::strerror(file.error));
            continue;
        case RegularFileRead::Refusal::notRegularFile:
            qCWarning(contactsLog, "Skipped %s: not a regular file", qPrintable(sourceName));
            continue;
        case RegularFileRead::Refusal::tooLarge:
            if (file.size > maximumFileBytes)
                qCWarning(contactsLog, "Skipped %s: larger than an address book can be", qPrintable(sourceName));
            else
                qCWarning(contactsLog, "Skipped %s: the folder's cards would pass %lld bytes", qPrintable(sourceName),
                          m_folderBytes);
            continue;
        }
        unread -= file.bytes.size();
        VCardReader::Result result = VCardReader::read(file.bytes, sourceName);
        for (const QString& problem : result.problems)
            qCWarning(contactsLog, "%s", qPrintable(problem));
        contacts.append(std::move(result.contacts));
    }
    return contacts;
}
