#include "Platform/DecodingWorkers.h"
#include "Platform/DecodeExchange.h"
#include "Platform/DecodingWorker.h"
#include "Platform/WorkerOutput.h"

#include "ThumbnailTestImages.h"
#include "support/LogCapture.h"
#include "support/TestDecodingWorkers.h"
#include "support/TestSupport.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTextStream>

#include <gtest/gtest.h>

#include <csignal>
#include <future>
#include <memory>

#include <fcntl.h>
#include <unistd.h>

using namespace ThumbnailTestImages;

namespace {

// Gone, or a zombie that only its new parent has left to reap.
bool processHasEnded(pid_t pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return true;
    const QByteArray line = stat.readAll();
    const qsizetype nameEnd = line.lastIndexOf(')');
    return nameEnd < 0 || line.mid(nameEnd + 2, 1) == "Z";
}

bool allHaveEnded(const QList<pid_t>& pids)
{
    return std::all_of(pids.begin(), pids.end(), processHasEnded);
}

// Runs the decode on a thread of its own and waits until a worker is busy with it.
std::future<DecodingWorkers::Outcome> decodeInBackground(DecodingWorkers& workers, const QByteArray& bytes)
{
    std::future<DecodingWorkers::Outcome> outcome = std::async(std::launch::async, [&workers, bytes] {
        return workers.decodeBytes(bytes, {16, 16});
    });
    EXPECT_TRUE(TestSupport::waitUntil([&workers] { return !workers.busyProcessIds().isEmpty(); }));
    return outcome;
}

} // namespace

TEST(DecodingWorkersTest, AWorkerAnswersRequestsOneAfterAnotherAndStaysForTheNext)
{
    const auto workers = TestSupport::testDecodingWorkers(1);
    const DecodingWorkers::Outcome first = workers->decodeBytes(png(halves(400, 200)), {100, 100});
    ASSERT_EQ(first.ending, DecodingWorkers::Ending::answered) << first.reason.toStdString();
    EXPECT_EQ(first.image.size(), QSize(200, 100));
    EXPECT_TRUE(isReddish(first.image.pixelColor(10, 50)));
    const QList<pid_t> worker = workers->processIds();
    ASSERT_EQ(worker.size(), 1);

    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("picture.png"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(png(halves(40, 20)));
    file.close();
    QString told;
    const DecodingWorkers::FileOutcome decoded = workers->decodeFile(path, {20, 20}, [&told](const QString& identity) {
        told = identity;
        return true;
    });
    EXPECT_EQ(decoded.ending, DecodingWorkers::Ending::answered);
    EXPECT_EQ(decoded.image.size(), QSize(40, 20));
    EXPECT_EQ(told, DecodingWorker::fileIdentity(path));
    EXPECT_TRUE(told.startsWith(QFileInfo(path).canonicalFilePath() + QLatin1Char('\n')));
    // A file not wanted is only looked at.
    const DecodingWorkers::FileOutcome skipped =
        workers->decodeFile(path, {20, 20}, [](const QString&) { return false; });
    EXPECT_EQ(skipped.ending, DecodingWorkers::Ending::answered);
    EXPECT_FALSE(skipped.decoded);
    EXPECT_TRUE(skipped.image.isNull());
    EXPECT_EQ(workers->decodesSent(), 2u);
    EXPECT_EQ(workers->processIds(), worker);
}

TEST(DecodingWorkersTest, ADecodeThatEndsItsWorkerCostsThatPictureAndAFreshWorkerDrawsTheNext)
{
    const QString cpuLimit = QStringLiteral("it used more than 2000 ms of CPU time");
    // Past the data limit an allocation fails and the worker aborts; where sanitizers keep it from setting one, the
    // application sees it pass the limit.
    const QStringList memoryLimit{QStringLiteral("it held more than 300 MB"), QStringLiteral("it ended with signal 6")};
    const struct {
        const char* name;
        QByteArray bytes;
        QStringList reasons;
        // Killed from outside in the middle of the decode, as by a user or the system.
        bool killed = false;
        // The page faults of taking the memory cost CPU time, which on a busy machine can reach the CPU limit first.
        std::chrono::milliseconds cpu{2000};
    } cases[] = {
        {"past the CPU limit", "test:spin", {cpuLimit}},
        {"past the memory limit", "test:allocate", memoryLimit, false, std::chrono::milliseconds(60000)},
        {"a crash", "test:abort", {QStringLiteral("it ended with signal 6")}},
        {"killed in the middle", "test:hold", {QStringLiteral("it ended with signal 9")}, true},
    };
    for (const auto& entry : cases) {
        DecodingWorkers::Limits limits;
        limits.cpu = entry.cpu;
        const auto workers = TestSupport::testDecodingWorkers(1, limits);
        ASSERT_EQ(workers->decodeBytes(png(halves(8, 8)), {8, 8}).ending, DecodingWorkers::Ending::answered);
        const QList<pid_t> worker = workers->processIds();
        DecodingWorkers::Outcome outcome;
        if (entry.killed) {
            std::future<DecodingWorkers::Outcome> running = decodeInBackground(*workers, entry.bytes);
            ::kill(worker.value(0), SIGKILL);
            outcome = running.get();
        } else {
            outcome = workers->decodeBytes(entry.bytes, {16, 16});
        }
        EXPECT_EQ(outcome.ending, DecodingWorkers::Ending::workerEnded) << entry.name;
        EXPECT_TRUE(outcome.image.isNull()) << entry.name;
        EXPECT_TRUE(std::any_of(entry.reasons.begin(), entry.reasons.end(),
                                [&outcome](const QString& reason) { return outcome.reason.startsWith(reason); }))
            << entry.name << ": " << outcome.reason.toStdString();
        EXPECT_TRUE(allHaveEnded(worker)) << entry.name;

        const DecodingWorkers::Outcome next = workers->decodeBytes(png(halves(40, 20)), {20, 20});
        EXPECT_EQ(next.ending, DecodingWorkers::Ending::answered) << entry.name;
        EXPECT_EQ(next.image.size(), QSize(40, 20)) << entry.name;
        EXPECT_NE(workers->processIds(), worker) << entry.name;
    }
}

TEST(DecodingWorkersTest, EndingAllEndsADecodeInTheMiddleAtOnceAndStartsNoOther)
{
    const auto workers = TestSupport::testDecodingWorkers();
    std::future<DecodingWorkers::Outcome> held = decodeInBackground(*workers, "test:hold");
    ASSERT_EQ(workers->decodeBytes(png(halves(8, 8)), {8, 8}).ending, DecodingWorkers::Ending::answered);
    const QList<pid_t> running = workers->processIds();
    ASSERT_EQ(running.size(), 2);

    workers->endAll();
    const DecodingWorkers::Outcome outcome = held.get();
    EXPECT_EQ(outcome.ending, DecodingWorkers::Ending::unavailable);
    EXPECT_TRUE(TestSupport::waitUntil([&running] { return allHaveEnded(running); }));
    EXPECT_TRUE(workers->processIds().isEmpty());
    EXPECT_EQ(workers->decodeBytes(png(halves(8, 8)), {8, 8}).ending, DecodingWorkers::Ending::unavailable);
}

// The child process of the test below: starts an idle worker and a busy one, tells their numbers and is killed.
[[noreturn]] void startWorkersAndDie(const QString& pidFile)
{
    DecodingWorkers workers(QStringLiteral(MORROWLARK_TEST_DECODING_WORKER), DecodingWorkers::Limits(), 2);
    std::future<DecodingWorkers::Outcome> held = decodeInBackground(workers, "test:hold");
    if (workers.decodeBytes(png(halves(8, 8)), {8, 8}).ending != DecodingWorkers::Ending::answered)
        std::_Exit(1);
    QFile file(pidFile);
    if (!file.open(QIODevice::WriteOnly))
        std::_Exit(1);
    QTextStream out(&file);
    for (const pid_t pid : workers.processIds())
        out << pid << '\n';
    out.flush();
    file.close();
    ::raise(SIGKILL);
    std::_Exit(1);
}

TEST(DecodingWorkersTest, WorkersEndWithTheApplicationAlsoWhenItIsKilled)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The child runs this test again from its start, so it takes the file's name from the parent's environment.
    QTemporaryDir folder;
    const char* variable = "MORROWLARK_TEST_WORKER_PIDS";
    if (qEnvironmentVariableIsEmpty(variable))
        qputenv(variable, QFile::encodeName(folder.filePath(QStringLiteral("workers"))));
    const QString pidFile = qEnvironmentVariable(variable);
    EXPECT_EXIT(startWorkersAndDie(pidFile), ::testing::KilledBySignal(SIGKILL), "");
    qunsetenv(variable);
    QFile file(pidFile);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    QList<pid_t> workers;
    for (const QByteArray& line : file.readAll().split('\n')) {
        if (!line.isEmpty())
            workers.append(pid_t(line.toInt()));
    }
    ASSERT_EQ(workers.size(), 2);
    EXPECT_TRUE(TestSupport::waitUntil([&workers] { return allHaveEnded(workers); }));
}

// What a decoder prints is taken in by the application and put into its log a few lines a picture: a crafted file can
// make one warn a million times.
TEST(DecodingWorkersTest, AWorkerThatWritesAMillionLinesPutsAFewIntoTheLogAndStillAnswers)
{
    const auto workers = TestSupport::testDecodingWorkers(1);
    // What the worker says as it starts, without a desktop session, is not this picture's.
    ASSERT_EQ(workers->decodeBytes(png(halves(8, 8)), {8, 8}).ending, DecodingWorkers::Ending::answered);
    const LogCapture log("com.morrowlark.app.Thumbnails", QtWarningMsg);
    const DecodingWorkers::Outcome outcome = workers->decodeBytes("test:chatter\n" + png(halves(40, 20)), {20, 20});
    ASSERT_EQ(outcome.ending, DecodingWorkers::Ending::answered) << outcome.reason.toStdString();
    EXPECT_EQ(outcome.image.size(), QSize(40, 20));
    const QStringList lines = log.lines();
    ASSERT_EQ(lines.size(), 6) << lines.join(u'\n').left(2000).toStdString();
    for (int line = 0; line < 5; ++line)
        EXPECT_EQ(lines[line], QStringLiteral("A decoding worker wrote: test: warning %1 through Qt").arg(line + 1));
    EXPECT_EQ(lines[5], QStringLiteral("A decoding worker wrote 1000006 more lines while it decoded one picture; they "
                                       "are left out of the log"));

    // An ordinary picture writes nothing; what a worker wrote just before it crashed is not lost.
    EXPECT_EQ(workers->decodeBytes(png(halves(40, 20)), {20, 20}).ending, DecodingWorkers::Ending::answered);
    EXPECT_EQ(log.lines().size(), 6);
    EXPECT_EQ(workers->decodeBytes("test:abort", {8, 8}).ending, DecodingWorkers::Ending::workerEnded);
    EXPECT_EQ(log.lines().mid(6),
              QStringList{QStringLiteral("A decoding worker wrote: test: a warning before the crash")});
}

// A desktop session may give the application an output that nobody reads; a worker that wrote to it would wait there
// without using its CPU, and its picture, and every later one that prints anything, would wait out the stall limit.
TEST(DecodingWorkersTest, AWorkerNeverWaitsOnTheApplicationsOwnOutput)
{
    // Our own log lines would wait on that output too.
    const LogCapture log("com.morrowlark.app.Thumbnails", QtWarningMsg);
    int full[2];
    ASSERT_EQ(::pipe2(full, O_CLOEXEC), 0);
    TestSupport::fillPipe(full[1]);
    const int savedError = ::dup(STDERR_FILENO);
    ASSERT_GE(savedError, 0);
    ASSERT_EQ(::dup2(full[1], STDERR_FILENO), STDERR_FILENO);
    DecodingWorkers::Outcome chattering;
    DecodingWorkers::Outcome next;
    {
        const auto workers = TestSupport::testDecodingWorkers(1);
        chattering = workers->decodeBytes("test:chatter\n" + png(halves(40, 20)), {20, 20});
        next = workers->decodeBytes(png(halves(40, 20)), {20, 20});
    }
    ::dup2(savedError, STDERR_FILENO);
    ::close(savedError);
    ::close(full[0]);
    ::close(full[1]);
    EXPECT_EQ(chattering.ending, DecodingWorkers::Ending::answered) << chattering.reason.toStdString();
    EXPECT_EQ(chattering.image.size(), QSize(40, 20));
    EXPECT_EQ(next.ending, DecodingWorkers::Ending::answered) << next.reason.toStdString();
    EXPECT_EQ(next.image.size(), QSize(40, 20));
}

TEST(DecodingWorkersTest, AProgramThatCannotBeStartedLeavesThePictureWithoutAThumbnail)
{
    DecodingWorkers workers(QStringLiteral("/nonexistent/morrowlark-thumbnailer"));
    const DecodingWorkers::Outcome outcome = workers.decodeBytes(png(halves(8, 8)), {8, 8});
    EXPECT_EQ(outcome.ending, DecodingWorkers::Ending::unavailable);
    EXPECT_TRUE(outcome.reason.contains(QStringLiteral("couldn’t be started"))) << outcome.reason.toStdString();
}

TEST(DecodeExchangeTest, APictureIsTakenOnlyWithinWhatTheRequestAllows)
{
    const QSize requested(82, 82);
    const auto payload = [](quint32 width, quint32 height, qsizetype pixelBytes) {
        QByteArray bytes = DecodeExchange::sizePayload(QSize(int(width), int(height)));
        bytes.append(QByteArray(pixelBytes, '\x7f'));
        return bytes;
    };
    EXPECT_TRUE(DecodeExchange::readPicture(QByteArray(), requested)->isNull());
    const std::optional<QImage> fits = DecodeExchange::readPicture(payload(328, 82, 328 * 82 * 4), requested);
    ASSERT_TRUE(fits);
    EXPECT_EQ(fits->size(), QSize(328, 82));
    const struct {
        const char* name;
        QByteArray bytes;
    } refused[] = {
        {"short of its pixels", payload(82, 82, 82 * 82 * 4 - 1)},
        {"longer than its pixels", payload(82, 82, 82 * 82 * 4 + 1)},
        {"more than four cards", payload(656, 82, 656 * 82 * 4)},
        {"no width", payload(0, 82, 0)},
        {"only part of its size", QByteArray("\x01\x00\x00", 3)},
    };
    for (const auto& entry : refused)
        EXPECT_FALSE(DecodeExchange::readPicture(entry.bytes, requested)) << entry.name;
    // Seeds of the fuzz target: the size asked for (82 x 82, less one each way), then the answers.
    const QByteArray asked("\x51\x00\x51\x00", 4);
    TestSupport::writeFuzzSeed(
        QStringLiteral("fuzz_decode_answer"), QStringLiteral("identity-then-picture"),
        asked + DecodeExchange::message(DecodeExchange::Kind::identity, "/home/a/photo.jpg\n1765870000000\n2048") +
            DecodeExchange::message(DecodeExchange::Kind::picture, DecodeExchange::picturePayload(halves(164, 82))));
    TestSupport::writeFuzzSeed(QStringLiteral("fuzz_decode_answer"), QStringLiteral("no-picture"),
                               asked + DecodeExchange::message(DecodeExchange::Kind::picture));
    EXPECT_FALSE(DecodeExchange::readIdentity(QByteArray("a\0b", 3)));
    EXPECT_FALSE(DecodeExchange::readIdentity(QByteArray("\xff\xfe")));
    EXPECT_EQ(DecodeExchange::readIdentity(QByteArray("/a/b\n1\n2")), QStringLiteral("/a/b\n1\n2"));
}

TEST(WorkerOutputTest, KeepsTheFirstLinesAsShortPlainTextAndCountsTheRest)
{
    const QString replacement(QChar::ReplacementCharacter);
    const struct {
        const char* name;
        QList<QByteArray> parts;
        QStringList lines;
        qint64 count;
    } cases[] = {
        {"blank lines are not lines", {"a\n\n \t\r\nb"}, {QStringLiteral("a"), QStringLiteral("b")}, 2},
        {"a line split between reads", {"par", "t\nne", "xt\n"}, {QStringLiteral("part"), QStringLiteral("next")}, 2},
        {"control characters",
         {"\x1b[31mred\x07\tend\r\n"},
         {replacement + QStringLiteral("[31mred") + replacement + QStringLiteral(" end")},
         1},
        {"not UTF-8", {"\xff\xfe ok\n"}, {replacement + replacement + QStringLiteral(" ok")}, 1},
        // An ICC profile's name, say, can carry any of them: each would turn or break the log line around it.
        {"bidirectional controls and separators",
         {QString::fromUtf16(u"a\u061cb\u200e\u200f\u202a\u202b\u202c\u202d\u202ec\u2066\u2067\u2068\u2069"
                             u"d\u2028\u2029\u0085\u009be\n")
              .toUtf8()},
         {QStringLiteral("a%1b%2c%3d%4e")
              .arg(replacement, QString(7, QChar::ReplacementCharacter), QString(4, QChar::ReplacementCharacter),
                   QString(4, QChar::ReplacementCharacter))},
         1},
        {"text after many blanks", {QByteArray(100000, ' ') + "text\n"}, {QStringLiteral("text")}, 1},
        {"a long line", {QByteArray(1000, 'x') + "\n"}, {QString(199, u'x') + u'…'}, 1},
        {"a long line of two-byte characters", {QString(300, u'é').toUtf8()}, {QString(199, u'é') + u'…'}, 1},
        {"past the kept lines",
         {"1\n2\n3\n4\n5\n6\n7"},
         {QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("3"), QStringLiteral("4"), QStringLiteral("5")},
         7},
    };
    for (const auto& entry : cases) {
        WorkerOutput output;
        for (const QByteArray& part : entry.parts)
            output.add(part);
        output.finish();
        EXPECT_EQ(output.lines(), entry.lines) << entry.name;
        EXPECT_EQ(output.lineCount(), entry.count) << entry.name;
    }
}
