#include "Views/MessagesFolderDialog.h"

#include <QDir>
#include <QFileInfo>

MessagesFolderDialog::MessagesFolderDialog(const QString& message, const QString& startFolder, QWidget* parent)
    : QFileDialog(parent)
{
    setObjectName(QStringLiteral("messagesFolderDialog"));
    setOption(QFileDialog::DontUseNativeDialog, true);
    setOption(QFileDialog::ReadOnly, true);
    setFileMode(QFileDialog::ExistingFile);
    setAcceptMode(QFileDialog::AcceptOpen);
    setWindowTitle(message);
    setLabelText(QFileDialog::Accept, QStringLiteral("Choose"));
    setDirectory(QFileInfo(startFolder).isDir() ? startFolder : QDir::homePath());
}

void MessagesFolderDialog::accept()
{
    // A folder is an answer here, not a place to open: the highlighted entry, else the folder being shown.
    QString path = selectedFiles().value(0);
    if (path.isEmpty() || !QFileInfo::exists(path))
        path = directory().absolutePath();
    const QFileInfo info(path);
    if (!info.isDir() && !info.isFile())
        return;
    // Any other file chosen stands for the folder that holds it, where the database is looked for.
    const bool database = info.isFile() && info.fileName() == QStringLiteral("chat.db");
    m_chosenPath = QDir::cleanPath(info.isDir() || database ? info.absoluteFilePath() : info.absolutePath());
    QDialog::accept();
}

std::optional<QString> MessagesFolderDialog::choose(QWidget* parent, const QString& message, const QString& startFolder)
{
    MessagesFolderDialog dialog(message, startFolder, parent);
    if (dialog.exec() != QDialog::Accepted || dialog.chosenPath().isEmpty())
        return std::nullopt;
    return dialog.chosenPath();
}
