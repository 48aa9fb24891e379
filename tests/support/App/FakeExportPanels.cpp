#include "FakeExportPanels.h"

std::optional<QString> FakeExportPanels::saveFilePath(SaveFileType type, const QString& suggestedName,
                                                      const std::optional<QString>& startDirectory)
{
    saveRequests.append({type, suggestedName, startDirectory});
    return saveAnswer;
}

std::optional<FilePanels::JSONExportFolderChoice>
FakeExportPanels::jsonExportFolderChoice(const QString& prompt, const std::optional<QString>& startDirectory)
{
    folderRequests.append({prompt, startDirectory});
    return folderAnswer;
}
