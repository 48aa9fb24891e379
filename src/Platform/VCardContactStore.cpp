#include "Platform/VCardContactStore.h"

#include "Platform/VCardReader.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QStandardPaths>

namespace {

Q_LOGGING_CATEGORY(contactsLog, "com.morrowlark.app.Contacts")

// Larger files are not address books; reading them whole would only cost memory.
constexpr qint64 maximumFileSize = qint64(256) * 1024 * 1024;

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

VCardContactStore::VCardContactStore() : m_folder(defaultFolder()) {}

VCardContactStore::VCardContactStore(const QString& folder) : m_folder(folder) {}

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
    for (const QString& path : files) {
        const QString sourceName = root.relativeFilePath(path);
        QFile file(path);
        if (file.size() > maximumFileSize) {
            qCWarning(contactsLog, "Skipped %s: larger than an address book can be", qPrintable(sourceName));
            continue;
        }
        // Unbuffered: the whole file is wanted at once, so Qt's read buffer would only add a copy.
        if (!file.open(QIODevice::ReadOnly | QIODevice::Unbuffered)) {
            qCWarning(contactsLog, "Skipped %s: %s", qPrintable(sourceName), qPrintable(file.errorString()));
            continue;
        }
        const QByteArray bytes = file.readAll();
        VCardReader::Result result = VCardReader::read(bytes, sourceName);
        for (const QString& problem : result.problems)
            qCWarning(contactsLog, "%s", qPrintable(problem));
        contacts.append(std::move(result.contacts));
    }
    return contacts;
}
