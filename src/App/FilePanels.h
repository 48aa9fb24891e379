#pragma once

#include <QString>
#include <optional>

// The file and folder panels the view model and the panels ask the user with; tests preset the answers.
// Every choice defaults to a cancelled panel, so a panels object need only answer the choices it offers.
class FilePanels {
public:
    virtual ~FilePanels() = default;

    // Messages folder
    // A folder, or a "chat.db" file, read-only and one at a time; the panel's title is the message and its
    // confirm button says "Choose". Nothing when cancelled.
    virtual std::optional<QString> chooseMessagesFolder(const QString& message, const QString& startFolder)
    {
        Q_UNUSED(message);
        Q_UNUSED(startFolder);
        return std::nullopt;
    }

    // Exports
    enum class SaveFileType { pdf, csv, plainText, html };
    struct JSONExportFolderChoice {
        QString destination;
        bool includeAttachments = true;

        friend bool operator==(const JSONExportFolderChoice&, const JSONExportFolderChoice&) = default;
    };
    // A save dialog that allows only the type, suggests the name and starts in the folder when one is given.
    virtual std::optional<QString> saveFilePath(SaveFileType type, const QString& suggestedName,
                                                const std::optional<QString>& startDirectory)
    {
        Q_UNUSED(type);
        Q_UNUSED(suggestedName);
        Q_UNUSED(startDirectory);
        return std::nullopt;
    }
    // A folder dialog whose accept button says the prompt, with the "Include attachments" box checked anew.
    virtual std::optional<JSONExportFolderChoice> jsonExportFolderChoice(const QString& prompt,
                                                                         const std::optional<QString>& startDirectory)
    {
        Q_UNUSED(prompt);
        Q_UNUSED(startDirectory);
        return std::nullopt;
    }
};
