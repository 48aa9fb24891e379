#include "Utilities/MainThreadFuture.h"
#include "support/TestSupport.h"

#include <QDeadlineTimer>
#include <QThread>
#include <QThreadPool>

#include <algorithm>
#include <atomic>
#include <gtest/gtest.h>
#include <stdexcept>

namespace {

class DiskFullError : public MorrowlarkError {
public:
    QString errorDescription() const override { return QStringLiteral("The disk is full."); }
};

// Runs before the suite below makes its application: once one has been destroyed, Qt has no global pool left.
TEST(MainThreadFuture, WithoutAnApplicationWaitsForTheFutureAndDeliversAtOnce)
{
    ASSERT_EQ(QCoreApplication::instance(), nullptr);
    std::optional<FutureOutcome<int>> delivered;
    continueOnMainThread(runOnPool([] {
                             QThread::msleep(20);
                             return 7;
                         }),
                         [&delivered](FutureOutcome<int> outcome) { delivered = std::move(outcome); });
    ASSERT_TRUE(delivered);
    EXPECT_EQ(delivered->value, 7);
}

// The shared test main makes no application; these tests need the main thread's event loop.
class MainThreadFutureTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { application = new QCoreApplication(argc, argv); }
    static void TearDownTestSuite()
    {
        delete application;
        application = nullptr;
    }

    template <typename T> static std::optional<FutureOutcome<T>> deliver(QFuture<T> future, QObject* receiver)
    {
        auto delivered = std::make_shared<std::optional<FutureOutcome<T>>>();
        auto mainThread = QThread::currentThread();
        auto onMainThread = std::make_shared<bool>(false);
        continueOnMainThread(future, receiver, [delivered, mainThread, onMainThread](FutureOutcome<T> outcome) {
            *onMainThread = QThread::currentThread() == mainThread;
            *delivered = std::move(outcome);
        });
        // The continuation is queued to the main thread by the pool thread once it has finished the future, so it
        // can only run once events are processed, some time after the future reads as finished.
        const QDeadlineTimer deadline(TestSupport::hangGuardMilliseconds);
        while (!*delivered && !deadline.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        if (*delivered) {
            EXPECT_TRUE(*onMainThread);
        }
        return *delivered;
    }

    static inline int argc = 1;
    static inline char name[] = "test_utilities";
    static inline char* argv[] = {name, nullptr};
    static inline QCoreApplication* application = nullptr;
};

TEST_F(MainThreadFutureTest, DeliversTheValueOrTheErrorTextOfAPoolJob)
{
    const struct {
        const char* label;
        std::function<int()> work;
        std::optional<int> value;
        std::optional<QString> error;
    } cases[] = {
        {"value", [] { return 42; }, 42, std::nullopt},
        {"project error", []() -> int { throw DiskFullError(); }, std::nullopt, QStringLiteral("The disk is full.")},
        {"standard error", []() -> int { throw std::runtime_error("socket closed"); }, std::nullopt,
         QStringLiteral("socket closed")},
    };
    QObject receiver;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        const auto outcome = deliver(runOnPool(c.work), &receiver);
        ASSERT_TRUE(outcome);
        EXPECT_EQ(outcome->value, c.value);
        EXPECT_EQ(outcome->error, c.error);
        EXPECT_EQ(static_cast<bool>(outcome->exception), c.error.has_value());
        EXPECT_FALSE(outcome->canceled);
    }
}

TEST_F(MainThreadFutureTest, ReportsACancelledOrAbandonedPromiseAsCancelled)
{
    QObject receiver;
    auto cancelled = startedPromise<int>();
    cancelled->future().cancel();
    cancelled->finish();
    QFuture<void> abandoned = startedPromise<void>()->future();

    const auto fromCancelled = deliver(cancelled->future(), &receiver);
    const auto fromAbandoned = deliver(abandoned, &receiver);
    ASSERT_TRUE(fromCancelled && fromAbandoned);
    EXPECT_TRUE(fromCancelled->canceled);
    EXPECT_FALSE(fromCancelled->value);
    EXPECT_FALSE(fromCancelled->error);
    EXPECT_TRUE(fromAbandoned->canceled);
}

TEST_F(MainThreadFutureTest, ThenOnMainThreadMapsTheValueAndPassesErrorsAndCancellationOn)
{
    const auto mainThread = QThread::currentThread();
    const auto twice = [mainThread](const int& value) {
        if (QThread::currentThread() != mainThread)
            throw std::runtime_error("off the main thread");
        if (value < 0)
            throw std::runtime_error("negative");
        return value * 2;
    };
    auto cancelled = startedPromise<int>();
    cancelled->future().cancel();
    cancelled->finish();
    const struct {
        const char* label;
        QFuture<int> parent;
        std::optional<int> value;
        std::optional<QString> error;
        bool canceled;
    } cases[] = {
        {"value", runOnPool([] { return 21; }), 42, std::nullopt, false},
        {"parent's error", runOnPool([]() -> int { throw DiskFullError(); }), std::nullopt,
         QStringLiteral("The disk is full."), false},
        {"work's error", runOnPool([] { return -1; }), std::nullopt, QStringLiteral("negative"), false},
        {"cancelled", cancelled->future(), std::nullopt, std::nullopt, true},
    };
    QObject receiver;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        const auto outcome = deliver(thenOnMainThread(c.parent, twice), &receiver);
        ASSERT_TRUE(outcome);
        EXPECT_EQ(outcome->value, c.value);
        EXPECT_EQ(outcome->error, c.error);
        EXPECT_EQ(outcome->canceled, c.canceled);
    }
}

// Each job ends about when its handler is attached, as a contacts refresh over an empty folder does: whichever comes
// first, every outcome arrives once, and no pool thread is taken down by the hand-over.
TEST_F(MainThreadFutureTest, DeliversEachOutcomeOnceWhenTheJobEndsAsItsHandlerIsAttached)
{
    constexpr int jobs = 200'000;
    auto delivered = std::make_shared<QList<int>>();
    for (int job = 0; job < jobs; ++job) {
        auto ending = std::make_shared<std::atomic<bool>>(false);
        QFuture<int> finishing = runOnPool([job, ending] {
            ending->store(true);
            return job;
        });
        // Attached once the pool thread is at the job's end, after a pause that varies across the moment it
        // finishes the future.
        while (!ending->load()) {
        }
        std::atomic<int> pause = job % 64;
        while (pause.fetch_sub(1, std::memory_order_relaxed) > 0) {
        }
        continueOnMainThread(finishing, [delivered](FutureOutcome<int> outcome) {
            if (outcome.value)
                delivered->append(*outcome.value);
        });
        if (job % 500 == 499)
            QCoreApplication::processEvents();
    }
    TestSupport::waitUntil([&] { return delivered->size() >= jobs; });
    QThreadPool::globalInstance()->waitForDone();
    QCoreApplication::processEvents();
    ASSERT_EQ(delivered->size(), jobs);
    std::sort(delivered->begin(), delivered->end());
    for (int job = 0; job < jobs; ++job)
        ASSERT_EQ(delivered->at(job), job);
}

TEST_F(MainThreadFutureTest, RunsNothingOnceTheReceiverIsGone)
{
    auto promise = startedPromise<int>();
    auto* receiver = new QObject;
    auto called = std::make_shared<bool>(false);
    continueOnMainThread(promise->future(), receiver, [called](FutureOutcome<int>) { *called = true; });
    delete receiver;
    promise->addResult(1);
    promise->finish();
    for (int turn = 0; turn < 20; ++turn)
        QCoreApplication::processEvents();
    EXPECT_FALSE(*called);
}

// Runs after the suite above has destroyed its application. A future held by a shared service or pool can finish
// while the process exits, after the application object is gone: nothing runs, and nothing asserts.
TEST(MainThreadFutureAtExit, AFutureThatOutlivesTheApplicationRunsNothing)
{
    ASSERT_EQ(QCoreApplication::instance(), nullptr);
    int argc = 1;
    char name[] = "test_utilities";
    char* argv[] = {name, nullptr};
    auto* application = new QCoreApplication(argc, argv);
    auto called = std::make_shared<int>(0);
    auto finished = startedPromise<int>();
    auto abandoned = std::make_unique<QPromise<int>>();
    abandoned->start();
    continueOnMainThread(finished->future(), [called](FutureOutcome<int>) { ++*called; });
    continueOnMainThread(abandoned->future(), [called](FutureOutcome<int>) { ++*called; });
    delete application;
    finished->addResult(1);
    finished->finish();
    abandoned.reset();
    EXPECT_EQ(*called, 0);
}

} // namespace
