/*
 * Resolves stored paths to local files and reads those files for an export, caching per path
 * whether each is a regular file, its size and its SHA-256. size() and sha256() consult the cache
 * that facts() fills; sha256() and copy() both go through readFile(), which opens the path afresh,
 * checks it again and streams it in chunks through one BackgroundSha256 and, for a copy, into the
 * destination, so a copied file is never read twice for its checksum.
 */
#include "Export/ExportSourceFiles.h"

#include "Export/BackgroundSha256.h"
#include "Export/ExportFileError.h"
#include "Export/ExportFileManager.h"
#include "Utilities/StoredFile.h"
#include "Utilities/StringHelpers.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QIODevice>
#include <QUrl>
#include <memory>
#include <unistd.h>

namespace {

constexpr qsizetype readChunkSize = 1024 * 1024;

// Writes every byte, asking again after a short write so that a full disk reports its reason.
bool writeAll(QIODevice& output, QByteArrayView data)
{
    // A short write only advances the view: when 600 KiB of a 1 MiB chunk are taken, the other 424
    // KiB are offered again, and only a write returning 0 or less ends in false.
    while (!data.isEmpty()) {
        const qint64 written = output.write(data.data(), data.size());
        if (written <= 0)
            return false;
        data = data.sliced(qsizetype(written));
    }
    return true;
}

} // namespace

ExportSourceFiles::ExportSourceFiles(ExportFileManager& fileManager, Progress progress)
    : m_fileManager(fileManager), m_progress(std::move(progress)),
      m_hash(std::make_unique<BackgroundSha256>(readChunkSize))
{
}

ExportSourceFiles::~ExportSourceFiles() = default;

std::optional<QString> ExportSourceFiles::sourceLocation(const std::optional<QString>& storedPath)
{
    const std::optional<QString> trimmed = storedPath ? nilIfBlank(*storedPath) : std::nullopt;
    if (!trimmed)
        return std::nullopt;
    QString path;
    if (trimmed->startsWith(QLatin1String("file://"))) {
        const QUrl url(*trimmed, QUrl::StrictMode);
        if (!url.isValid())
            return std::nullopt;
        path = url.path(QUrl::FullyDecoded);
    } else if (*trimmed == QLatin1String("~") || trimmed->startsWith(QLatin1String("~/"))) {
        // Only "~" alone or "~/…" expands, so "~/x" becomes the home folder followed by "/x",
        // while "~user" stays as written.
        path = QDir::homePath() + trimmed->mid(1);
    } else {
        path = *trimmed;
    }
    if (path.isEmpty() || path.contains(QChar(0)))
        return std::nullopt;
    return path;
}

std::optional<QString> ExportSourceFiles::libraryFileLocation(const std::optional<QString>& storedPath)
{
    const std::optional<QString> location = sourceLocation(storedPath);
    if (!location)
        return std::nullopt;
    // canonicalFilePath is empty when nothing exists at the path, and then the unresolved location
    // is returned.
    const QString real = QFileInfo(*location).canonicalFilePath();
    return real.isEmpty() ? location : std::optional<QString>(real);
}

ExportSourceFiles::Facts& ExportSourceFiles::facts(const QString& path)
{
    // Results are cached per path string, a missing file included; the returned reference lives in
    // the QHash and should not be held across another call that may insert into it.
    auto found = m_facts.find(path);
    if (found != m_facts.end())
        return *found;
    Facts result;
    if (const StoredFile file = StoredFile::open(path, StoredFile::Access::inspect); file.isRegularFile())
        result.size = static_cast<qint64>(file.status().st_size);
    return *m_facts.insert(path, result);
}

std::optional<qint64> ExportSourceFiles::size(const QString& path)
{
    return facts(path).size;
}

std::optional<QString> ExportSourceFiles::sha256(const QString& path)
{
    Facts& known = facts(path);
    // A file whose hash was tried before is not read again, even when that try failed and left the
    // checksum absent.
    if (known.size && !known.hashed)
        readFile(path, known, nullptr);
    return known.sha256;
}

bool ExportSourceFiles::copy(const QString& source, const QString& destination)
{
    Facts& known = facts(source);
    // Returning before the destination is made leaves nothing at the destination for an unreadable
    // source.
    if (!known.size)
        return false;
    const std::unique_ptr<QIODevice> output = m_fileManager.createFileExclusively(destination);
    QString writeError;
    const bool copied = readFile(source, known, output.get(), &writeError);
    output->close();
    if (copied)
        return true;
    // Without a write error it was the source that failed to read, which is reported as false
    // rather than thrown.
    m_fileManager.removeFile(destination);
    if (!writeError.isNull())
        throw ExportFileError::couldNotCopy(QFileInfo(destination).fileName(), writeError);
    return false;
}

bool ExportSourceFiles::readFile(const QString& path, Facts& facts, QIODevice* output, QString* writeError)
{
    const bool hashing = !facts.hashed;
    // Marked before reading, so a read that fails is never retried.
    facts.hashed = true;
    // Checked again on the descriptor that is read: a FIFO or a link put in place of the file since it was sized
    // neither stalls the export nor leads out of the folder.
    StoredFile source = StoredFile::open(path, StoredFile::Access::read);
    if (!source.isRegularFile())
        return false;
    QFile file;
    const int descriptor = source.takeDescriptor();
    // On failure QFile has not taken the descriptor, so it is closed here; on success
    // AutoCloseHandle closes it with the QFile.
    if (!file.open(descriptor, QIODevice::ReadOnly | QIODevice::Unbuffered, QFileDevice::AutoCloseHandle)) {
        ::close(descriptor);
        return false;
    }
    // The chunk just read is hashed on another thread while it is written.
    BackgroundSha256& hash = *m_hash;
    hash.restart(hashing ? facts.size.value_or(0) : 0);
    bool written = true;
    for (;;) {
        char* chunk = hash.nextBuffer();
        const qint64 count = file.read(chunk, hash.chunkSize());
        if (count < 0)
            return false;
        if (count == 0)
            break;
        const QByteArrayView data(chunk, static_cast<qsizetype>(count));
        if (hashing)
            hash.addChunk(data.size());
        // After a failed write the file is still read to its end, so its checksum costs no second read.
        if (output && written && !writeAll(*output, data)) {
            written = false;
            if (writeError)
                *writeError = output->errorString();
        }
        // Once the output has failed and no checksum is wanted, the rest of the file is of no use.
        if (!written && !hashing)
            return false;
        if (m_progress)
            m_progress(static_cast<qint64>(count));
    }
    if (hashing)
        facts.sha256 = hash.hexResult();
    return written;
}
