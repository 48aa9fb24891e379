#pragma once

#include <QString>
#include <memory>

class QIODevice;

// The file-system steps of the JSON export folder, behind an interface so that tests can make them fail.
// Every failure is thrown as an ExportFileError carrying the system's text.
class ExportFileManager {
public:
    enum class FolderCreation { created, alreadyExists };

    ExportFileManager() = default;
    ExportFileManager(const ExportFileManager&) = delete;
    ExportFileManager& operator=(const ExportFileManager&) = delete;
    virtual ~ExportFileManager() = default;

    // Makes one folder whose parent exists; something already at the path (even a dangling link) is reported,
    // never reused.
    virtual FolderCreation makeFolder(const QString& path) = 0;
    // Makes the folder and any missing parents; an existing folder is fine.
    virtual void makeParents(const QString& path) = 0;
    // Creates a new file for writing, failing when anything is already at the path.
    virtual std::unique_ptr<QIODevice> createFileExclusively(const QString& path) = 0;
    // Removes a file; a failure is ignored, as clean-up steps do.
    virtual void removeFile(const QString& path) = 0;

    // The real file system.
    static std::shared_ptr<ExportFileManager> system();
};
