#include "Platform/VCardContactStore.h"

#include "Utilities/RegularFileRead.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QStandardPaths>

#include <algorithm>
#include <cstring>
#include <numeric>
#include <optional>
#include <set>
#include <utility>

#include <sys/stat.h>

namespace {

Q_LOGGING_CATEGORY(contactsLog, "com.morrowlark.app.Contacts")

QFileInfoList vCardFiles(const QDir& folder)
{
    return folder.entryInfoList({QStringLiteral("*.vcf"), QStringLiteral("*.VCF")}, QDir::Files, QDir::Name);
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

// One reading of a folder's files in a given order, within what a load may hold.
struct Load {
    // By the files' index, so that the cards come out by path whatever the order.
    QList<QList<VCardContact>> contactsByFile;
    QList<QString> warnings;
    qsizetype unreportedProblems = 0;
    // A file would have taken the load past one of its limits.
    bool passedLimit = false;
};

enum class AtLimit { stop, skipFile };

Load readFiles(const QDir& root, const QFileInfoList& files, const QList<qsizetype>& order, qint64 folderBytes,
               const VCardReader::Limits& limits, AtLimit atLimit)
{
    Load load;
    load.contactsByFile.resize(files.size());
    // What the files read so far left of the load's limits; a skipped file takes nothing of them.
    qint64 unheldBytes = folderBytes;
    qint64 unreadBytes = VCardContactStore::readsOfFolderBytes * folderBytes;
    VCardReader::Limits left = limits;
    for (const qsizetype index : order) {
        const QString sourceName = root.relativeFilePath(files[index].filePath());
        const auto skip = [&](const QString& reason) {
            load.warnings.append(QStringLiteral("Skipped %1: %2").arg(sourceName, reason));
        };
        const RegularFileRead::Result file = RegularFileRead::read(
            files[index].filePath(), std::min({VCardContactStore::maximumFileBytes, unheldBytes, unreadBytes}));
        switch (file.refusal) {
        case RegularFileRead::Refusal::none:
            break;
        case RegularFileRead::Refusal::cannotOpen:
            skip(QString::fromLocal8Bit(std::strerror(file.error)));
            continue;
        case RegularFileRead::Refusal::notRegularFile:
            skip(QStringLiteral("not a regular file"));
            continue;
        case RegularFileRead::Refusal::tooLarge:
            if (file.size > VCardContactStore::maximumFileBytes) {
                skip(QStringLiteral("larger than an address book can be"));
                continue;
            }
            load.passedLimit = true;
            if (atLimit == AtLimit::stop)
                return load;
            if (file.size > unheldBytes)
                skip(QStringLiteral("the folder's cards would pass %1 bytes").arg(folderBytes));
            else
                skip(QStringLiteral("the folder's files would pass %1 bytes read")
                         .arg(VCardContactStore::readsOfFolderBytes * folderBytes));
            continue;
        }
        unreadBytes -= file.bytes.size();
        VCardReader::Result result = VCardReader::read(file.bytes, sourceName, left);
        if (result.overflow != VCardReader::Result::Overflow::none) {
            load.passedLimit = true;
            if (atLimit == AtLimit::stop)
                return load;
            const auto [limit, counted] = passedLimit(result.overflow, limits);
            skip(QStringLiteral("the folder's cards would pass %1 %2")
                     .arg(QString::number(limit), QLatin1String(counted)));
            continue;
        }
        // Only the photos stay of the file's bytes, and they are never more than the file.
        unheldBytes -= result.photoBytes;
        left.cards -= result.cards;
        left.properties -= result.properties;
        left.textCharacters -= result.textCharacters;
        left.problems -= result.problems.size();
        load.unreportedProblems += result.unreportedProblems;
        load.warnings.append(std::move(result.problems));
        load.contactsByFile[index] = std::move(result.contacts);
    }
    return load;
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
    QFileInfoList files = vCardFiles(root);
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

    // A folder that fits the load is read whole in any order, and path order costs nothing beyond the reads. Once a
    // file would pass a limit, the order decides which files are left out, so the folder is read again smallest
    // first: the limits lie far above what a small file can keep, so the file left out is the large one that would
    // pass, never the smaller ones after it by name. Looking up every file's size costs a load about a tenth more,
    // which only a folder that needs the order pays.
    QList<qsizetype> order(files.size());
    std::iota(order.begin(), order.end(), 0);
    Load load = readFiles(root, files, order, m_folderBytes, m_limits, AtLimit::stop);
    if (load.passedLimit) {
        load = Load();
        QList<qint64> sizes;
        sizes.reserve(files.size());
        for (const QFileInfo& file : files)
            sizes.append(file.size());
        std::stable_sort(order.begin(), order.end(),
                         [&sizes](qsizetype a, qsizetype b) { return sizes[a] < sizes[b]; });
        load = readFiles(root, files, order, m_folderBytes, m_limits, AtLimit::skipFile);
    }

    for (const QString& warning : load.warnings)
        qCWarning(contactsLog, "%s", qPrintable(warning));
    if (load.unreportedProblems > 0)
        qCWarning(contactsLog, "Left further problems of the contacts folder out of the log: %lld",
                  static_cast<long long>(load.unreportedProblems));
    QList<VCardContact> contacts;
    for (QList<VCardContact>& fileContacts : load.contactsByFile)
        contacts.append(std::move(fileContacts));
    return contacts;
}
