#pragma once

#include <QString>
#include <optional>

// The file and folder choices the application asks the user for, behind an interface so that tests can answer
// them. Each runs modally and gives nothing when the user cancels.
class FilePanels {
public:
    FilePanels() = default;
    FilePanels(const FilePanels&) = delete;
    FilePanels& operator=(const FilePanels&) = delete;
    virtual ~FilePanels() = default;

    // Exports
    enum class SaveFileType { pdf, csv, plainText, html };
    struct JSONExportFolderChoice {
        QString destination;
        bool includeAttachments = true;

        friend bool operator==(const JSONExportFolderChoice&, const JSONExportFolderChoice&) = default;
    };
    // A save dialog that allows only the type, suggests the name and starts in the folder when one is given.
    virtual std::optional<QString> saveFilePath(SaveFileType type, const QString& suggestedName,
                                                const std::optional<QString>& startDirectory) = 0;
    // A folder dialog whose accept button says the prompt, with the "Include attachments" box checked anew.
    virtual std::optional<JSONExportFolderChoice>
    jsonExportFolderChoice(const QString& prompt, const std::optional<QString>& startDirectory) = 0;
};
