#include "Platform/DecodingWorkers.h"

#include "Platform/DecodeExchange.h"
#include "Platform/WorkerOutput.h"
#include "Utilities/FileDescriptor.h"
#include "Utilities/MorrowlarkLog.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <optional>
#include <utility>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;
using DecodeExchange::Kind;

// The descriptor the worker finds its socket on.
constexpr int workerSocketDescriptor = 3;
// The worker's own timer ends it at its CPU limit; the application only steps in when that failed.
constexpr std::chrono::milliseconds cpuGrace{250};
// How long a worker that ended, or was killed, may take to be gone before it is left for later reaping.
constexpr std::chrono::milliseconds exitWait{1000};
// What one look at a worker's output reads at most, so that a flood of it never keeps the watch of its limits waiting.
constexpr int outputReadsAtOnce = 16;
constexpr qsizetype outputReadBytes = 64 * 1024;

// A small file of /proc/<pid>, read with one call; empty when the process is gone.
QByteArray processFile(pid_t pid, const char* name)
{
    char path[64];
    std::snprintf(path, sizeof path, "/proc/%d/%s", int(pid), name);
    const int descriptor = ::open(path, O_RDONLY | O_CLOEXEC);
    if (descriptor < 0)
        return {};
    char buffer[4096];
    ssize_t length = -1;
    do {
        length = ::read(descriptor, buffer, sizeof buffer);
    } while (length < 0 && errno == EINTR);
    ::close(descriptor);
    return length > 0 ? QByteArray(buffer, length) : QByteArray();
}

// The CPU time the process has used, user and system together.
std::optional<qint64> cpuMilliseconds(pid_t pid)
{
    const QByteArray stat = processFile(pid, "stat");
    // The command name may hold spaces and parentheses; the fields after it are plain numbers.
    const qsizetype nameEnd = stat.lastIndexOf(')');
    if (nameEnd < 0)
        return std::nullopt;
    const QList<QByteArray> fields = stat.mid(nameEnd + 2).split(' ');
    // The state is the third field of the line; the user and system times are the fourteenth and fifteenth.
    if (fields.size() < 13)
        return std::nullopt;
    static const long ticksPerSecond = ::sysconf(_SC_CLK_TCK);
    if (ticksPerSecond <= 0)
        return std::nullopt;
    const qint64 ticks = fields[11].toLongLong() + fields[12].toLongLong();
    return ticks * 1000 / ticksPerSecond;
}

qint64 residentBytes(pid_t pid)
{
    const QList<QByteArray> fields = processFile(pid, "statm").split(' ');
    static const long pageBytes = ::sysconf(_SC_PAGESIZE);
    return fields.size() >= 2 ? fields[1].toLongLong() * pageBytes : 0;
}

qint64 peakResidentBytes(pid_t pid)
{
    const QByteArray status = processFile(pid, "status");
    const qsizetype at = status.indexOf("VmHWM:");
    if (at < 0)
        return 0;
    const qsizetype end = status.indexOf('\n', at);
    return status.mid(at + 6, end < 0 ? -1 : end - at - 6).trimmed().split(' ').value(0).toLongLong() * 1024;
}

void resetPeakResident(pid_t pid)
{
    char path[64];
    std::snprintf(path, sizeof path, "/proc/%d/clear_refs", int(pid));
    const int descriptor = ::open(path, O_WRONLY | O_CLOEXEC);
    if (descriptor < 0)
        return;
    // "5" resets the peak resident size.
    [[maybe_unused]] const ssize_t written = ::write(descriptor, "5", 1);
    ::close(descriptor);
}

// Reaps the child if it has ended within the wait; its wait status then.
std::optional<int> reapWithin(pid_t pid, std::chrono::milliseconds wait)
{
    const Clock::time_point deadline = Clock::now() + wait;
    for (;;) {
        int status = 0;
        const pid_t reaped = ::waitpid(pid, &status, WNOHANG);
        if (reaped == pid)
            return status;
        if (reaped < 0 && errno != EINTR)
            return 0;
        if (Clock::now() >= deadline)
            return std::nullopt;
        ::poll(nullptr, 0, 2);
    }
}

QString megabytes(qint64 bytes)
{
    return QString::number(bytes / (1024 * 1024));
}

// The descriptor, or a copy of it numbered above those a worker is given (0 to 3), so that moving one into place in
// the worker cannot overwrite another, nor be moved onto its own number, which would keep its close-on-exec flag; an
// application started without its standard descriptors hands out low numbers.
FileDescriptor aboveWorkerDescriptors(int descriptor)
{
    if (descriptor < 0 || descriptor > workerSocketDescriptor)
        return FileDescriptor(descriptor);
    const FileDescriptor low(descriptor);
    return FileDescriptor(::fcntl(descriptor, F_DUPFD_CLOEXEC, workerSocketDescriptor + 1));
}

} // namespace

struct DecodingWorkers::Worker {
    pid_t pid;
    FileDescriptor socket;
    // The reading end of the pipe that is the worker's standard output and error.
    FileDescriptor output;
    // Until the worker closes its output, when nothing more can come.
    bool outputOpen = true;
};

// One request's traffic with a worker, watched: it stops at the first sign that the worker ended or passed a limit.
class DecodingWorkers::Exchange {
public:
    enum class Stop { none, ended, cpu, memory, stalled, malformed, quitting };

    Exchange(DecodingWorkers& owner, Worker& worker)
        : m_owner(owner), m_worker(worker), m_deadline(Clock::now() + owner.m_limits.wall),
          m_nextWatch(Clock::now() + watchInterval)
    {
        if (m_owner.m_measuresPeaks)
            resetPeakResident(m_worker.pid);
        m_cpuAtStart = cpuMilliseconds(m_worker.pid).value_or(0);
    }

    bool send(const QByteArray& bytes)
    {
        return transfer(bytes.size(), POLLOUT, [this, &bytes](qsizetype sent) {
            return ::send(m_worker.socket.get(), bytes.constData() + sent, size_t(bytes.size() - sent),
                          MSG_NOSIGNAL | MSG_DONTWAIT);
        });
    }

    // The payload of the next message when it is of the kind and within the length.
    std::optional<QByteArray> receive(Kind kind, quint32 maximumLength)
    {
        const std::optional<QByteArray> header = receiveExactly(DecodeExchange::headerBytes);
        if (!header)
            return std::nullopt;
        const DecodeExchange::Header read = DecodeExchange::readHeader(*header);
        if (read.kind != quint32(kind) || read.length > maximumLength) {
            stop(Stop::malformed);
            return std::nullopt;
        }
        return receiveExactly(read.length);
    }

    void stop(Stop reason)
    {
        if (m_stop == Stop::none)
            m_stop = m_owner.m_ending ? Stop::quitting : reason;
    }

    Stop stopped() const { return m_stop; }

    qint64 cpuUsed() const
    {
        return std::max<qint64>(0, cpuMilliseconds(m_worker.pid).value_or(m_cpuAtStart + m_cpuSeen) - m_cpuAtStart);
    }

    qint64 peakSeen() const
    {
        return m_owner.m_measuresPeaks ? std::max(m_peakSeen, peakResidentBytes(m_worker.pid)) : m_peakSeen;
    }

    // Takes in what the worker has written so far, up to a bound, without waiting; a worker never waits long on its
    // output while a request is in flight, whatever the application's own output is.
    void readOutput()
    {
        for (int read = 0; read < outputReadsAtOnce && m_worker.outputOpen; ++read) {
            if (m_outputBuffer.isEmpty())
                m_outputBuffer.resize(outputReadBytes);
            const ssize_t length = ::read(m_worker.output.get(), m_outputBuffer.data(), size_t(m_outputBuffer.size()));
            if (length > 0)
                m_output.add(QByteArrayView(m_outputBuffer.constData(), qsizetype(length)));
            else if (length < 0 && errno == EINTR)
                continue;
            else if (length == 0)
                m_worker.outputOpen = false;
            else
                return;
        }
    }

    // Puts what the worker wrote for this request into the log, a few lines at most.
    void logOutput()
    {
        readOutput();
        m_output.log();
    }

private:
    std::optional<QByteArray> receiveExactly(qsizetype count)
    {
        QByteArray bytes(count, Qt::Uninitialized);
        if (!transfer(count, POLLIN, [this, &bytes](qsizetype received) {
                return ::recv(m_worker.socket.get(), bytes.data() + received, size_t(bytes.size() - received),
                              MSG_DONTWAIT);
            }))
            return std::nullopt;
        return bytes;
    }

    // Moves the count of bytes a step at a time (a send or receive without blocking of what is left after the bytes
    // done so far), waiting for the socket to be ready for the events between steps; false once stopped.
    template <typename Step> bool transfer(qsizetype count, short events, const Step& step)
    {
        qsizetype done = 0;
        while (m_stop == Stop::none && done < count) {
            const ssize_t moved = step(done);
            if (moved > 0)
                done += moved;
            else if (moved < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
                waitFor(events);
            else if (moved < 0 && errno == EINTR)
                continue;
            else
                stop(Stop::ended);
        }
        return m_stop == Stop::none;
    }

    // Waits until the socket is ready for the events, or stops; takes in the worker's output as it comes and looks at
    // the worker at every interval meanwhile.
    void waitFor(short events)
    {
        while (m_stop == Stop::none) {
            if (m_owner.m_ending) {
                stop(Stop::quitting);
                return;
            }
            const Clock::time_point now = Clock::now();
            if (now >= m_deadline) {
                stop(Stop::stalled);
                return;
            }
            if (now >= m_nextWatch) {
                m_nextWatch = now + watchInterval;
                watch();
                continue;
            }
            // A negative descriptor is left out of the poll.
            pollfd descriptors[2] = {{m_worker.socket.get(), events, 0},
                                     {m_worker.outputOpen ? m_worker.output.get() : -1, POLLIN, 0}};
            const auto wait = std::chrono::ceil<std::chrono::milliseconds>(std::min(m_deadline, m_nextWatch) - now);
            const int ready = ::poll(descriptors, 2, int(wait.count()));
            if (ready < 0 && errno != EINTR) {
                stop(Stop::ended);
                return;
            }
            if (ready <= 0)
                continue;
            if (descriptors[1].revents != 0)
                readOutput();
            if (descriptors[0].revents & events)
                return;
            if (descriptors[0].revents & (POLLHUP | POLLERR | POLLNVAL)) {
                stop(Stop::ended);
                return;
            }
        }
    }

    void watch()
    {
        if (const std::optional<qint64> cpu = cpuMilliseconds(m_worker.pid)) {
            m_cpuSeen = *cpu - m_cpuAtStart;
            if (m_cpuSeen > (m_owner.m_limits.cpu + cpuGrace).count()) {
                stop(Stop::cpu);
                return;
            }
        }
        const qint64 resident = residentBytes(m_worker.pid);
        m_peakSeen = std::max(m_peakSeen, resident);
        if (resident > m_owner.m_limits.residentBytes)
            stop(Stop::memory);
    }

    DecodingWorkers& m_owner;
    Worker& m_worker;
    const Clock::time_point m_deadline;
    Clock::time_point m_nextWatch;
    WorkerOutput m_output;
    QByteArray m_outputBuffer;
    qint64 m_cpuAtStart = 0;
    qint64 m_cpuSeen = 0;
    qint64 m_peakSeen = 0;
    Stop m_stop = Stop::none;
};

DecodingWorkers::DecodingWorkers(QString program) : DecodingWorkers(std::move(program), Limits()) {}

DecodingWorkers::DecodingWorkers(QString program, Limits limits, int capacity)
    : m_program(std::move(program)), m_limits(limits), m_capacity(std::max(1, capacity))
{
    // The worker draws text without a display; the rest of the environment is the application's.
    for (char** entry = environ; entry && *entry; ++entry) {
        if (std::strncmp(*entry, "QT_QPA_PLATFORM=", 16) != 0)
            m_environment.emplace_back(*entry);
    }
    m_environment.emplace_back("QT_QPA_PLATFORM=offscreen");
}

DecodingWorkers::~DecodingWorkers()
{
    endAll();
    const std::lock_guard lock(m_mutex);
    for (const pid_t pid : m_unreaped)
        reapWithin(pid, exitWait);
    m_unreaped.clear();
}

const std::shared_ptr<DecodingWorkers>& DecodingWorkers::shared()
{
    static const std::shared_ptr<DecodingWorkers> workers =
        std::make_shared<DecodingWorkers>(programBesideThisExecutable());
    return workers;
}

QString DecodingWorkers::programBesideThisExecutable()
{
    const QString executable = QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath();
    return QFileInfo(executable).absolutePath() + QStringLiteral("/morrowlark-thumbnailer");
}

std::unique_ptr<DecodingWorkers::Worker> DecodingWorkers::spawn(QString& failure)
{
    int pair[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) {
        failure = QStringLiteral("no socket for it: %1").arg(QString::fromLocal8Bit(std::strerror(errno)));
        return nullptr;
    }
    FileDescriptor ours(pair[0]);
    const FileDescriptor theirs = aboveWorkerDescriptors(pair[1]);
    // The worker's output is never the application's own: a pipe read while a request is in flight takes it in, so
    // that what a decoder prints reaches the log a few lines a picture, and a worker never waits on an output that no
    // one reads.
    int output[2];
    if (::pipe2(output, O_CLOEXEC) != 0) {
        failure = QStringLiteral("no pipe for its output: %1").arg(QString::fromLocal8Bit(std::strerror(errno)));
        return nullptr;
    }
    FileDescriptor outputRead(output[0]);
    const FileDescriptor outputWrite = aboveWorkerDescriptors(output[1]);
    const QByteArray program = QFile::encodeName(m_program);
    const QByteArray cpuArgument = "--cpu-milliseconds=" + QByteArray::number(qint64(m_limits.cpu.count()));
    const QByteArray dataArgument = "--data-bytes=" + QByteArray::number(m_limits.residentBytes);
    char* arguments[] = {const_cast<char*>(program.constData()), const_cast<char*>(cpuArgument.constData()),
                         const_cast<char*>(dataArgument.constData()), nullptr};
    std::vector<char*> environment;
    environment.reserve(m_environment.size() + 1);
    for (const QByteArray& entry : m_environment)
        environment.push_back(const_cast<char*>(entry.constData()));
    environment.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, outputWrite.get(), STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, outputWrite.get(), STDERR_FILENO);
    posix_spawn_file_actions_adddup2(&actions, theirs.get(), workerSocketDescriptor);
    posix_spawn_file_actions_addclosefrom_np(&actions, workerSocketDescriptor + 1);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t signalSet;
    sigemptyset(&signalSet);
    posix_spawnattr_setsigmask(&attributes, &signalSet);
    sigfillset(&signalSet);
    posix_spawnattr_setsigdefault(&attributes, &signalSet);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    pid_t pid = -1;
    const int error =
        theirs.get() < 0 || outputWrite.get() < 0
            ? errno
            : ::posix_spawn(&pid, program.constData(), &actions, &attributes, arguments, environment.data());
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    if (error != 0) {
        failure =
            QStringLiteral("%1 couldn’t be started: %2").arg(m_program, QString::fromLocal8Bit(std::strerror(error)));
        return nullptr;
    }
    ::fcntl(ours.get(), F_SETFL, ::fcntl(ours.get(), F_GETFL) | O_NONBLOCK);
    ::fcntl(outputRead.get(), F_SETFL, ::fcntl(outputRead.get(), F_GETFL) | O_NONBLOCK);
    return std::unique_ptr<Worker>(
        new Worker{pid, FileDescriptor(ours.release()), FileDescriptor(outputRead.release()), true});
}

std::unique_ptr<DecodingWorkers::Worker> DecodingWorkers::checkOut(QString& failure)
{
    std::unique_lock lock(m_mutex);
    reapRetired();
    for (;;) {
        if (m_ending) {
            failure = QStringLiteral("the decoding workers were ended");
            return nullptr;
        }
        while (!m_idle.empty()) {
            std::unique_ptr<Worker> worker = std::move(m_idle.back());
            m_idle.pop_back();
            int status = 0;
            // One that ended while it waited (killed from outside) is forgotten, not blamed on the next file.
            if (::waitpid(worker->pid, &status, WNOHANG) == 0) {
                m_busy.push_back(worker.get());
                return worker;
            }
            --m_count;
        }
        if (m_count < m_capacity) {
            ++m_count;
            lock.unlock();
            std::unique_ptr<Worker> worker = spawn(failure);
            lock.lock();
            if (worker && m_ending) {
                ::kill(worker->pid, SIGKILL);
                m_unreaped.push_back(worker->pid);
                worker.reset();
                failure = QStringLiteral("the decoding workers were ended");
            }
            if (!worker) {
                --m_count;
                m_returned.notify_all();
                if (!m_ending && !std::exchange(m_spawnFailureLogged, true))
                    qCWarning(MorrowlarkLog::app, "No decoding worker: %s; pictures show the symbol of their kind",
                              qUtf8Printable(failure));
                return nullptr;
            }
            m_busy.push_back(worker.get());
            return worker;
        }
        m_returned.wait(lock);
    }
}

void DecodingWorkers::checkIn(std::unique_ptr<Worker> worker)
{
    const std::lock_guard lock(m_mutex);
    std::erase(m_busy, worker.get());
    if (m_ending) {
        ::kill(worker->pid, SIGKILL);
        m_unreaped.push_back(worker->pid);
        --m_count;
    } else {
        m_idle.push_back(std::move(worker));
    }
    m_returned.notify_all();
}

std::optional<int> DecodingWorkers::retire(std::unique_ptr<Worker> worker, bool waitForItsEnd)
{
    {
        const std::lock_guard lock(m_mutex);
        std::erase(m_busy, worker.get());
    }
    std::optional<int> status = waitForItsEnd ? reapWithin(worker->pid, exitWait) : std::nullopt;
    if (!status) {
        // Still this process's unreaped child, so its number cannot have gone to another process.
        ::kill(worker->pid, SIGKILL);
        status = reapWithin(worker->pid, exitWait);
    }
    const std::lock_guard lock(m_mutex);
    if (!status)
        m_unreaped.push_back(worker->pid);
    --m_count;
    m_returned.notify_all();
    return status;
}

void DecodingWorkers::conclude(Exchange& exchange, std::unique_ptr<Worker> worker, Outcome& outcome)
{
    const Exchange::Stop stop = exchange.stopped();
    // Read while the worker still holds its memory, which /proc stops telling once it is killed.
    outcome.cpuMilliseconds = exchange.cpuUsed();
    outcome.peakResidentBytes = exchange.peakSeen();
    // A worker past a limit would go on using it, and writing, while its output is read; still this process's unreaped
    // child, so its number cannot have gone to another process.
    if (stop != Exchange::Stop::none && stop != Exchange::Stop::ended)
        ::kill(worker->pid, SIGKILL);
    // Before the worker goes back to the pool, where another request would read its output.
    exchange.logOutput();
    if (stop == Exchange::Stop::none) {
        outcome.ending = Ending::answered;
        checkIn(std::move(worker));
        return;
    }
    const std::optional<int> status = retire(std::move(worker), stop == Exchange::Stop::ended);
    outcome.ending = stop == Exchange::Stop::quitting ? Ending::unavailable : Ending::workerEnded;
    outcome.image = QImage();
    const QString cpuLimit = QStringLiteral("it used more than %1 ms of CPU time").arg(m_limits.cpu.count());
    switch (stop) {
    case Exchange::Stop::none:
        break;
    case Exchange::Stop::quitting:
        outcome.reason = QStringLiteral("the decoding workers were ended");
        break;
    case Exchange::Stop::cpu:
        outcome.reason = cpuLimit;
        break;
    case Exchange::Stop::memory:
        outcome.reason = QStringLiteral("it held more than %1 MB").arg(megabytes(m_limits.residentBytes));
        break;
    case Exchange::Stop::stalled:
        outcome.reason = QStringLiteral("it did not answer within %1 s")
                             .arg(std::chrono::duration_cast<std::chrono::seconds>(m_limits.wall).count());
        break;
    case Exchange::Stop::malformed:
        outcome.reason = QStringLiteral("it gave an answer it may not give");
        break;
    case Exchange::Stop::ended:
        if (!status) {
            outcome.reason = QStringLiteral("it closed its connection");
        } else if (WIFSIGNALED(*status)) {
            // Its own timer ends it with SIGKILL at its CPU limit.
            const bool atCpuLimit =
                WTERMSIG(*status) == SIGKILL && outcome.cpuMilliseconds + watchInterval.count() >= m_limits.cpu.count();
            outcome.reason = atCpuLimit ? cpuLimit
                                        : QStringLiteral("it ended with signal %1 (%2)")
                                              .arg(WTERMSIG(*status))
                                              .arg(QString::fromLocal8Bit(::strsignal(WTERMSIG(*status))));
        } else {
            outcome.reason = QStringLiteral("it exited with status %1").arg(WEXITSTATUS(*status));
        }
        break;
    }
}

DecodingWorkers::FileOutcome DecodingWorkers::decodeFile(const QString& path, QSize pixelSize,
                                                         const std::function<bool(const QString&)>& wanted)
{
    FileOutcome outcome;
    // A size no card has would give nothing anyway.
    if (!DecodeExchange::acceptableSize(pixelSize)) {
        outcome.ending = Ending::answered;
        return outcome;
    }
    std::unique_ptr<Worker> worker = checkOut(outcome.reason);
    if (!worker)
        return outcome;
    Exchange exchange(*this, *worker);
    if (exchange.send(DecodeExchange::message(Kind::look, path.toUtf8()))) {
        const std::optional<QByteArray> payload =
            exchange.receive(Kind::identity, DecodeExchange::maximumIdentityBytes);
        const std::optional<QString> identity = payload ? DecodeExchange::readIdentity(*payload) : std::nullopt;
        if (payload && !identity)
            exchange.stop(Exchange::Stop::malformed);
        if (identity) {
            outcome.identity = *identity;
            outcome.decoded = wanted(*identity);
            if (outcome.decoded)
                requestPicture(exchange, DecodeExchange::message(Kind::decode, DecodeExchange::sizePayload(pixelSize)),
                               pixelSize, outcome);
            else
                exchange.send(DecodeExchange::message(Kind::skip));
        }
    }
    conclude(exchange, std::move(worker), outcome);
    return outcome;
}

DecodingWorkers::Outcome DecodingWorkers::decodeBytes(const QByteArray& bytes, QSize pixelSize)
{
    Outcome outcome;
    // The decoder reads no more of a file than this, and a size no card has would give nothing either.
    if (bytes.size() > qsizetype(DecodeExchange::maximumRequestBytes) - 8 ||
        !DecodeExchange::acceptableSize(pixelSize)) {
        outcome.ending = Ending::answered;
        return outcome;
    }
    std::unique_ptr<Worker> worker = checkOut(outcome.reason);
    if (!worker)
        return outcome;
    Exchange exchange(*this, *worker);
    requestPicture(exchange, DecodeExchange::message(Kind::decodeBytes, DecodeExchange::sizePayload(pixelSize) + bytes),
                   pixelSize, outcome);
    conclude(exchange, std::move(worker), outcome);
    return outcome;
}

void DecodingWorkers::requestPicture(Exchange& exchange, const QByteArray& request, QSize pixelSize, Outcome& outcome)
{
    ++m_decodesSent;
    if (!exchange.send(request))
        return;
    const std::optional<QByteArray> payload =
        exchange.receive(Kind::picture, DecodeExchange::maximumPictureBytes(pixelSize));
    if (!payload)
        return;
    std::optional<QImage> picture = DecodeExchange::readPicture(*payload, pixelSize);
    if (!picture) {
        exchange.stop(Exchange::Stop::malformed);
        return;
    }
    outcome.image = std::move(*picture);
}

void DecodingWorkers::reapRetired()
{
    std::erase_if(m_unreaped, [](pid_t pid) {
        int status = 0;
        const pid_t reaped = ::waitpid(pid, &status, WNOHANG);
        return reaped == pid || (reaped < 0 && errno == ECHILD);
    });
}

void DecodingWorkers::endAll()
{
    const std::lock_guard lock(m_mutex);
    m_ending = true;
    for (const std::unique_ptr<Worker>& worker : m_idle) {
        ::kill(worker->pid, SIGKILL);
        m_unreaped.push_back(worker->pid);
    }
    m_count -= int(m_idle.size());
    m_idle.clear();
    // Their callers see the socket close and retire them.
    for (const Worker* worker : m_busy)
        ::kill(worker->pid, SIGKILL);
    reapRetired();
    m_returned.notify_all();
}

quint64 DecodingWorkers::decodesSent() const
{
    return m_decodesSent;
}

QList<pid_t> DecodingWorkers::processIds() const
{
    const std::lock_guard lock(m_mutex);
    QList<pid_t> ids;
    for (const std::unique_ptr<Worker>& worker : m_idle)
        ids.append(worker->pid);
    for (const Worker* worker : m_busy)
        ids.append(worker->pid);
    return ids;
}

QList<pid_t> DecodingWorkers::busyProcessIds() const
{
    const std::lock_guard lock(m_mutex);
    QList<pid_t> ids;
    for (const Worker* worker : m_busy)
        ids.append(worker->pid);
    return ids;
}
