#pragma once

#include <QDBusConnection>
#include <QObject>
#include <QString>
#include <QUrl>

#include <functional>

// Shows a file or folder selected in the user's file manager through org.freedesktop.FileManager1, and opens
// the folder that holds it when no file manager answers.
class FileRevealer : public QObject {
    Q_OBJECT

public:
    // Opens a folder URL; the application's is QDesktopServices::openUrl.
    using FolderOpener = std::function<bool(const QUrl& folder)>;

    // The session bus and the desktop's URL handler.
    explicit FileRevealer(QObject* parent = nullptr);
    FileRevealer(QDBusConnection bus, FolderOpener openFolder, QObject* parent = nullptr);

    // Returns at once; the file manager's answer arrives on the event loop.
    void reveal(const QString& path);

    // The URI the file manager is given: an absolute file URL with every byte outside the unreserved set
    // percent-encoded.
    static QString itemUri(const QString& path);

signals:
    // After each reveal: true when the file manager took the item, false when its folder was opened instead.
    void revealFinished(const QString& path, bool shownInFileManager);

private:
    void openContainingFolder(const QString& path);

    QDBusConnection m_bus;
    FolderOpener m_openFolder;
};
