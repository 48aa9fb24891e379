#include "Platform/VCardContactStore.h"

#include "Utilities/RegularFileRead.h"

#include <QByteArrayView>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QMutex>
#include <QSet>
#include <QStandardPaths>

#include <algorithm>
#include <compare>
#include <cstring>
#include <numeric>
#include <optional>
#include <set>
#include <utility>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

Q_LOGGING_CATEGORY(contactsLog, "com.morrowlark.app.Contacts")

using FolderIdentity = std::pair<dev_t, ino_t>;

// A folder open for listing, whose entries come one at a time and are never held together.
class FolderStream {
public:
    explicit FolderStream(const QString& path)
    {
        const int descriptor = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (descriptor < 0)
            return;
        struct stat status {};
        if (::fstat(descriptor, &status) == 0)
            m_stream = ::fdopendir(descriptor);
        if (!m_stream) {
            ::close(descriptor);
            return;
        }
        m_identity = {status.st_dev, status.st_ino};
    }
    FolderStream(const FolderStream&) = delete;
    FolderStream& operator=(const FolderStream&) = delete;
    ~FolderStream()
    {
        if (m_stream)
            ::closedir(m_stream);
    }

    bool isOpen() const { return m_stream != nullptr; }
    // The real folder, links followed.
    FolderIdentity identity() const { return m_identity; }
    int descriptor() const { return ::dirfd(m_stream); }

    // The next entry other than "." and "..", or null at the end.
    const dirent* next()
    {
        while (const dirent* entry = ::readdir(m_stream)) {
            if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0)
                return entry;
        }
        return nullptr;
    }

private:
    DIR* m_stream = nullptr;
    FolderIdentity m_identity{};
};

enum class EntryKind { folder, file, other };

// What a folder listing takes an entry for: a link counts as what it leads to, except that a link to no folder is a
// file (opening it checks it), and one to nothing is passed over, as are FIFOs, devices and sockets themselves.
EntryKind kindOf(const FolderStream& folder, const dirent& entry)
{
    unsigned char type = entry.d_type;
    struct stat status {};
    if (type == DT_UNKNOWN) {
        if (::fstatat(folder.descriptor(), entry.d_name, &status, AT_SYMLINK_NOFOLLOW) != 0)
            return EntryKind::other;
        type = IFTODT(status.st_mode);
    }
    if (type == DT_LNK) {
        if (::fstatat(folder.descriptor(), entry.d_name, &status, 0) != 0)
            return EntryKind::other;
        return S_ISDIR(status.st_mode) ? EntryKind::folder : EntryKind::file;
    }
    if (type == DT_DIR)
        return EntryKind::folder;
    return type == DT_REG ? EntryKind::file : EntryKind::other;
}

bool isHidden(const dirent& entry)
{
    return entry.d_name[0] == '.';
}

bool isCardFile(const dirent& entry)
{
    const QByteArrayView name(entry.d_name);
    return name.size() > 4 && name.last(4).compare(".vcf", Qt::CaseInsensitive) == 0;
}

struct Listing {
    QList<QString> files;
    // The folders held more entries than the load may look at, and the rest were not.
    bool passedEntries = false;
};

// The card files of the folder and of its immediate subfolders, as paths relative to the folder in path order (the
// folder's own, then each subfolder's by its name); each real folder is listed once. The folders are streamed and
// only the card files' names are kept, of at most the entries a load may look at, so the cap bounds what the
// listing holds. Absent when the folder cannot be listed.
std::optional<Listing> listCardFiles(const QString& folder, qsizetype entries)
{
    FolderStream root(folder);
    if (!root.isOpen())
        return std::nullopt;
    Listing listing;
    // The next entry of a folder, or null at its end and once the load has looked at all the entries it may.
    auto next = [&listing, entriesLeft = entries](FolderStream& stream) mutable -> const dirent* {
        const dirent* entry = listing.passedEntries ? nullptr : stream.next();
        if (entry && entriesLeft-- == 0) {
            listing.passedEntries = true;
            return nullptr;
        }
        return entry;
    };

    QList<QString> books;
    while (const dirent* entry = next(root)) {
        if (isHidden(*entry))
            continue;
        const EntryKind kind = kindOf(root, *entry);
        if (kind == EntryKind::folder)
            books.append(QFile::decodeName(entry->d_name));
        else if (kind == EntryKind::file && isCardFile(*entry))
            listing.files.append(QFile::decodeName(entry->d_name));
    }
    std::sort(listing.files.begin(), listing.files.end());
    std::sort(books.begin(), books.end());

    // A subfolder may be a link to the folder itself or to another subfolder; each real folder is read once.
    std::set<FolderIdentity> foldersRead{root.identity()};
    const QDir rootFolder(folder);
    for (const QString& book : books) {
        if (listing.passedEntries)
            break;
        FolderStream stream(rootFolder.filePath(book));
        if (!stream.isOpen())
            continue;
        if (!foldersRead.insert(stream.identity()).second) {
            qCWarning(contactsLog, "Skipped %s: its folder was already read", qPrintable(book));
            continue;
        }
        const qsizetype first = listing.files.size();
        while (const dirent* entry = next(stream)) {
            if (!isHidden(*entry) && isCardFile(*entry) && kindOf(stream, *entry) == EntryKind::file)
                listing.files.append(book + QLatin1Char('/') + QFile::decodeName(entry->d_name));
        }
        std::sort(listing.files.begin() + first, listing.files.end());
    }
    return listing;
}

// A file's contents as far as its status tells: the same version again holds the same problems.
struct FileVersion {
    dev_t device;
    ino_t inode;
    off_t size;
    time_t modifiedSeconds;
    long modifiedNanoseconds;

    auto operator<=>(const FileVersion&) const = default;
};

FileVersion versionOf(const struct stat& status)
{
    return {status.st_dev, status.st_ino, status.st_size, status.st_mtim.tv_sec, status.st_mtim.tv_nsec};
}

// The versions of files whose problems this process has logged. The folder is read several times a session, and a
// file's problems are the same at each read until the file changes; logged at each, one broken file would fill the
// log.
class LoggedFiles {
public:
    static bool contains(const FileVersion& version)
    {
        Record& record = instance();
        const QMutexLocker lock(&record.mutex);
        return record.versions.contains(version);
    }

    // True for the one load that is to log the file's problems.
    static bool claim(const FileVersion& version)
    {
        Record& record = instance();
        const QMutexLocker lock(&record.mutex);
        // A load meets no more files than its entries, so one load's always fit; a session's changed files may fill
        // the record, which then starts again at the cost of logging each file's problems once more.
        if (record.versions.size() >= size_t(VCardContactStore::maximumEntries))
            record.versions.clear();
        return record.versions.insert(version).second;
    }

private:
    struct Record {
        QMutex mutex;
        std::set<FileVersion> versions;
    };

    static Record& instance()
    {
        static Record record;
        return record;
    }
};

// True for the one load in this session that is to say that the folder holds more entries than a load looks at; every
// load of it still stops at them.
bool claimEntriesNotice(const QString& folder)
{
    static QMutex mutex;
    static QSet<QString> folders;
    const QMutexLocker lock(&mutex);
    if (folders.contains(folder))
        return false;
    folders.insert(folder);
    return true;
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

// Log lines of a load, in the order of its reads: of a file skipped, logged at every load, or the problems of a
// file's cards, logged once a session for each version of the file.
struct Report {
    std::optional<FileVersion> problemsOf;
    QList<QString> lines;
    // Problems past what the load logs, counted.
    qsizetype unreported = 0;
};

// One reading of a folder's files in a given order, within what a load may hold.
struct Load {
    // By the files' index, so that the cards come out by path whatever the order.
    QList<QList<VCardContact>> contactsByFile;
    QList<Report> reports;
    // A file would have taken the load past one of its limits.
    bool passedLimit = false;
    // Names of files opened before under another name, counted in one log line so that many links to one file cannot
    // fill the log.
    qsizetype filesOpenedBefore = 0;
};

enum class AtLimit { stop, skipFile };

Load readFiles(const QDir& root, const QList<QString>& files, const QList<qsizetype>& order, qint64 folderBytes,
               const VCardReader::Limits& limits, AtLimit atLimit)
{
    Load load;
    load.contactsByFile.resize(files.size());
    // What the files read so far left of the load's limits; a skipped file takes nothing of them.
    qint64 unheldBytes = folderBytes;
    qint64 unreadBytes = VCardContactStore::readsOfFolderBytes * folderBytes;
    VCardReader::Limits left = limits;
    // A file may be reached through links or hard links, as a folder may; each real file is read once.
    std::set<std::pair<dev_t, ino_t>> filesOpened;
    for (const qsizetype index : order) {
        const QString& sourceName = files[index];
        const auto skip = [&](const QString& reason) {
            load.reports.append({std::nullopt, {QStringLiteral("Skipped %1: %2").arg(sourceName, reason)}});
        };
        const RegularFileRead::OpenFile opened = RegularFileRead::OpenFile::open(root.filePath(sourceName));
        if (opened.refusal() == RegularFileRead::Refusal::none &&
            !filesOpened.insert({opened.status().st_dev, opened.status().st_ino}).second) {
            ++load.filesOpenedBefore;
            continue;
        }
        const RegularFileRead::Result file =
            RegularFileRead::read(opened, std::min({VCardContactStore::maximumFileBytes, unheldBytes, unreadBytes}));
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
        // Problems already logged take nothing of what the load logs, and their lines are never made.
        const FileVersion version = versionOf(opened.status());
        const bool logged = LoggedFiles::contains(version);
        VCardReader::Limits fileLimits = left;
        if (logged)
            fileLimits.problems = 0;
        VCardReader::Result result = VCardReader::read(file.bytes, sourceName, fileLimits);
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
        if (!logged && (!result.problems.isEmpty() || result.unreportedProblems > 0))
            load.reports.append({version, std::move(result.problems), result.unreportedProblems});
        load.contactsByFile[index] = std::move(result.contacts);
    }
    return load;
}

} // namespace

VCardContactStore::VCardContactStore() : VCardContactStore(defaultFolder()) {}

VCardContactStore::VCardContactStore(const QString& folder, qint64 folderBytes, const VCardReader::Limits& limits,
                                     qsizetype entries)
    : m_folder(folder), m_folderBytes(folderBytes), m_limits(limits), m_entries(entries)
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

    const std::optional<Listing> listing = listCardFiles(m_folder, m_entries);
    if (!listing)
        return std::nullopt;
    if (listing->passedEntries && claimEntriesNotice(m_folder))
        qCWarning(contactsLog, "Skipped the rest of the contacts folder: its folders hold more than %lld entries",
                  static_cast<long long>(m_entries));
    const QList<QString>& files = listing->files;
    const QDir root(m_folder);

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
        for (const QString& file : files) {
            struct stat status {};
            sizes.append(::stat(QFile::encodeName(root.filePath(file)).constData(), &status) == 0 ? status.st_size : 0);
        }
        std::stable_sort(order.begin(), order.end(),
                         [&sizes](qsizetype a, qsizetype b) { return sizes[a] < sizes[b]; });
        load = readFiles(root, files, order, m_folderBytes, m_limits, AtLimit::skipFile);
    }

    qsizetype unreportedProblems = 0;
    for (const Report& report : load.reports) {
        if (report.problemsOf && !LoggedFiles::claim(*report.problemsOf))
            continue;
        for (const QString& line : report.lines)
            qCWarning(contactsLog, "%s", qPrintable(line));
        unreportedProblems += report.unreported;
    }
    if (load.filesOpenedBefore > 0)
        qCWarning(contactsLog, "Skipped names of files that the load met before under another name: %lld",
                  static_cast<long long>(load.filesOpenedBefore));
    if (unreportedProblems > 0)
        qCWarning(contactsLog, "Left further problems of the contacts folder out of the log: %lld",
                  static_cast<long long>(unreportedProblems));
    QList<VCardContact> contacts;
    for (QList<VCardContact>& fileContacts : load.contactsByFile)
        contacts.append(std::move(fileContacts));
    return contacts;
}
