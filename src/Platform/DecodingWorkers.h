#pragma once

#include <QByteArray>
#include <QImage>
#include <QList>
#include <QSize>
#include <QString>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include <sys/types.h>

// The processes that decode pictures for the application. Every decode of picture bytes from outside runs in a worker
// process (the program morrowlark-thumbnailer, beside the application's own), never in the application: whatever a
// hostile file makes a decoder do, a crash, a loop or a flood of memory, ends that worker and costs that one
// thumbnail. Each decode may take at most Limits::cpu of the worker's CPU time, which the worker's kernel timer ends it
// at, and Limits::residentBytes of memory, which the worker's data limit holds and the application also watches; the
// application waits for an answer no longer than Limits::wall, for a worker stalled without using its CPU. Workers
// stay alive between requests, at most `capacity` at once, and end with the application, also when it is killed (the
// worker watches its socket). Callable from any thread; each call blocks its caller until the answer.
class DecodingWorkers {
public:
    struct Limits {
        std::chrono::milliseconds cpu{2000};
        qint64 residentBytes = qint64(300) * 1024 * 1024;
        // Past this the worker is taken as stalled: a decode that only runs slowly on a busy machine is measured by
        // its CPU time instead.
        std::chrono::milliseconds wall{30000};
    };

    enum class Ending {
        // The worker answered, with a picture or with none.
        answered,
        // The worker ended, or was ended, before it answered: a crash, a limit, a stall or a broken exchange.
        workerEnded,
        // No worker took the request: none could be started, or the workers were ended.
        unavailable,
    };

    struct Outcome {
        Ending ending = Ending::unavailable;
        QImage image;
        // Why the worker ended or none was available, always said, for the log.
        QString reason;
        // What the request cost its worker.
        qint64 cpuMilliseconds = 0;
        // The worker's peak resident size during the request, when peaks are measured; otherwise the most it was
        // seen to hold.
        qint64 peakResidentBytes = 0;
    };

    struct FileOutcome : Outcome {
        // What identifies the file looked at (DecodeExchange::Kind::identity); empty when nothing is there or the
        // worker ended before it said.
        QString identity;
        // Whether the file was decoded, as `wanted` decided.
        bool decoded = false;
    };

    // As many as the thumbnail and contact-photo pools decode at once.
    static constexpr int defaultCapacity = 4;
    // How often a waiting caller looks at its worker's CPU time and memory.
    static constexpr std::chrono::milliseconds watchInterval{20};

    explicit DecodingWorkers(QString program);
    DecodingWorkers(QString program, Limits limits, int capacity = defaultCapacity);
    // Ends every worker.
    ~DecodingWorkers();
    DecodingWorkers(const DecodingWorkers&) = delete;
    DecodingWorkers& operator=(const DecodingWorkers&) = delete;

    // The application's workers, running the program beside its executable.
    static const std::shared_ptr<DecodingWorkers>& shared();
    // morrowlark-thumbnailer in the folder of the running executable.
    static QString programBesideThisExecutable();

    // Has a worker look at the file at the path; `wanted`, given what identifies it, says whether it is decoded to
    // cover the pixel size. `wanted` runs on the calling thread.
    FileOutcome decodeFile(const QString& path, QSize pixelSize, const std::function<bool(const QString&)>& wanted);
    // Has a worker decode the bytes to cover the pixel size.
    Outcome decodeBytes(const QByteArray& bytes, QSize pixelSize);

    // Ends every worker at once, a decode's included, and starts none again: for quitting. The callers waiting on them
    // return with unavailable.
    void endAll();

    // Measures each request's peak resident size exactly (the kernel's peak, reset before each request); for tools.
    void setMeasuresPeaks(bool measures) { m_measuresPeaks = measures; }

    // For tests: the decodes sent to workers so far, and the workers running and those in a request.
    quint64 decodesSent() const;
    QList<pid_t> processIds() const;
    QList<pid_t> busyProcessIds() const;

private:
    struct Worker;
    class Exchange;

    std::unique_ptr<Worker> checkOut(QString& failure);
    void checkIn(std::unique_ptr<Worker> worker);
    // Ends a worker that was checked out: killed unless it ends by itself first (`waitForItsEnd`), reaped when it has
    // gone, and forgotten; its wait status when it was reaped.
    std::optional<int> retire(std::unique_ptr<Worker> worker, bool waitForItsEnd);
    // Gives the worker back after a request, or retires it when the request stopped, and fills in how it ended.
    void conclude(Exchange& exchange, std::unique_ptr<Worker> worker, Outcome& outcome);
    // Sends a request for a picture, counted, and reads the picture it is answered with.
    void requestPicture(Exchange& exchange, const QByteArray& request, QSize pixelSize, Outcome& outcome);
    std::unique_ptr<Worker> spawn(QString& failure);
    void reapRetired();

    const QString m_program;
    const Limits m_limits;
    const int m_capacity;
    std::vector<QByteArray> m_environment;
    bool m_measuresPeaks = false;

    mutable std::mutex m_mutex;
    std::condition_variable m_returned;
    std::vector<std::unique_ptr<Worker>> m_idle;
    // Workers checked out, so that endAll can end them while their callers wait.
    std::vector<Worker*> m_busy;
    std::vector<pid_t> m_unreaped;
    int m_count = 0;
    std::atomic<bool> m_ending{false};
    bool m_spawnFailureLogged = false;
    std::atomic<quint64> m_decodesSent{0};
};
