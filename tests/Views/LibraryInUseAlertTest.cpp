#include "Views/LibraryInUseAlert.h"
#include "Platform/LibraryLock.h"
#include "Platform/SingleInstance.h"

#include <QApplication>
#include <QLocalServer>
#include <QLocalSocket>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

namespace {

// The other side of the wait: a process that holds the library after its window has gone and answers every request
// that it is closing, until it ends.
class ClosingHolder {
public:
    ClosingHolder(const QString& library, const QString& runtime)
    {
        m_held = m_lock.tryTake(library) == LibraryLock::Result::taken &&
                 m_server.listen(SingleInstance::socketPath(library, runtime));
        QObject::connect(&m_server, &QLocalServer::newConnection, &m_server, [this] {
            while (QLocalSocket* connection = m_server.nextPendingConnection()) {
                QObject::connect(connection, &QLocalSocket::readyRead, connection, [this, connection] {
                    if (!connection->canReadLine())
                        return;
                    ++m_asked;
                    connection->write(SingleInstance::closingAnswer());
                    connection->disconnectFromServer();
                });
            }
        });
    }

    bool held() const { return m_held; }
    int asked() const { return m_asked; }
    void end()
    {
        m_server.close();
        m_lock.release();
    }

private:
    LibraryLock m_lock;
    QLocalServer m_server;
    bool m_held = false;
    int m_asked = 0;
};

struct WaitCase {
    const char* name;
    bool userCancels;
    SingleInstance::Claim claim;
};

class ClosingWindowWaitTest : public ::testing::TestWithParam<WaitCase> {};

} // namespace

TEST_P(ClosingWindowWaitTest, TheAlertWaitsUntilTheHolderHasEndedOrTheUserCancels)
{
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    const QString library = root.filePath(QStringLiteral("Morrowlark"));
    ClosingHolder holder(library, root.path());
    ASSERT_TRUE(holder.held());
    // Its claim found the holder closing; the fake holder answers only from this thread's loop, which the alert runs.
    SingleInstance launch(library, root.path());

    // Once the wait has asked under the alert, the holder ends or the user cancels.
    bool shown = false;
    QTimer step;
    QObject::connect(&step, &QTimer::timeout, &step, [&] {
        auto* alert = qobject_cast<LibraryInUseAlert*>(QApplication::activeModalWidget());
        if (!alert || holder.asked() == 0)
            return;
        step.stop();
        shown = true;
        EXPECT_EQ(alert->text(), LibraryInUseAlert::message(LibraryInUseAlert::Holder::closing));
        EXPECT_EQ(alert->standardButtons(), QMessageBox::Cancel);
        if (GetParam().userCancels)
            alert->button(QMessageBox::Cancel)->click();
        else
            holder.end();
    });
    step.start(10);
    EXPECT_EQ(LibraryInUseAlert::claimOnceClosed(launch, QString()), GetParam().claim);
    EXPECT_TRUE(shown);
    EXPECT_EQ(launch.libraryLock().isTaken(), !GetParam().userCancels);
}

INSTANTIATE_TEST_SUITE_P(Outcomes, ClosingWindowWaitTest,
                         ::testing::Values(WaitCase{"holderEnds", false, SingleInstance::Claim::primary},
                                           WaitCase{"userCancels", true, SingleInstance::Claim::closing}),
                         [](const ::testing::TestParamInfo<WaitCase>& param) { return std::string(param.param.name); });
