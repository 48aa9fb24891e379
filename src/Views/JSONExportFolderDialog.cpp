#include "Views/JSONExportFolderDialog.h"

#include <QCheckBox>
#include <QFileDialog>
#include <QLabel>
#include <QVBoxLayout>

const QString JSONExportFolderDialog::message =
    QStringLiteral("Choose where Morrowlark should create the JSON export folder.");

JSONExportFolderDialog::JSONExportFolderDialog(const QString& prompt, const std::optional<QString>& startDirectory,
                                               QWidget* parent)
    : QDialog(parent), m_message(new QLabel(message, this)), m_browser(new QFileDialog(this)),
      m_includeAttachments(new QCheckBox(QStringLiteral("Include attachments"), this))
{
    setObjectName(QStringLiteral("jsonExportFolderDialog"));
    setWindowTitle(prompt);
    m_message->setObjectName(QStringLiteral("jsonExportFolderMessage"));
    m_message->setTextFormat(Qt::PlainText);
    m_message->setWordWrap(true);

    // Only Qt's own dialog can live inside another window; the platform's would open a window of its own.
    m_browser->setObjectName(QStringLiteral("jsonExportFolderBrowser"));
    // QDialog makes itself a window even when asked for a plain widget, so the flags are set afterwards.
    m_browser->setWindowFlags(Qt::Widget);
    m_browser->setOption(QFileDialog::DontUseNativeDialog, true);
    m_browser->setOption(QFileDialog::ShowDirsOnly, true);
    m_browser->setFileMode(QFileDialog::Directory);
    m_browser->setAcceptMode(QFileDialog::AcceptOpen);
    m_browser->setLabelText(QFileDialog::Accept, prompt);
    if (startDirectory)
        m_browser->setDirectory(*startDirectory);
    m_browser->setSizeGripEnabled(false);
    connect(m_browser, &QFileDialog::finished, this, &QDialog::done);

    m_includeAttachments->setObjectName(QStringLiteral("includeAttachmentsBox"));
    m_includeAttachments->setChecked(true);
    m_includeAttachments->setToolTip(
        QStringLiteral("Copy only the attachments referenced by the exported conversation JSON."));

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_message);
    layout->addWidget(m_browser, 1);
    layout->addWidget(m_includeAttachments);
    // A dialog starts hidden even inside another window, so the browser is shown with its parent.
    m_browser->setVisible(true);
    resize(720, 480);
}

std::optional<QString> JSONExportFolderDialog::chosenFolder() const
{
    if (result() != QDialog::Accepted)
        return std::nullopt;
    const QStringList chosen = m_browser->selectedFiles();
    if (chosen.isEmpty() || chosen.first().isEmpty())
        return std::nullopt;
    return chosen.first();
}

bool JSONExportFolderDialog::includesAttachments() const
{
    return m_includeAttachments->isChecked();
}
