#pragma once

#include <QDialog>
#include <QString>
#include <optional>

class QCheckBox;
class QFileDialog;
class QLabel;

// Chooses the folder a JSON export is made in: our message, an embedded folder browser whose accept button says
// the prompt, and the "Include attachments" box, checked every time the dialog is made.
class JSONExportFolderDialog : public QDialog {
    Q_OBJECT

public:
    static const QString message;

    JSONExportFolderDialog(const QString& prompt, const std::optional<QString>& startDirectory,
                           QWidget* parent = nullptr);

    // The folder chosen when the dialog was accepted.
    std::optional<QString> chosenFolder() const;
    bool includesAttachments() const;

private:
    QLabel* m_message;
    QFileDialog* m_browser;
    QCheckBox* m_includeAttachments;
};
