/*
 * Tests SingleInstance, which derives a socket path for each library folder inside a runtime
 * folder, then claims the library. A claim either makes this instance the primary, listening on
 * that socket, or reports why the library is taken: out of reach, not answering or closing. The
 * fixture makes a temporary root holding runtime and data folders; library() names a folder under
 * data that need not exist. send() acts as any outside client: it connects, writes raw bytes and
 * gathers every reply until it is hung up on, so an empty result means a silent refusal.
 * LibraryLock is the hold on the library that outlasts the instance's objects.
 */
#include "Platform/SingleInstance.h"
#include "support/TestSupport.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <gtest/gtest.h>
#include <iterator>
#include <limits>
#include <memory>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

class SingleInstanceTest : public ::testing::Test {
protected:
    // A failed step stops the test here, before any test uses a path whose folder is missing. The
    // socket is created inside the runtime folder, so that folder must exist.
    void SetUp() override
    {
        ASSERT_TRUE(m_root.isValid());
        ASSERT_TRUE(QDir().mkpath(runtime()));
        ASSERT_TRUE(QDir().mkpath(m_root.filePath(QStringLiteral("data"))));
    }

    QString runtime() const { return m_root.filePath(QStringLiteral("runtime")); }
    QString library() const { return m_root.filePath(QStringLiteral("data/Morrowlark")); }

    // Sends bytes as a stranger on the socket would and gives back what came back before it was hung up on.
    QByteArray send(const QByteArray& bytes) const
    {
        QLocalSocket socket;
        // The path is computed the same way the primary's is, so the connection reaches the
        // claimed socket.
        socket.connectToServer(SingleInstance::socketPath(library(), runtime()));
        EXPECT_TRUE(socket.waitForConnected(TestSupport::hangGuardMilliseconds));
        socket.write(bytes);
        socket.flush();
        QByteArray answer;
        // Collects on every poll, because the server may write and hang up in one go. The last
        // readAll picks up bytes that came just before the disconnect.
        EXPECT_TRUE(TestSupport::waitUntil([&] {
            answer += socket.readAll();
            return socket.state() == QLocalSocket::UnconnectedState;
        }));
        return answer + socket.readAll();
    }

    QTemporaryDir m_root;
};

} // namespace

TEST_F(SingleInstanceTest, TheSameFolderThroughALinkHasTheSameSocketAndAnotherFolderAnother)
{
    const QString linked = m_root.filePath(QStringLiteral("linked-data"));
    // A symbolic link to the data folder gives the same library a second spelling.
    ASSERT_TRUE(QFile::link(m_root.filePath(QStringLiteral("data")), linked));
    const QString socket = SingleInstance::socketPath(library(), runtime());
    EXPECT_TRUE(socket.startsWith(runtime() + QLatin1Char('/')));
    // The library folder itself need not exist yet.
    EXPECT_EQ(SingleInstance::socketPath(linked + QStringLiteral("/Morrowlark"), runtime()), socket);
    // A library one folder away gets another socket, even though its last name is also Morrowlark.
    EXPECT_NE(SingleInstance::socketPath(m_root.filePath(QStringLiteral("other/Morrowlark")), runtime()), socket);
    // An empty library path yields no socket path, and a claim then reports unavailable instead of
    // trying to listen.
    EXPECT_EQ(SingleInstance::socketPath(QString(), runtime()), QString());
    EXPECT_EQ(SingleInstance(QString(), runtime()).claim(), SingleInstance::Claim::unavailable);
}

TEST_F(SingleInstanceTest, TheSocketAnswersARaiseWhileItsAskerStillWaitsAndHangsUpOnAnythingElse)
{
    SingleInstance primary(library(), runtime());
    ASSERT_EQ(primary.claim(), SingleInstance::Claim::primary);
    const QFileInfo socket(SingleInstance::socketPath(library(), runtime()));
    // The socket must not be readable or writable by group or others: masking those four
    // permission bits must leave none set.
    EXPECT_EQ(socket.permissions() &
                  (QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ReadOther | QFileDevice::WriteOther),
              QFileDevice::Permissions());
    QSignalSpy raised(&primary, &SingleInstance::raiseRequested);

    // This request's deadline is an hour away, so its asker still counts as waiting when the
    // primary reads it.
    const QByteArray waiting = SingleInstance::raiseRequest(QDeadlineTimer(std::chrono::hours(1)));
    QByteArray upperCase = waiting;
    // Overwrites the 16 bytes from offset 6 with 'F'. This variant must be refused, and
    // askerGivesUpAt must find no deadline in it.
    upperCase.replace(6, 16, QByteArray(16, 'F'));
    for (const QByteArray& stranger :
         {QByteArrayLiteral("unlock\n"), QByteArrayLiteral("raise\n"), QByteArray("raise\0", 6), upperCase,
          // A launch that gave up before this window came to read its request.
          SingleInstance::raiseRequest(QDeadlineTimer(0))}) {
        // Each of these gets no reply at all and raises nothing. The socket simply hangs up.
        EXPECT_EQ(send(stranger), QByteArray()) << stranger.toStdString();
        EXPECT_EQ(raised.count(), 0) << stranger.toStdString();
    }
    // Only the unaltered request, with time left, is answered with raiseAnswer and emits
    // raiseRequested, once.
    EXPECT_EQ(send(waiting), SingleInstance::raiseAnswer());
    EXPECT_EQ(raised.count(), 1);
    EXPECT_FALSE(SingleInstance::askerGivesUpAt(upperCase));
    // A request without a deadline reads back as the largest qint64, so waiting for ever survives
    // the encoding.
    EXPECT_EQ(SingleInstance::askerGivesUpAt(SingleInstance::raiseRequest(QDeadlineTimer::Forever)),
              std::numeric_limits<qint64>::max());
}

TEST_F(SingleInstanceTest, AHolderWithoutASocketHereIsOutOfReachAndOneWhoseSocketNeverAnswersIsNotAnswering)
{
    // This lock holds the library as another process would, with nothing listening on its socket.
    LibraryLock holder;
    ASSERT_EQ(holder.tryTake(library()), LibraryLock::Result::taken);
    const QString socketPath = SingleInstance::socketPath(library(), runtime());
    // No socket at all, as for a holder started with another runtime folder.
    EXPECT_EQ(SingleInstance(library(), runtime()).claim(), SingleInstance::Claim::outOfReach);

    // A socket file its dead listener left, which nothing listens on.
    const int stale = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(stale, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const QByteArray name = QFile::encodeName(socketPath);
    ASSERT_LT(static_cast<size_t>(name.size()), sizeof(address.sun_path));
    std::copy(name.cbegin(), name.cend(), std::begin(address.sun_path));
    // Binding without listening leaves a socket file at the path that refuses every connection.
    ASSERT_EQ(::bind(stale, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
    // A refused connection counts as out of reach, the same as a missing socket.
    EXPECT_EQ(SingleInstance(library(), runtime()).claim(), SingleInstance::Claim::outOfReach);
    ::close(stale);
    // The bound file outlives its descriptor, so it is removed before a real server listens at the
    // same path.
    ASSERT_TRUE(QFile::remove(socketPath));

    // A socket that takes the connection and never answers, as a stopped or busy holder's does.
    QLocalServer silent;
    ASSERT_TRUE(silent.listen(socketPath));
    // The server accepts the connection but never replies. claim() must still return, and it
    // reports notAnswering, not outOfReach.
    EXPECT_EQ(SingleInstance(library(), runtime()).claim(), SingleInstance::Claim::notAnswering);
}

TEST_F(SingleInstanceTest, AClosingHolderSaysSoAndKeepsTheLibraryUntilItsProcessEnds)
{
    auto primary = std::make_unique<SingleInstance>(library(), runtime());
    ASSERT_EQ(primary->claim(), SingleInstance::Claim::primary);
    QSignalSpy raised(primary.get(), &SingleInstance::raiseRequested);
    // A request still waiting in the socket's queue when the window goes.
    QLocalSocket queued;
    // This request is written before beginClosing, so it sits unread in the primary's queue when
    // closing starts.
    queued.connectToServer(SingleInstance::socketPath(library(), runtime()));
    ASSERT_TRUE(queued.waitForConnected(TestSupport::hangGuardMilliseconds));
    queued.write(SingleInstance::raiseRequest(QDeadlineTimer(std::chrono::hours(1))));
    ASSERT_TRUE(queued.waitForBytesWritten(TestSupport::hangGuardMilliseconds));

    // From here, both queued and new valid raise requests get closingAnswer and raise nothing.
    // Anything else still meets silence.
    primary->beginClosing();
    QByteArray answer;
    EXPECT_TRUE(TestSupport::waitUntil([&] {
        answer += queued.readAll();
        return queued.state() == QLocalSocket::UnconnectedState;
    }));
    EXPECT_EQ(answer + queued.readAll(), SingleInstance::closingAnswer());
    EXPECT_EQ(send(SingleInstance::raiseRequest(QDeadlineTimer(std::chrono::hours(1)))),
              SingleInstance::closingAnswer());
    for (const QByteArray& stranger : {QByteArrayLiteral("raise\n"), SingleInstance::raiseRequest(QDeadlineTimer(0))})
        EXPECT_EQ(send(stranger), QByteArray()) << stranger.toStdString();
    EXPECT_EQ(raised.count(), 0);

    // Its objects gone, the process still keeps the library until it ends, and launches hear that it is closing.
    primary.reset();
    // The instance is destroyed, yet a fresh claim reports closing, not primary. A second lock in
    // this process finds the library held elsewhere.
    EXPECT_EQ(SingleInstance(library(), runtime()).claim(), SingleInstance::Claim::closing);
    LibraryLock other;
    EXPECT_EQ(other.tryTake(library()), LibraryLock::Result::heldElsewhere);
}
