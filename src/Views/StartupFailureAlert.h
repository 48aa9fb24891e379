#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

class FileRevealer;
class QMessageBox;

// The critical alert shown instead of the window when the library cannot be opened. "Reveal Library Folder"
// shows the library folder in the file manager first; either choice ends with finished(), after which the
// process exits with status 1.
class StartupFailureAlert : public QObject {
    Q_OBJECT

public:
    StartupFailureAlert(const QString& errorDescription, const QString& libraryDirectory, FileRevealer& revealer,
                        QObject* parent = nullptr);
    ~StartupFailureAlert() override;

    static QString messageText();
    static QString informativeText(const QString& errorDescription, const QString& libraryDirectory);
    // The folder as the user knows it: the home folder written as "~".
    static QString displayPath(const QString& path);

    // Shows the alert and returns at once.
    void open();
    QMessageBox* box() const;

signals:
    void finished();

private:
    void chosen(bool reveal);
    void complete();

    QString m_libraryDirectory;
    FileRevealer& m_revealer;
    QPointer<QMessageBox> m_box;
    bool m_done = false;
    bool m_finished = false;
};
