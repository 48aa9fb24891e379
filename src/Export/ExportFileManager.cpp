/*
 * Provides the platform ExportFileManager, which makes folders with POSIX mkdir and stat and
 * writes files through QFile, reporting failures as ExportFileError.
 */
#include "Export/ExportFileManager.h"

#include "Export/ExportFileError.h"

#include <QDir>
#include <QFile>
#include <cerrno>
#include <sys/stat.h>

namespace {

class SystemExportFileManager final : public ExportFileManager {
public:
    FolderCreation makeFolder(const QString& path) override
    {
        // QDir::mkdir hides the reason, and only "already exists" may move on to the next name.
        if (::mkdir(QFile::encodeName(path).constData(), 0777) == 0)
            return FolderCreation::created;
        const int error = errno;
        if (error == EEXIST)
            return FolderCreation::alreadyExists;
        throw ExportFileError::couldNotCreateFolder(path, ExportFileError::systemText(error));
    }

    void makeParents(const QString& path) override
    {
        const QString cleaned = QDir::cleanPath(path);
        // For "/a/b" this makes "/a" and then "/a/b", and for "a/b" it makes "a" and then "a/b",
        // so the last component is created too.
        qsizetype end = cleaned.startsWith(QLatin1Char('/')) ? 1 : 0;
        while (end <= cleaned.size()) {
            qsizetype next = cleaned.indexOf(QLatin1Char('/'), end);
            if (next < 0)
                next = cleaned.size();
            makeIfMissing(cleaned.left(next));
            end = next + 1;
        }
    }

    std::unique_ptr<QIODevice> createFileExclusively(const QString& path) override
    {
        auto file = std::make_unique<QFile>(path);
        // NewOnly fails when the file already exists; writes go straight to the file without Qt's
        // buffer.
        if (!file->open(QIODevice::WriteOnly | QIODevice::NewOnly | QIODevice::Unbuffered))
            throw ExportFileError::couldNotCreateFile(path, file->errorString());
        return file;
    }

    // The result of the removal is not checked.
    void removeFile(const QString& path) override { QFile::remove(path); }

private:
    static void makeIfMissing(const QString& folder)
    {
        if (folder.isEmpty())
            return;
        const QByteArray name = QFile::encodeName(folder);
        if (::mkdir(name.constData(), 0777) == 0)
            return;
        const int error = errno;
        struct stat info {};
        // An existing directory counts as made, while an existing non-directory is reported with
        // ENOTDIR's text.
        if (error == EEXIST && ::stat(name.constData(), &info) == 0 && S_ISDIR(info.st_mode))
            return;
        throw ExportFileError::couldNotCreateFolder(folder,
                                                    ExportFileError::systemText(error == EEXIST ? ENOTDIR : error));
    }
};

} // namespace

std::shared_ptr<ExportFileManager> ExportFileManager::system()
{
    // Each call returns a new manager.
    return std::make_shared<SystemExportFileManager>();
}
