#include "Utilities/LogOutput.h"

#include "support/TestSupport.h"

#include <QByteArray>

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>

#include <fcntl.h>
#include <unistd.h>

namespace {

// Writes a warning as the application's handler does, on a thread of its own; whether it returned within the hang
// guard.
bool warnReturns(const char* text)
{
    std::promise<void> done;
    std::future<void> returned = done.get_future();
    // Detached: a handler that waits on the full output would keep its thread for good.
    std::thread([text, done = std::move(done)]() mutable {
        LogOutput::handle(QtWarningMsg, QMessageLogContext(), QString::fromLatin1(text));
        done.set_value();
    }).detach();
    return returned.wait_for(std::chrono::milliseconds(TestSupport::hangGuardMilliseconds)) ==
           std::future_status::ready;
}

} // namespace

// A launcher may hand the application a pipe that it has stopped reading: a log line then never waits on it, is
// counted, and the count comes before the next line once there is room again.
TEST(LogOutputTest, ALineThatFindsTheErrorOutputFullIsCountedRatherThanWaitedFor)
{
    int pipe[2];
    ASSERT_EQ(::pipe2(pipe, O_CLOEXEC), 0);
    const qsizetype filled = TestSupport::fillPipe(pipe[1]);
    const int savedError = ::dup(STDERR_FILENO);
    ASSERT_GE(savedError, 0);
    ASSERT_EQ(::dup2(pipe[1], STDERR_FILENO), STDERR_FILENO);

    const bool firstReturned = warnReturns("first");
    const bool secondReturned = warnReturns("second");
    QByteArray read(filled, Qt::Uninitialized);
    const bool drained = ::read(pipe[0], read.data(), size_t(read.size())) == ssize_t(filled);
    const bool thirdReturned = warnReturns("third");
    ::dup2(savedError, STDERR_FILENO);
    ::close(savedError);
    ::close(pipe[1]);
    QByteArray rest(4096, Qt::Uninitialized);
    const ssize_t length = ::read(pipe[0], rest.data(), size_t(rest.size()));
    ::close(pipe[0]);

    EXPECT_TRUE(firstReturned);
    EXPECT_TRUE(secondReturned);
    ASSERT_TRUE(drained);
    EXPECT_TRUE(thirdReturned);
    EXPECT_EQ(rest.first(std::max<ssize_t>(0, length)),
              QByteArray("Left 2 log lines out while the error output was full\nthird\n"));
}
