#pragma once

#include "ContactsTestSupport.h"
#include "Export/ExportFileManager.h"
#include "Models/ThreadDetail.h"
#include "TestMessages.h"
#include "Utilities/Calendar.h"

#include <QByteArray>
#include <QString>
#include <memory>
#include <optional>

namespace ExportTestSupport {

AttachmentRecord attachment(const QString& id, const QString& filename,
                            const std::optional<QString>& localPath = std::nullopt);

// Calendars with the en_US locale: New York (west of UTC) and Tokyo (east of UTC).
Calendar newYork();
Calendar tokyo();

// Writes a file and returns its path.
QString writeFile(const QString& path, const QByteArray& bytes);

// The real file system, except that files it creates take only the first `writeLimit` bytes and then fail,
// and that making the folder `failingFolder` or the file `failingFile` fails with the given system error.
class FailingFileManager : public ExportFileManager {
public:
    std::optional<qint64> writeLimit;
    QString failingFolder;
    int folderError = 0;
    QString failingFile;
    int fileError = 0;

    FolderCreation makeFolder(const QString& path) override;
    void makeParents(const QString& path) override;
    std::unique_ptr<QIODevice> createFileExclusively(const QString& path) override;
    void removeFile(const QString& path) override;

private:
    std::shared_ptr<ExportFileManager> m_system = ExportFileManager::system();
};

} // namespace ExportTestSupport
