/*
 * Opens the file choosers over the main window. There is a save dialog for one of four export
 * types, whose name filter and default suffix both come from the type, and a folder choice for
 * JSON export made through its own dialog. Each call brings the main window forward first and then
 * runs its dialog modally. A cancel or an empty choice comes back as nullopt.
 */
#include "Views/DialogFilePanels.h"

#include "Views/JSONExportFolderDialog.h"

#include <QDir>
#include <QFileDialog>

DialogFilePanels::DialogFilePanels(QWidget* mainWindow) : m_mainWindow(mainWindow) {}

void DialogFilePanels::raiseMainWindow() const
{
    // The main window may be null; the dialogs then open without a parent.
    if (!m_mainWindow)
        return;
    m_mainWindow->show();
    m_mainWindow->raise();
    m_mainWindow->activateWindow();
}

QString DialogFilePanels::nameFilter(SaveFileType type)
{
    switch (type) {
    case SaveFileType::pdf:
        return QStringLiteral("PDF document (*.pdf)");
    case SaveFileType::csv:
        return QStringLiteral("Comma-separated values (*.csv)");
    case SaveFileType::plainText:
        return QStringLiteral("Plain text (*.txt)");
    case SaveFileType::html:
        return QStringLiteral("HTML document (*.html *.htm)");
    }
    // This is reached only for a value outside the enum, and it gives an empty filter;
    // defaultSuffix below does the same.
    return {};
}

QString DialogFilePanels::defaultSuffix(SaveFileType type)
{
    switch (type) {
    case SaveFileType::pdf:
        return QStringLiteral("pdf");
    case SaveFileType::csv:
        return QStringLiteral("csv");
    case SaveFileType::plainText:
        return QStringLiteral("txt");
    case SaveFileType::html:
        return QStringLiteral("html");
    }
    return {};
}

std::optional<QString> DialogFilePanels::saveFilePath(SaveFileType type, const QString& suggestedName,
                                                      const std::optional<QString>& startDirectory)
{
    raiseMainWindow();
    QFileDialog dialog(m_mainWindow);
    dialog.setObjectName(QStringLiteral("exportSaveDialog"));
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setNameFilter(nameFilter(type));
    // A name typed without an extension gets the suffix, so "report" saved as PDF becomes
    // "report.pdf".
    dialog.setDefaultSuffix(defaultSuffix(type));
    if (startDirectory)
        dialog.setDirectory(*startDirectory);
    dialog.selectFile(suggestedName);
    if (dialog.exec() != QDialog::Accepted)
        return std::nullopt;
    const QStringList chosen = dialog.selectedFiles();
    if (chosen.isEmpty() || chosen.first().isEmpty())
        return std::nullopt;
    return chosen.first();
}

std::optional<FilePanels::JSONExportFolderChoice>
DialogFilePanels::jsonExportFolderChoice(const QString& prompt, const std::optional<QString>& startDirectory)
{
    raiseMainWindow();
    JSONExportFolderDialog dialog(prompt, startDirectory, m_mainWindow);
    // The exec result is not checked; whether a folder was chosen is read from the dialog itself.
    dialog.exec();
    const std::optional<QString> folder = dialog.chosenFolder();
    if (!folder)
        return std::nullopt;
    return JSONExportFolderChoice{*folder, dialog.includesAttachments()};
}
