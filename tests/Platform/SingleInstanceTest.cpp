#include "Platform/SingleInstance.h"
#include "support/TestSupport.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocalSocket>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>
#include <limits>

namespace {

class SingleInstanceTest : public ::testing::Test {
protected:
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
        socket.connectToServer(SingleInstance::socketPath(library(), runtime()));
        EXPECT_TRUE(socket.waitForConnected(TestSupport::hangGuardMilliseconds));
        socket.write(bytes);
        socket.flush();
        QByteArray answer;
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
    ASSERT_TRUE(QFile::link(m_root.filePath(QStringLiteral("data")), linked));
    const QString socket = SingleInstance::socketPath(library(), runtime());
    EXPECT_TRUE(socket.startsWith(runtime() + QLatin1Char('/')));
    // The library folder itself need not exist yet.
    EXPECT_EQ(SingleInstance::socketPath(linked + QStringLiteral("/Morrowlark"), runtime()), socket);
    EXPECT_NE(SingleInstance::socketPath(m_root.filePath(QStringLiteral("other/Morrowlark")), runtime()), socket);
    EXPECT_EQ(SingleInstance::socketPath(QString(), runtime()), QString());
    EXPECT_EQ(SingleInstance(QString(), runtime()).claim(), SingleInstance::Claim::unavailable);
}

TEST_F(SingleInstanceTest, TheSocketAnswersARaiseWhileItsAskerStillWaitsAndHangsUpOnAnythingElse)
{
    SingleInstance primary(library(), runtime());
    ASSERT_EQ(primary.claim(), SingleInstance::Claim::primary);
    const QFileInfo socket(SingleInstance::socketPath(library(), runtime()));
    EXPECT_EQ(socket.permissions() &
                  (QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ReadOther | QFileDevice::WriteOther),
              QFileDevice::Permissions());
    QSignalSpy raised(&primary, &SingleInstance::raiseRequested);

    const QByteArray waiting = SingleInstance::raiseRequest(QDeadlineTimer(std::chrono::hours(1)));
    QByteArray upperCase = waiting;
    upperCase.replace(6, 16, QByteArray(16, 'F'));
    for (const QByteArray& stranger :
         {QByteArrayLiteral("unlock\n"), QByteArrayLiteral("raise\n"), QByteArray("raise\0", 6), upperCase,
          // A launch that gave up before this window came to read its request.
          SingleInstance::raiseRequest(QDeadlineTimer(0))}) {
        EXPECT_EQ(send(stranger), QByteArray()) << stranger.toStdString();
        EXPECT_EQ(raised.count(), 0) << stranger.toStdString();
    }
    EXPECT_EQ(send(waiting), SingleInstance::raiseAnswer());
    EXPECT_EQ(raised.count(), 1);
    EXPECT_FALSE(SingleInstance::askerGivesUpAt(upperCase));
    EXPECT_EQ(SingleInstance::askerGivesUpAt(SingleInstance::raiseRequest(QDeadlineTimer::Forever)),
              std::numeric_limits<qint64>::max());
}
