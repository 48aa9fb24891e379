#pragma once

#include "App/FilePanels.h"

#include <QList>
#include <QString>
#include <optional>

// Answers the export panels with preset choices and remembers what each was asked; no answer means cancel.
class FakeExportPanels : public FilePanels {
public:
    struct SaveRequest {
        SaveFileType type;
        QString suggestedName;
        std::optional<QString> startDirectory;
    };
    struct FolderRequest {
        QString prompt;
        std::optional<QString> startDirectory;
    };

    std::optional<QString> saveAnswer;
    std::optional<JSONExportFolderChoice> folderAnswer;
    QList<SaveRequest> saveRequests;
    QList<FolderRequest> folderRequests;

    std::optional<QString> saveFilePath(SaveFileType type, const QString& suggestedName,
                                        const std::optional<QString>& startDirectory) override;
    std::optional<JSONExportFolderChoice> jsonExportFolderChoice(const QString& prompt,
                                                                 const std::optional<QString>& startDirectory) override;
};
