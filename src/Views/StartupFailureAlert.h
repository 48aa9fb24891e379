#pragma once

#include <QMessageBox>
#include <QString>

class FileRevealer;

// The critical alert shown instead of the window when the library cannot be opened. "Reveal Library Folder"
// shows the library folder in the file manager first; either choice ends with exitRequested(), after which
// the process exits with status 1.
class StartupFailureAlert : public QMessageBox {
    Q_OBJECT

public:
    StartupFailureAlert(const QString& errorDescription, const QString& libraryDirectory, FileRevealer& revealer,
                        QWidget* parent = nullptr);

    static QString messageText();
    static QString detailText(const QString& errorDescription, const QString& libraryDirectory);
    // The folder as the user knows it: the home folder written as "~".
    static QString displayPath(const QString& path);

    QPushButton* revealButton() const { return m_reveal; }
    QPushButton* quitButton() const { return m_quit; }

signals:
    void exitRequested();

private:
    void chosen(bool reveal);
    void requestExit();

    QString m_libraryDirectory;
    FileRevealer& m_revealer;
    QPushButton* m_reveal;
    QPushButton* m_quit;
    bool m_chosen = false;
    bool m_exitRequested = false;
};
