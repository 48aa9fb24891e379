#pragma once

#include <QByteArray>
#include <QLockFile>
#include <QObject>
#include <QString>
#include <chrono>
#include <memory>

class QLocalServer;
class QLocalSocket;

// One window process per library folder. The first process on a folder holds a lock file and listens on a local
// socket, both in the user's owner-only runtime folder under a name derived from the folder's real path; a later
// launch on the same folder asks it to come to the front and ends, and ends all the same when it does not answer.
// A lock left by a process that died is taken over. The socket understands one request, "raise", and nothing else.
class SingleInstance : public QObject {
    Q_OBJECT

public:
    enum class Claim {
        // This process holds the folder and answers later launches.
        primary,
        // The process that holds the folder was asked to come to the front; this one should end.
        handedOver,
        // A live process holds the folder but did not answer (stopped, or its main thread busy): this one must not
        // open the library beside it.
        notAnswering,
        // None of these: no runtime folder, a name too long for a socket, or a lock file that cannot be made. The
        // process runs on its own.
        unavailable,
    };

    static constexpr std::chrono::milliseconds answerTimeout{2000};

    // `runtimeFolder` empty means the user's runtime folder.
    explicit SingleInstance(QString libraryFolder, QString runtimeFolder = QString(), QObject* parent = nullptr);
    ~SingleInstance() override;

    SingleInstance(const SingleInstance&) = delete;
    SingleInstance& operator=(const SingleInstance&) = delete;

    // Blocks for at most a few seconds, before any window exists.
    Claim claim();

    // Where the lock and the socket live for a library folder; the same folder reached through a link gives the
    // same names.
    static QString lockFilePath(const QString& libraryFolder, const QString& runtimeFolder);
    static QString socketPath(const QString& libraryFolder, const QString& runtimeFolder);

    static QByteArray raiseRequest() { return QByteArrayLiteral("raise\n"); }
    static QByteArray raiseAnswer() { return QByteArrayLiteral("ok\n"); }

signals:
    // Another launch on the same library asked for this process's window.
    void raiseRequested();

private:
    bool listen();
    bool askHolderToRaise() const;
    void serve(QLocalSocket* connection);

    QString m_lockPath;
    QString m_socketPath;
    std::unique_ptr<QLockFile> m_lock;
    QLocalServer* m_server = nullptr;
};
