#pragma once

#include "App/FilePanels.h"

#include <QPointer>
#include <QWidget>

// The file panels as modal dialogs over the main window, which is raised before each one opens.
class DialogFilePanels : public FilePanels {
public:
    explicit DialogFilePanels(QWidget* mainWindow);

    // Exports
    // The name filter that allows only files of the type.
    static QString nameFilter(SaveFileType type);
    static QString defaultSuffix(SaveFileType type);
    std::optional<QString> saveFilePath(SaveFileType type, const QString& suggestedName,
                                        const std::optional<QString>& startDirectory) override;
    std::optional<JSONExportFolderChoice> jsonExportFolderChoice(const QString& prompt,
                                                                 const std::optional<QString>& startDirectory) override;

private:
    void raiseMainWindow() const;

    QPointer<QWidget> m_mainWindow;
};
