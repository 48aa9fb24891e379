/*
 * A critical message box shown when the library cannot be opened, offering to reveal the library
 * folder or to quit. Every way the box finishes goes through chosen, which either asks for exit at
 * once or starts the reveal and asks for exit when the revealer reports it finished or after a
 * five-second timeout, whichever comes first. Two flags make the choice count once and
 * exitRequested fire at most once.
 */
#include "Views/StartupFailureAlert.h"

#include "Platform/FileRevealer.h"

#include <QDir>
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
    // Plain text, so the error description and the path are shown literally rather than read as
    // markup.
    setTextFormat(Qt::PlainText);
    setText(messageText());
    setInformativeText(detailText(errorDescription, libraryDirectory));
    m_reveal = addButton(tr("Reveal Library Folder"), QMessageBox::AcceptRole);
    m_reveal->setObjectName(QStringLiteral("revealLibraryFolderButton"));
    m_quit = addButton(tr("Quit"), QMessageBox::RejectRole);
    m_quit->setObjectName(QStringLiteral("quitButton"));
    // Return chooses the reveal; Escape and closing the window choose Quit.
    setDefaultButton(m_reveal);
    setEscapeButton(m_quit);
    // Closing the alert's window counts as Quit.
    connect(this, &QMessageBox::finished, this, [this] { chosen(clickedButton() == m_reveal); });
}

QString StartupFailureAlert::messageText()
{
    return tr("Morrowlark couldn’t open your library.");
}

QString StartupFailureAlert::detailText(const QString& errorDescription, const QString& libraryDirectory)
{
    // The error comes first, then a blank line and the folder's location written with displayPath.
    return errorDescription + QStringLiteral("\n\n") +
           tr("Your conversations are stored in %1. You can open that folder to inspect it, then try launching "
              "Morrowlark again.")
               .arg(displayPath(libraryDirectory));
}

QString StartupFailureAlert::displayPath(const QString& path)
{
    const QString home = QDir::homePath();
    // An empty or root home folder is left alone, so paths are then shown unchanged.
    if (!home.isEmpty() && home != QStringLiteral("/")) {
        if (path == home)
            return QStringLiteral("~");
        // Shortened only past a separator, so with home "/home/ada", "/home/ada/Library" gives
        // "~/Library" but "/home/adam" stays as it is.
        if (path.startsWith(home + QLatin1Char('/')))
            return QStringLiteral("~") + path.mid(home.size());
    }
    return path;
}

void StartupFailureAlert::chosen(bool reveal)
{
    // Only the first choice is handled.
    if (m_chosen)
        return;
    m_chosen = true;
    // With no folder there is nothing to reveal, so even the reveal button just exits.
    if (!reveal || m_libraryDirectory.isEmpty()) {
        requestExit();
        return;
    }
    // Connected before reveal is called, so a revealFinished emitted during the call is not
    // missed.
    connect(&m_revealer, &FileRevealer::revealFinished, this, &StartupFailureAlert::requestExit);
    // The timer is parented to the alert, and whichever of it and the signal comes second finds
    // the exit already requested.
    QTimer::singleShot(revealTimeoutMilliseconds, this, &StartupFailureAlert::requestExit);
    m_revealer.reveal(m_libraryDirectory);
}

void StartupFailureAlert::requestExit()
{
    // Called from the choice, the revealer's signal and the timeout; only the first call emits.
    if (m_exitRequested)
        return;
    m_exitRequested = true;
    emit exitRequested();
}
