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
};
