/*
 * Builds the fixtures the export tests share, plus a file manager that passes calls to the real
 * file system. That manager can fail a chosen folder or file with a given system error, or cut off
 * writes at a byte limit by wrapping each created file in LimitedDevice.
 */
#include "ExportTestSupport.h"

#include "Export/ExportFileError.h"

#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QTimeZone>

namespace {

// Passes writes to a real file until the limit, then takes the part that fits and reports a full disk.
class LimitedDevice : public QIODevice {
public:
    LimitedDevice(std::unique_ptr<QIODevice> target, qint64 limit) : m_target(std::move(target)), m_limit(limit)
    {
        // Unbuffered makes every write reach writeData at once, so the limit is counted on real
        // writes.
        open(QIODevice::WriteOnly | QIODevice::Unbuffered);
    }
    void close() override
    {
        m_target->close();
        QIODevice::close();
    }

protected:
    qint64 readData(char*, qint64) override { return -1; }
    qint64 writeData(const char* data, qint64 size) override
    {
        // With a limit of 10 after 8 bytes, a 5-byte write passes 2 and returns 2; the next write
        // finds no room and fails with the full-disk text.
        const qint64 room = m_limit - m_written;
        if (room <= 0) {
            setErrorString(ExportFileError::systemText(ENOSPC));
            return -1;
        }
        const qint64 written = m_target->write(data, std::min(room, size));
        // Only bytes the target took are counted, so a target error (-1) leaves the count as it
        // was and is returned as is.
        if (written > 0)
            m_written += written;
        return written;
    }

private:
    std::unique_ptr<QIODevice> m_target;
    qint64 m_limit;
    qint64 m_written = 0;
};

} // namespace

AttachmentRecord ExportTestSupport::attachment(const QString& id, const QString& filename,
                                               const std::optional<QString>& localPath)
{
    AttachmentRecord record;
    record.id = id;
    record.type = AttachmentKind::image;
    record.filename = filename;
    record.localPath = localPath;
    return record;
}

Calendar ExportTestSupport::newYork()
{
    return Calendar(QTimeZone("America/New_York"), QLocale(QStringLiteral("en_US")));
}

Calendar ExportTestSupport::tokyo()
{
    return Calendar(QTimeZone("Asia/Tokyo"), QLocale(QStringLiteral("en_US")));
}

QString ExportTestSupport::writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    // An open failure is not reported; the path is returned either way.
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        file.write(bytes);
    return path;
}

ExportFileManager::FolderCreation ExportTestSupport::FailingFileManager::makeFolder(const QString& path)
{
    // Only an exact match of the path fails; every other folder goes to the real file system.
    if (path == failingFolder)
        throw ExportFileError::couldNotCreateFolder(path, ExportFileError::systemText(folderError));
    return m_system->makeFolder(path);
}

void ExportTestSupport::FailingFileManager::makeParents(const QString& path)
{
    if (path == failingFolder)
        throw ExportFileError::couldNotCreateFolder(path, ExportFileError::systemText(folderError));
    m_system->makeParents(path);
}

std::unique_ptr<QIODevice> ExportTestSupport::FailingFileManager::createFileExclusively(const QString& path)
{
    if (path == failingFile)
        throw ExportFileError::couldNotCreateFile(path, ExportFileError::systemText(fileError));
    std::unique_ptr<QIODevice> file = m_system->createFileExclusively(path);
    // Without a limit, the real file is returned unwrapped.
    if (!writeLimit)
        return file;
    return std::make_unique<LimitedDevice>(std::move(file), *writeLimit);
}

void ExportTestSupport::FailingFileManager::removeFile(const QString& path)
{
    m_system->removeFile(path);
}
