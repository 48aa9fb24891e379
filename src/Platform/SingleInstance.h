#pragma once

#include "Platform/LibraryLock.h"

#include <QByteArray>
#include <QDeadlineTimer>
#include <QObject>
#include <QString>
#include <atomic>
#include <chrono>
#include <memory>
#include <optional>

class QLocalServer;
class QLocalSocket;

// One window process per library folder. The process that holds the library's lock (LibraryLock, in the folder
// itself) is the only one that opens the library; it also listens on a local socket in the user's owner-only
// runtime folder, named after the folder's real path, so that a later launch can ask it to come to the front. A
// launch that finds the lock held asks, and ends whether or not it was answered: a holder that does not answer
// (stopped or busy) or has no socket the launch can reach (started with another runtime folder) keeps the library
// all the same. The socket understands one request, "raise" with the time the asker gives up, and nothing else. Once
// the holder's window has gone, its process may still write to the library for a while: it then answers that it is
// closing, and holds the lock until it ends.
class SingleInstance : public QObject {
    Q_OBJECT

public:
    enum class Claim {
        // This process holds the library and answers later launches when it can.
        primary,
        // The process that holds the library was asked to come to the front; this one should end.
        handedOver,
        // A live process holds the library but did not answer (stopped, or its main thread busy): this one must not
        // open the library beside it.
        notAnswering,
        // A live process holds the library but has no socket this launch can reach (another session or runtime
        // folder, or none usable): this one must not open the library beside it.
        outOfReach,
        // The library's lock could not be made at all (no library folder can be made there): the process goes on,
        // and opening the library says what is wrong.
        unavailable,
        // The library folder is there but its lock file cannot be opened or locked: without the lock nothing tells
        // this process from another one on the library, so it must not open it (see libraryLock()).
        lockUnusable,
        // The process that holds the library has quit and still writes to it: this one must not open the library
        // until that process has ended (see waitWhileHolderCloses()).
        closing,
    };

    static constexpr std::chrono::milliseconds answerTimeout{2000};

    // `runtimeFolder` empty means the user's runtime folder; none (or an unusable one) only loses the hand-over.
    explicit SingleInstance(QString libraryFolder, QString runtimeFolder = QString(), QObject* parent = nullptr);
    ~SingleInstance() override;

    SingleInstance(const SingleInstance&) = delete;
    SingleInstance& operator=(const SingleInstance&) = delete;

    // Blocks for at most a few seconds, before any window exists. `folderMovingIntoPlace`: see LibraryLock.
    Claim claim(const QString& folderMovingIntoPlace = QString());
    // Held from the claim that made this process primary until the object goes, or once it is closing, until the
    // process ends; after lockUnusable it says what is wrong.
    LibraryLock& libraryLock() { return m_libraryLock; }

    // After `closing`, on a thread other than this object's: asks the holder again at each retry for as long as it
    // answers that it is closing and `cancelled` stays false, with no deadline, since it does answer; claim() then
    // decides, on this object's thread. True when the holder that answered brought its window forward instead.
    bool waitWhileHolderCloses(const std::atomic_bool& cancelled) const;

    // The primary's window has gone but the process may still write to the library: from now until the process
    // ends, whatever becomes of this object, the lock stays held and later launches are told that it is closing.
    void beginClosing();

    // Where the socket lives for a library folder; the same folder reached through a link gives the same name.
    static QString socketPath(const QString& libraryFolder, const QString& runtimeFolder);

    // The request of a launch that stops waiting for the answer at `askerGivesUp`.
    static QByteArray raiseRequest(const QDeadlineTimer& askerGivesUp);
    static QByteArray raiseAnswer() { return QByteArrayLiteral("ok\n"); }
    static QByteArray closingAnswer() { return QByteArrayLiteral("closing\n"); }
    // The time the asker gives up, in the steady clock's nanoseconds; nothing when the bytes are no whole request.
    static std::optional<qint64> askerGivesUpAt(const QByteArray& request);

signals:
    // Another launch on the same library asked for this process's window.
    void raiseRequested();

private:
    class ClosingAnswerer;
    enum class Answer { raised, closing, noSocket, noAnswer };

    // Once its window has gone the process still writes to the library until it ends, so the lock and the answerer
    // live as long.
    static void keepUntilProcessEnds(LibraryLock lock, std::unique_ptr<ClosingAnswerer> answerer);
    bool listen();
    Answer askHolderToRaise(const QDeadlineTimer& deadline) const;
    void serve(QLocalSocket* connection);

    QString m_libraryFolder;
    QString m_socketPath;
    LibraryLock m_libraryLock;
    QLocalServer* m_server = nullptr;
    bool m_closing = false;
    std::unique_ptr<ClosingAnswerer> m_answerer;
};
