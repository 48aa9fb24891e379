#include "MessagesStoreTestCase.h"

#include "Import/FullDiskAccessProbe.h"
#include "Import/MessagesStoreImporter.h"
#include "Import/MessagesStorePrivateCopy.h"
#include "Import/PreparedMessagesImportState.h"
#include "Utilities/MorrowlarkError.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <functional>
#include <future>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QString errorTextOf(const std::function<void()>& call)
{
    try {
        call();
    } catch (const MorrowlarkError& error) {
        return error.errorDescription();
    }
    return QStringLiteral("(no error)");
}

// Runs the call on another thread so that a call blocked on a FIFO fails the test instead of hanging it; the
// FIFOs are then opened for writing until the call ends.
QString errorTextWithin(const std::function<void()>& call, const QStringList& fifos)
{
    std::future<QString> pending = std::async(std::launch::async, [&] { return errorTextOf(call); });
    if (pending.wait_for(std::chrono::milliseconds(TestSupport::hangGuardMilliseconds)) != std::future_status::ready) {
        ADD_FAILURE() << "still blocked after the hang guard";
        while (pending.wait_for(std::chrono::milliseconds(50)) != std::future_status::ready) {
            for (const QString& fifo : fifos) {
                const int descriptor = ::open(QFile::encodeName(fifo).constData(), O_WRONLY | O_NONBLOCK);
                if (descriptor >= 0)
                    ::close(descriptor);
            }
        }
    }
    return pending.get();
}

// A copy of an endless device must fail the test rather than fill the disk of the machine running it.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes)
    {
        ::getrlimit(RLIMIT_FSIZE, &m_saved);
        m_savedHandler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit limited = m_saved;
        limited.rlim_cur = bytes;
        ::setrlimit(RLIMIT_FSIZE, &limited);
    }
    ~FileSizeLimit()
    {
        ::setrlimit(RLIMIT_FSIZE, &m_saved);
        std::signal(SIGXFSZ, m_savedHandler);
    }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

private:
    rlimit m_saved{};
    void (*m_savedHandler)(int) = nullptr;
};

bool makeFifo(const QString& path)
{
    QFile::remove(path);
    return ::mkfifo(QFile::encodeName(path).constData(), 0600) == 0;
}

// An open file description of its own, as another process holding the folder would have.
int lockFolder(const QString& path, int operation)
{
    const int descriptor = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (descriptor < 0)
        return -1;
    if (::flock(descriptor, operation) != 0) {
        ::close(descriptor);
        return -1;
    }
    return descriptor;
}

class MessagesStoreSourceFilesTest : public MessagesStoreTestCase {};

bool makeUnreadable(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && ::chmod(QFile::encodeName(path).constData(), 0) == 0;
}

TEST_F(MessagesStoreSourceFilesTest, SourceFilesThatCannotBeCopiedFailClearlyInsteadOfBlockingOrBeingLeftOut)
{
    struct Case {
        const char* name;
        const char* file;
        std::function<bool(const QString& path)> make;
        QString reason; // empty: prepared normally
        bool stoppedByModes = false;
    };
    const QString notRegular = QStringLiteral("not a regular file");
    const std::vector<Case> cases{
        {"FIFO as chat.db", "chat.db", makeFifo, notRegular},
        {"link to /dev/zero as chat.db", "chat.db",
         [](const QString& path) { return QFile::remove(path) && QFile::link(QStringLiteral("/dev/zero"), path); },
         notRegular},
        {"link to a regular chat.db",
         "chat.db",
         [](const QString& path) {
             return QFile::rename(path, path + QStringLiteral(".real")) &&
                    QFile::link(path + QStringLiteral(".real"), path);
         },
         {}},
        {"FIFO as -wal", "chat.db-wal", makeFifo, notRegular},
        {"folder as -wal", "chat.db-wal", [](const QString& path) { return QDir().mkdir(path); }, notRegular},
        {"FIFO as -shm", "chat.db-shm", makeFifo, notRegular},
        {"unreadable -wal", "chat.db-wal", makeUnreadable, QStringLiteral("Permission denied"), true},
        {"unreadable -shm, rebuilt by SQLite", "chat.db-shm", makeUnreadable, {}, true},
    };
    const FileSizeLimit limit(64 * 1024 * 1024);
    for (const Case& testCase : cases) {
        if (testCase.stoppedByModes && ::geteuid() == 0)
            continue;
        const QString folder = makeMessagesFolder(
            homeFolder() + QStringLiteral("/") + QString::fromLatin1(testCase.name), {QStringLiteral("minimal.sql")});
        const QString path = QDir(folder).filePath(QString::fromLatin1(testCase.file));
        if (testCase.make(path)) {
            const QString text =
                errorTextWithin([&] { MessagesStoreImporter().loadChatCandidates(folder, false); }, {path});
            const QString expected = testCase.reason.isEmpty()
                                         ? QStringLiteral("(no error)")
                                         : QStringLiteral("Could not copy “%1”: %2").arg(path, testCase.reason);
            EXPECT_EQ(text, expected) << testCase.name;
        } else {
            ADD_FAILURE() << "fixture not made: " << testCase.name;
        }
        EXPECT_TRUE(leftoverCopies().isEmpty()) << testCase.name;
    }
}

TEST_F(MessagesStoreSourceFilesTest, AWriteAheadLogThatVanishesBeforeItIsCopiedIsAChange)
{
    const QString folder = makeMessagesFolder({QStringLiteral("minimal.sql")});
    const QString wal = QDir(folder).filePath(QStringLiteral("chat.db-wal"));
    const QString copy = homeFolder() + QStringLiteral("/copy");
    QDir().mkpath(copy);
    const auto writeWal = [&] {
        QFile file(wal);
        file.open(QIODevice::WriteOnly);
        file.write("log");
    };

    writeWal();
    QList<int> attempts;
    MessagesStorePrivateCopy::copyDatabase(
        folder, copy, [&](int attempt) { attempts.append(attempt); },
        [&](int attempt) {
            if (attempt == 1)
                QFile::remove(wal);
        });
    EXPECT_EQ(attempts, (QList<int>{1, 2}));
    EXPECT_FALSE(QFile::exists(QDir(copy).filePath(QStringLiteral("chat.db-wal"))));

    writeWal();
    const QString text = errorTextOf([&] {
        MessagesStorePrivateCopy::copyDatabase(
            folder, copy, [&](int) { writeWal(); }, [&](int) { QFile::remove(wal); });
    });
    EXPECT_EQ(text, QStringLiteral("Could not copy “%1”: No such file or directory").arg(wal))
        << "a log that vanishes on every try never gives a complete copy";
}

TEST_F(MessagesStoreSourceFilesTest, LeftoverCleanUpKeepsCopiesThatAnotherInstanceHolds)
{
    const QString folder = makeMessagesFolder({QStringLiteral("minimal.sql")});
    const QString root = MessagesStorePrivateCopy::temporaryRoot();
    const QString other = root + QStringLiteral("/MorrowlarkMessagesImport-OTHER");
    const QString stale = root + QStringLiteral("/MorrowlarkMessagesImport-STALE");
    QDir().mkpath(other);
    QDir().mkpath(stale);
    QFile otherCopy(other + QStringLiteral("/chat.db"));
    ASSERT_TRUE(otherCopy.open(QIODevice::WriteOnly));
    otherCopy.close();
    const int otherLock = lockFolder(other, LOCK_EX);
    ASSERT_GE(otherLock, 0);

    const auto state = MessagesStoreImporter::prepareImportState(folder, false);
    EXPECT_FALSE(QFileInfo::exists(stale));
    EXPECT_TRUE(QFileInfo::exists(otherCopy.fileName())) << "another instance's copy in use is kept";
    const QString ours = state->tempDirectoryURL();
    const int probe = ::open(QFile::encodeName(ours).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(probe, 0);
    EXPECT_NE(::flock(probe, LOCK_EX | LOCK_NB), 0) << "the copy in use is locked";

    ::close(otherLock);
    MessagesStorePrivateCopy::removeLeftovers();
    EXPECT_FALSE(QFileInfo::exists(other)) << "a copy whose holder is gone is a leftover";
    EXPECT_TRUE(QFileInfo::exists(QDir(ours).filePath(QStringLiteral("chat.db"))));

    state->cleanup();
    EXPECT_FALSE(QFileInfo::exists(ours));
    EXPECT_EQ(::flock(probe, LOCK_EX | LOCK_NB), 0) << "the lock goes with the copy";
    ::close(probe);
}

TEST_F(MessagesStoreSourceFilesTest, TheFullDiskAccessProbeDoesNotBlockOnAFifo)
{
    const QString folder = defaultMessagesFolder();
    QDir().mkpath(folder);
    const QString path = folder + QStringLiteral("/chat.db");
    ASSERT_TRUE(makeFifo(path));
    FullDiskAccessStatus status;
    const QString text = errorTextWithin([&] { status = FullDiskAccessProbe::currentStatus(homeFolder()); }, {path});
    EXPECT_EQ(text, QStringLiteral("(no error)"));
    EXPECT_EQ(status, FullDiskAccessStatus::granted()) << "the probe asks for permission, not for a database";
}

} // namespace
