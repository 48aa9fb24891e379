#include "ThumbnailTestImages.h"
#include "support/TestSupport.h"

#include <QFile>
#include <QString>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <array>
#include <csignal>
#include <functional>
#include <optional>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

struct Pipe {
    int read = -1;
    int write = -1;

    Pipe()
    {
        int ends[2];
        EXPECT_EQ(::pipe2(ends, O_CLOEXEC), 0);
        read = ends[0];
        write = ends[1];
    }
    ~Pipe()
    {
        closeRead();
        closeWrite();
    }
    Pipe(const Pipe&) = delete;
    Pipe& operator=(const Pipe&) = delete;

    void closeRead() { ::close(std::exchange(read, -1)); }
    void closeWrite() { ::close(std::exchange(write, -1)); }

    // What it holds, once its writers are gone.
    QByteArray readAll()
    {
        closeWrite();
        QByteArray all;
        char buffer[65536];
        for (ssize_t length = 0; (length = ::read(read, buffer, sizeof buffer)) > 0;)
            all.append(buffer, length);
        return all;
    }
};

// Starts the child as a launcher might, with descriptors 0 to 3 as given (-1: closed) and no others; its wait status,
// or nothing when it had not ended by the hang guard.
std::optional<int> runChild(const QStringList& arguments, std::array<int, 4> descriptors)
{
    QList<QByteArray> texts{QByteArrayLiteral(MORROWLARK_LOG_OUTPUT_CHILD)};
    for (const QString& argument : arguments)
        texts.append(QFile::encodeName(argument));
    std::vector<char*> argv;
    for (QByteArray& text : texts)
        argv.push_back(text.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    std::vector<int> copies;
    for (int target = 0; target < int(descriptors.size()); ++target) {
        if (descriptors[size_t(target)] < 0) {
            posix_spawn_file_actions_addclose(&actions, target);
            continue;
        }
        // Numbered above the targets, so that putting one in place cannot overwrite another.
        copies.push_back(::fcntl(descriptors[size_t(target)], F_DUPFD_CLOEXEC, 10));
        posix_spawn_file_actions_adddup2(&actions, copies.back(), target);
    }
    posix_spawn_file_actions_addclosefrom_np(&actions, int(descriptors.size()));
    // The lines the cases expect are the default ones of a UTF-8 locale, whatever the test's environment says.
    QList<QByteArray> variables{"LC_ALL=C.UTF-8"};
    for (char** entry = environ; entry && *entry; ++entry) {
        const QByteArrayView variable(*entry);
        if (!variable.startsWith("LC_ALL=") && !variable.startsWith("QT_MESSAGE_PATTERN=") &&
            !variable.startsWith("QT_LOGGING_RULES=") && !variable.startsWith("QT_FATAL_"))
            variables.append(variable.toByteArray());
    }
    std::vector<char*> envp;
    for (QByteArray& variable : variables)
        envp.push_back(variable.data());
    envp.push_back(nullptr);
    pid_t pid = -1;
    const int error = ::posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    for (const int copy : copies)
        ::close(copy);
    if (error != 0) {
        ADD_FAILURE() << "the child couldn't be started: " << std::strerror(error);
        return std::nullopt;
    }
    int status = 0;
    if (TestSupport::waitUntil([&] { return ::waitpid(pid, &status, WNOHANG) == pid; }))
        return status;
    ::kill(pid, SIGKILL);
    ::waitpid(pid, &status, 0);
    return std::nullopt;
}

bool exitedWithZero(const std::optional<int>& status)
{
    return status && WIFEXITED(*status) && WEXITSTATUS(*status) == 0;
}

} // namespace

// A launcher may hand the application anything as its standard descriptors: none at all, a pipe whose reader has gone,
// one that nobody reads. Its log neither writes into a connection of its own that took their numbers, nor ends the
// process, nor keeps it from ending, and what it writes is whole lines.
TEST(ProcessOutputTest, TheLogOwnsWhatItIsGivenWhateverTheLauncherHandsIt)
{
    const QString leftOutOne = QStringLiteral("Left 1 log lines out while the error output was full\n");
    const struct {
        const char* name;
        std::function<void()> check;
    } cases[] = {
        {"no standard descriptors: a worker's socket does not take their numbers",
         [] {
             QTemporaryDir folder;
             QStringList arguments{QStringLiteral("decode"), QStringLiteral(MORROWLARK_TEST_DECODING_WORKER),
                                   folder.filePath(QStringLiteral("report"))};
             for (const char* name : {"a.png", "b.png", "c.png"}) {
                 QFile file(folder.filePath(QLatin1String(name)));
                 ASSERT_TRUE(file.open(QIODevice::WriteOnly));
                 file.write(ThumbnailTestImages::png(ThumbnailTestImages::halves(40, 20)));
                 arguments.append(file.fileName());
             }
             EXPECT_TRUE(exitedWithZero(runChild(arguments, {-1, -1, -1, -1})));
             QFile report(folder.filePath(QStringLiteral("report")));
             ASSERT_TRUE(report.open(QIODevice::ReadOnly));
             EXPECT_EQ(report.readAll().toStdString(), "/dev/null\n/dev/null\n/dev/null\ndrawn\ndrawn\ndrawn");
         }},
        {"a reader that went away: the lines are counted and the process lives on",
         [] {
             Pipe gone;
             gone.closeRead();
             Pipe next;
             EXPECT_TRUE(exitedWithZero(runChild({QStringLiteral("warn"), QStringLiteral("one"), QStringLiteral("two")},
                                                 {-1, -1, gone.write, next.write})));
             EXPECT_EQ(next.readAll(), QByteArray("Left 2 log lines out while the error output was full\nnext\n"));
         }},
        {"a fatal message on a full pipe that nobody reads still ends the process",
         [] {
             Pipe full;
             TestSupport::fillPipe(full.write);
             const std::optional<int> status = runChild({QStringLiteral("fatal")}, {-1, -1, full.write, -1});
             ASSERT_TRUE(status);
             EXPECT_TRUE(WIFSIGNALED(*status) && WTERMSIG(*status) == SIGABRT) << *status;
         }},
        {"a line longer than one atomic write, with one page free: cut whole on a character",
         [&leftOutOne] {
             Pipe nearlyFull;
             const int pageBytes = int(::sysconf(_SC_PAGESIZE));
             ASSERT_EQ(::fcntl(nearlyFull.write, F_SETPIPE_SZ, 2 * pageBytes), 2 * pageBytes);
             const QByteArray page(pageBytes, 'x');
             ASSERT_EQ(::write(nearlyFull.write, page.constData(), size_t(page.size())), pageBytes);
             Pipe next;
             // Two bytes a character after the first, so that the cut falls inside one.
             const QString text = u'a' + QString(3000, u'é');
             EXPECT_TRUE(exitedWithZero(runChild({QStringLiteral("warn"), text, QStringLiteral("dropped")},
                                                 {-1, -1, nearlyFull.write, next.write})));
             EXPECT_EQ(nearlyFull.readAll(), page + (u'a' + QString(2045, u'é') + u'…').toUtf8() + '\n');
             EXPECT_EQ(next.readAll(), (leftOutOne + QStringLiteral("next\n")).toUtf8());
         }},
    };
    for (const auto& [name, check] : cases) {
        SCOPED_TRACE(name);
        check();
    }
}
