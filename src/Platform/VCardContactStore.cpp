#include "Platform/VCardContactStore.h"

#include "Utilities/RegularFileRead.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QStandardPaths>

#include <algorithm>
#include <cstring>
#include <optional>
#include <set>
#include <utility>

#include <sys/stat.h>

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

// The real folder at a path, links followed; absent when it cannot be looked at.
std::optional<std::pair<dev_t, ino_t>> folderIdentity(const QString& path)
{
    struct stat status {};
    if (::stat(QFile::encodeName(path).constData(), &status) != 0)
        return std::nullopt;
    return std::pair(status.st_dev, status.st_ino);
}

// The limit of a load that a read passed, and what it counts.
std::pair<qsizetype, const char*> passedLimit(VCardReader::Result::Overflow overflow, const VCardReader::Limits& limits)
{
    switch (overflow) {
    case VCardReader::Result::Overflow::none:
        break;
    case VCardReader::Result::Overflow::cards:
        return {limits.cards, "cards"};
    case VCardReader::Result::Overflow::properties:
        return {limits.properties, "properties"};
    case VCardReader::Result::Overflow::textCharacters:
        return {limits.textCharacters, "characters of text"};
    }
    return {0, ""};
}

} // namespace

VCardContactStore::VCardContactStore() : VCardContactStore(defaultFolder()) {}

VCardContactStore::VCardContactStore(const QString& folder, qint64 folderBytes, const VCardReader::Limits& limits)
    : m_folder(folder), m_folderBytes(folderBytes), m_limits(limits)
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
    // A subfolder may be a link to the folder itself or to another subfolder; each real folder is read once.
    std::set<std::pair<dev_t, ino_t>> foldersRead;
    if (const auto identity = folderIdentity(m_folder))
        foldersRead.insert(*identity);
    const QFileInfoList books = root.entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
    for (const QFileInfo& book : books) {
        const auto identity = folderIdentity(book.filePath());
        if (identity && !foldersRead.insert(*identity).second) {
            qCWarning(contactsLog, "Skipped %s: its folder was already read",
                      qPrintable(root.relativeFilePath(book.filePath())));
            continue;
        }
        files.append(vCardFiles(QDir(book.filePath())));
    }

    QList<VCardContact> contacts;
    // What the files read so far left of the load's limits; a skipped file takes nothing of them.
    qint64 unheldBytes = m_folderBytes;
    VCardReader::Limits left = m_limits;
    qsizetype unreportedProblems = 0;
    for (const QString& path : files) {
        const QString sourceName = root.relativeFilePath(path);
        const RegularFileRead::Result file = RegularFileRead::read(path, std::min(maximumFileBytes, unheldBytes));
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
        VCardReader::Result result = VCardReader::read(file.bytes, sourceName, left);
        if (result.overflow != VCardReader::Result::Overflow::none) {
            const auto [limit, counted] = passedLimit(result.overflow, m_limits);
            qCWarning(contactsLog, "Skipped %s: the folder's cards would pass %lld %s", qPrintable(sourceName),
                      static_cast<long long>(limit), counted);
            continue;
        }
        // Only the photos stay of the file's bytes, and they are never more than the file.
        unheldBytes -= result.photoBytes;
        left.cards -= result.cards;
        left.properties -= result.properties;
        left.textCharacters -= result.textCharacters;
        left.problems -= result.problems.size();
        unreportedProblems += result.unreportedProblems;
        for (const QString& problem : result.problems)
            qCWarning(contactsLog, "%s", qPrintable(problem));
        contacts.append(std::move(result.contacts));
    }
    if (unreportedProblems > 0)
        qCWarning(contactsLog, "Left further problems of the contacts folder out of the log: %lld",
                  static_cast<long long>(unreportedProblems));
    return contacts;
}
