#include "Views/StartupFailureAlert.h"

#include "Platform/FileRevealer.h"

#include <QDir>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

namespace {

// Long enough for a file manager to answer over D-Bus; the process must end even when none ever does.
constexpr int revealTimeoutMilliseconds = 5000;

} // namespace

StartupFailureAlert::StartupFailureAlert(const QString& errorDescription, const QString& libraryDirectory,
                                         FileRevealer& revealer, QObject* parent)
    : QObject(parent), m_libraryDirectory(libraryDirectory), m_revealer(revealer)
{
    m_box = new QMessageBox;
    m_box->setObjectName(QStringLiteral("startupFailureAlert"));
    m_box->setIcon(QMessageBox::Critical);
    m_box->setWindowTitle(tr("Morrowlark"));
    m_box->setTextFormat(Qt::PlainText);
    m_box->setText(messageText());
    m_box->setInformativeText(informativeText(errorDescription, libraryDirectory));
    QPushButton* reveal = m_box->addButton(tr("Reveal Library Folder"), QMessageBox::AcceptRole);
    reveal->setObjectName(QStringLiteral("revealLibraryFolderButton"));
    QPushButton* quit = m_box->addButton(tr("Quit"), QMessageBox::RejectRole);
    quit->setObjectName(QStringLiteral("quitButton"));
    m_box->setDefaultButton(reveal);
    m_box->setEscapeButton(quit);
    // Closing the alert's window counts as Quit.
    connect(m_box, &QMessageBox::finished, this, [this, reveal] { chosen(m_box->clickedButton() == reveal); });
}

StartupFailureAlert::~StartupFailureAlert()
{
    delete m_box;
}

QString StartupFailureAlert::messageText()
{
    return tr("Morrowlark couldn’t open your library.");
}

QString StartupFailureAlert::informativeText(const QString& errorDescription, const QString& libraryDirectory)
{
    return errorDescription + QStringLiteral("\n\n") +
           tr("Your conversations are stored in %1. You can open that folder to inspect it, then try launching "
              "Morrowlark again.")
               .arg(displayPath(libraryDirectory));
}

QString StartupFailureAlert::displayPath(const QString& path)
{
    const QString home = QDir::homePath();
    if (!home.isEmpty() && home != QStringLiteral("/")) {
        if (path == home)
            return QStringLiteral("~");
        if (path.startsWith(home + QLatin1Char('/')))
            return QStringLiteral("~") + path.mid(home.size());
    }
    return path;
}

QMessageBox* StartupFailureAlert::box() const
{
    return m_box;
}

void StartupFailureAlert::open()
{
    m_box->open();
}

void StartupFailureAlert::chosen(bool reveal)
{
    if (m_done)
        return;
    m_done = true;
    if (!reveal || m_libraryDirectory.isEmpty()) {
        complete();
        return;
    }
    connect(&m_revealer, &FileRevealer::revealFinished, this, &StartupFailureAlert::complete);
    QTimer::singleShot(revealTimeoutMilliseconds, this, &StartupFailureAlert::complete);
    m_revealer.reveal(m_libraryDirectory);
}

void StartupFailureAlert::complete()
{
    if (m_finished)
        return;
    m_finished = true;
    emit finished();
}
