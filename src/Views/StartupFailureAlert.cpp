#include "Views/StartupFailureAlert.h"

#include "App/LibraryOpener.h"
#include "Platform/FileRevealer.h"
#include "Views/Components/ViewStyle.h"

#include <QGridLayout>

#include <QPushButton>
#include <QTimer>

namespace {

// Long enough for a file manager to answer over D-Bus; the process must end even when none ever does.
constexpr int revealTimeoutMilliseconds = 5000;

} // namespace

StartupFailureAlert::StartupFailureAlert(const QString& errorDescription, const QString& libraryDirectory,
                                         FileRevealer& revealer, QWidget* parent)
    : QMessageBox(parent), m_libraryDirectory(libraryDirectory), m_revealer(revealer)
{
    setObjectName(QStringLiteral("startupFailureAlert"));
    setIcon(QMessageBox::Critical);
    setWindowTitle(tr("Morrowlark"));
    setTextFormat(Qt::PlainText);
    setText(LibraryOpener::failureTitle());
    setInformativeText(LibraryOpener::failureInformativeText(errorDescription));
    m_reveal = addButton(tr("Reveal Library Folder"), QMessageBox::AcceptRole);
    m_reveal->setObjectName(QStringLiteral("revealLibraryFolderButton"));
    m_quit = addButton(tr("Quit"), QMessageBox::RejectRole);
    m_quit->setObjectName(QStringLiteral("quitButton"));
    setDefaultButton(m_reveal);
    setEscapeButton(m_quit);
    // A message box sizes itself to its shortest lines; a path and two sentences read better on wider lines.
    if (auto* grid = qobject_cast<QGridLayout*>(layout()))
        grid->addItem(new QSpacerItem(qRound(ViewStyle::points(440)), 0, QSizePolicy::Minimum, QSizePolicy::Fixed),
                      grid->rowCount(), 0, 1, grid->columnCount());
    // Closing the alert's window counts as Quit.
    connect(this, &QMessageBox::finished, this, [this] { chosen(clickedButton() == m_reveal); });
}

void StartupFailureAlert::chosen(bool reveal)
{
    if (m_chosen)
        return;
    m_chosen = true;
    if (!reveal || m_libraryDirectory.isEmpty()) {
        requestExit();
        return;
    }
    connect(&m_revealer, &FileRevealer::revealFinished, this, &StartupFailureAlert::requestExit);
    QTimer::singleShot(revealTimeoutMilliseconds, this, &StartupFailureAlert::requestExit);
    m_revealer.reveal(m_libraryDirectory);
}

void StartupFailureAlert::requestExit()
{
    if (m_exitRequested)
        return;
    m_exitRequested = true;
    emit exitRequested();
}
