// A whole-library send to the phone over 127.0.0.1: the real server and provider against the simulated phone,
// each figure beside a baseline from the same run (parsing the same snapshots; the same frames over a plain socket).
#include "support/BenchReport.h"
#include "support/LibraryGenerator.h"

#include "App/WiFiSyncArchivesSource.h"
#include "Database/ArchiveStore.h"
#include "Database/ArchiveStoreCore.h"
#include "Export/MorrowlarkArchiveExport.h"
#include "Export/MorrowlarkWiFiSyncServer.h"
#include "Export/WiFiSyncFraming.h"
#include "Import/ArchiveParser.h"
#include "Utilities/MorrowlarkError.h"
#include "simulated_phone/SimulatedPhone.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QMutex>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <cstdio>
#include <stdexcept>

namespace {

// Thirty minutes in milliseconds, the limit for every blocking wait here.
constexpr int longWait = 30 * 60 * 1000;

// Reads a "Field: value kB" line of /proc/self/status and returns the first number after the field
// name, for example 123456 from "VmRSS:   123456 kB"; 0 when the file cannot be opened or the
// field is absent.
qint64 statusKilobytes(const char* field)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith(field))
            return line.mid(qstrlen(field)).trimmed().split(' ').value(0).toLongLong();
    return 0;
}

// Lets the peak resident size start again from the current one.
void resetPeakResidentSize()
{
    QFile clear(QStringLiteral("/proc/self/clear_refs"));
    if (clear.open(QIODevice::WriteOnly))
        clear.write("5");
}

// What the phone thread measured and received.
struct PhoneRun {
    // Time from sending the code to receiving the begin frame.
    double prepareMs = 0;
    // Time from the begin frame to the done frame.
    double sendMs = 0;
    // The archive count announced in the begin frame.
    int count = 0;
    qint64 archiveBytes = 0;
    qint64 largestArchive = 0;
    // Non-empty when any step failed; the fields after that step keep their zeros.
    QString error;
};

// Plays the phone on its own thread so that the main thread keeps its event loop, as in the application.
class PhoneThread : public QThread {
public:
    // waitForCode runs on the phone thread and blocks until the server has shown a code.
    PhoneThread(quint16 port, std::function<QString()> waitForCode)
        : m_port(port), m_waitForCode(std::move(waitForCode))
    {
    }

    // Written only by the phone thread; main reads it after the thread's finished signal.
    PhoneRun result;

protected:
    // The exchange runs hello, code_required, code, accepted, begin, then a name frame and a data
    // frame per archive, done, and bye; any unexpected reply sets the error and returns at once.
    void run() override
    {
        SimulatedPhone phone;
        if (!phone.connectTo(QHostAddress::LocalHost, m_port)) {
            result.error = QStringLiteral("cannot connect");
            return;
        }
        phone.sendMessage(SimulatedPhone::control(QStringLiteral("hello")));
        if (SimulatedPhone::typeOf(phone.expectMessage(longWait)) != QLatin1String("code_required")) {
            result.error = QStringLiteral("no code_required");
            return;
        }
        // The code is fetched before the clock starts, so waiting for the pairing state is not
        // counted.
        const QString code = m_waitForCode();
        QElapsedTimer clock;
        clock.start();
        phone.sendMessage(SimulatedPhone::control(QStringLiteral("code"), QStringLiteral("code"), code));
        if (SimulatedPhone::typeOf(phone.expectMessage(longWait)) != QLatin1String("accepted")) {
            result.error = QStringLiteral("code not accepted");
            return;
        }
        const std::optional<QByteArray> begin = phone.expectFrame(longWait);
        result.prepareMs = double(clock.nsecsElapsed()) / 1e6;
        if (!begin) {
            result.error = QStringLiteral("no begin");
            return;
        }
        const qint64 sendStart = clock.nsecsElapsed();
        // Only sizes are kept: copies of the archives would count against the engine's memory.
        result.count = QJsonDocument::fromJson(*begin).object().value(QStringLiteral("count")).toInt();
        // A begin frame without a count reads as 0, so no archive frames are expected.
        for (int index = 0; index < result.count; ++index) {
            const std::optional<QByteArray> name = phone.expectFrame(longWait);
            const std::optional<QByteArray> data = phone.expectFrame(longWait);
            if (!name || !data) {
                result.error = QStringLiteral("archive %1 missing").arg(index);
                return;
            }
            result.archiveBytes += data->size();
            result.largestArchive = std::max<qint64>(result.largestArchive, data->size());
        }
        const std::optional<QByteArray> done = phone.expectFrame(longWait);
        result.sendMs = double(clock.nsecsElapsed() - sendStart) / 1e6;
        if (!done) {
            result.error = QStringLiteral("no done");
            return;
        }
        phone.sendMessage(SimulatedPhone::control(QStringLiteral("bye")));
        phone.finish();
        phone.expectClosed(longWait);
    }

private:
    quint16 m_port;
    std::function<QString()> m_waitForCode;
};

// The frames of a send of these archives, as the engine writes them.
QList<QByteArray> framesOf(const WiFiSyncArchives& archives)
{
    // Builds 2n + 2 frames for n archives: begin with the count, a name frame and the raw data per
    // archive, then done.
    const auto compact = [](const QJsonObject& object) { return QJsonDocument(object).toJson(QJsonDocument::Compact); };
    QList<QByteArray> frames;
    QJsonObject begin = SimulatedPhone::control(QStringLiteral("begin"));
    begin.insert(QStringLiteral("count"), int(archives.files.size()));
    frames.append(compact(begin));
    for (const WiFiSyncArchive& file : archives.files) {
        frames.append(compact(SimulatedPhone::control(QStringLiteral("archive"), QStringLiteral("name"), file.name)));
        frames.append(file.data);
    }
    frames.append(compact(SimulatedPhone::control(QStringLiteral("done"))));
    return frames;
}

// The same frames written to a plain socket and read by the same peer, one after the other as the engine does.
double plainSocketBaseline(const QList<QByteArray>& frames)
{
    QTcpServer listener;
    // Port 0 by default, so the system picks a free loopback port.
    if (!listener.listen(QHostAddress::LocalHost))
        throw std::runtime_error("cannot listen");
    const quint16 port = listener.serverPort();
    double readMs = 0;
    QString error;
    // The reader fills error and readMs by reference; main reads them only after wait, once the
    // thread has ended.
    std::unique_ptr<QThread> reader(QThread::create([&] {
        SimulatedPhone phone;
        if (!phone.connectTo(QHostAddress::LocalHost, port)) {
            error = QStringLiteral("cannot connect");
            return;
        }
        QElapsedTimer clock;
        // The first frame arrives before the clock starts, so connection and first-write latency
        // stay out of the figure.
        if (!phone.expectFrame(longWait)) {
            error = QStringLiteral("no first frame");
            return;
        }
        clock.start();
        // Starts at 1 because the first frame was read before timing.
        for (qsizetype index = 1; index < frames.size(); ++index)
            if (!phone.expectFrame(longWait)) {
                error = QStringLiteral("frame missing");
                return;
            }
        readMs = double(clock.nsecsElapsed()) / 1e6;
    }));
    reader->start();
    if (!listener.waitForNewConnection(longWait))
        throw std::runtime_error("no reader");
    QTcpSocket* socket = listener.nextPendingConnection();
    for (const QByteArray& frame : frames) {
        socket->write(WiFiSyncFraming::encodeFrame(frame));
        // A single waitForBytesWritten may flush only part of the frame, so it repeats until the
        // buffer is empty and each frame is written before the next.
        while (socket->bytesToWrite() > 0)
            socket->waitForBytesWritten(longWait);
    }
    reader->wait();
    if (!error.isEmpty())
        throw std::runtime_error(qPrintable(error));
    return readMs;
}

void generateLibrary(ArchiveStore& store, int conversations)
{
    // Snapshots are imported in batches of 100, the last partial batch flushed when index + 1
    // reaches the count, so 5000 conversations make 50 imports.
    LibraryGenerator generator(conversations);
    QList<ParsedArchivePayload> batch;
    for (int index = 0; index < conversations; ++index) {
        batch.append(generator.snapshotPayload(index));
        if (batch.size() == 100 || index + 1 == conversations) {
            for (const BatchImportOutcome& outcome : store.importArchives(std::move(batch)).result())
                if (outcome.error)
                    std::rethrow_exception(outcome.error);
            batch.clear();
            std::fprintf(stderr, "\rgenerating: %d of %d conversations", index + 1, conversations);
        }
    }
    std::fprintf(stderr, "\n");
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("wifi_bench"));
    QCommandLineParser parser;
    parser.addHelpOption();
    const QCommandLineOption libraryOption(QStringLiteral("library"),
                                           QStringLiteral("Library folder to reuse (generated there when empty)."),
                                           QStringLiteral("DIR"));
    const QCommandLineOption conversationsOption(QStringLiteral("conversations"),
                                                 QStringLiteral("Conversations of a generated library."),
                                                 QStringLiteral("N"), QStringLiteral("5000"));
    parser.addOptions({libraryOption, conversationsOption});
    parser.process(application);

    try {
        QTemporaryDir temporary;
        // The temporary directory is kept for the whole try block whenever no library folder is
        // given.
        const QString folder = parser.isSet(libraryOption) ? parser.value(libraryOption) : temporary.path();
        auto store = std::make_shared<ArchiveStore>(folder);
        QList<ThreadSummary> summaries = store->loadThreadSummaries(LibraryFilters{}).result();
        // Generation happens only when the store lists no conversations at all.
        if (summaries.isEmpty()) {
            generateLibrary(*store, parser.value(conversationsOption).toInt());
            summaries = store->loadThreadSummaries(LibraryFilters{}).result();
        }
        QStringList snapshots;
        for (const ThreadSummary& summary : summaries)
            if (summary.rawArchivePath)
                snapshots.append(*summary.rawArchivePath);
        std::printf("library: %lld conversations, %lld snapshots\n", static_cast<long long>(summaries.size()),
                    static_cast<long long>(snapshots.size()));

        // Baseline of the preparation: the parser over the same snapshots.
        qint64 parsedMessages = 0;
        const double parseMs = BenchReport::elapsedMs([&] {
            for (const QString& path : snapshots)
                parsedMessages += ArchiveParser::parseFile(path).archive.messages.size();
        });

        MorrowlarkWiFiSyncServer::Options options;
        options.engine.address = QHostAddress::LocalHost;
        options.hostName = [] { return QtFuture::makeReadyFuture(QStringLiteral("Bench Mac")); };
        MorrowlarkWiFiSyncServer server(WiFiSyncArchivesSource::make(store, WiFiSyncScope::entireLibrary()), options);

        // shownCode is written on the main thread by the state signal and read by the phone
        // thread, so both sides lock this mutex.
        QMutex codeMutex;
        QString shownCode;
        QObject::connect(&server, &MorrowlarkWiFiSyncServer::stateChanged, [&] {
            // The code is copied only when the server enters the pairing state.
            if (server.state().kind == MorrowlarkWiFiSyncServer::State::Kind::pairing) {
                const QMutexLocker locker(&codeMutex);
                shownCode = server.state().report.code;
            }
        });
        // The main thread's responsiveness while the send runs.
        QElapsedTimer tick;
        qint64 longestGapNs = 0;
        QTimer heartbeat;
        heartbeat.setInterval(10);
        // Each 10 ms timeout records the time since the previous one, so longestGapNs ends as the
        // longest stall of the main event loop during the send.
        QObject::connect(&heartbeat, &QTimer::timeout, [&] {
            if (tick.isValid())
                longestGapNs = std::max(longestGapNs, tick.nsecsElapsed());
            tick.start();
        });

        server.start();
        // Polls for up to 10 ms at a time until the server reports a bound port.
        while (server.listeningPort() == 0)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        // The current resident size is read and the peak reset just before the phone starts, so
        // the peak read afterwards covers the pairing and the send.
        const qint64 residentBefore = statusKilobytes("VmRSS:");
        resetPeakResidentSize();
        PhoneThread phone(server.listeningPort(), [&] {
            for (;;) {
                {
                    const QMutexLocker locker(&codeMutex);
                    // Polls every millisecond until a code has been shown.
                    if (!shownCode.isEmpty())
                        return shownCode;
                }
                QThread::msleep(1);
            }
        });
        // This loop keeps the main thread serving the server until the phone thread ends.
        QEventLoop loop;
        QObject::connect(&phone, &QThread::finished, &loop, &QEventLoop::quit);
        heartbeat.start();
        phone.start();
        loop.exec();
        heartbeat.stop();
        const qint64 residentPeak = statusKilobytes("VmHWM:");
        server.stop();
        if (!phone.result.error.isEmpty())
            throw std::runtime_error(qPrintable(phone.result.error));

        const PhoneRun& run = phone.result;
        BenchReport::figure("wifi prepare (right code to begin)", run.prepareMs, parseMs);
        // The baseline sends the same archives again (built anew, so only "exported_at" differs).
        const WiFiSyncProgress ignoreProgress = [](int, int) {};
        const WiFiSyncCancellation never = [] { return false; };
        // The provider is called directly with a no-op progress callback and no cancellation, and
        // its frames go over a plain socket to the same kind of reader.
        const double plainMs = plainSocketBaseline(
            framesOf(WiFiSyncArchivesSource::make(store, WiFiSyncScope::entireLibrary())(ignoreProgress, never)));
        BenchReport::figure("wifi send (begin to done at the phone)", run.sendMs, plainMs);
        std::printf("  archives: %.1f MB in all, largest %.1f MB; %lld messages parsed\n",
                    double(run.archiveBytes) / 1e6, double(run.largestArchive) / 1e6,
                    static_cast<long long>(parsedMessages));
        // Kilobytes converted to bytes; the ratio is 0 when no archive bytes arrived.
        const double growthBytes = double(residentPeak - residentBefore) * 1024.0;
        std::printf("  peak resident growth during the send: %.1f MB (%.2fx the archive total)\n", growthBytes / 1e6,
                    run.archiveBytes > 0 ? growthBytes / double(run.archiveBytes) : 0.0);
        std::printf("  longest gap of a 10 ms main-thread timer: %.1f ms\n", double(longestGapNs) / 1e6);

        // Reported only: the longest single export, the largest conversation's archive.
        QString largestID;
        // Starting below zero means the first summary is taken even with zero messages; on equal
        // counts the earliest one stays.
        qint64 largestCount = -1;
        for (const ThreadSummary& summary : summaries)
            if (summary.messageCount > largestCount) {
                largestCount = summary.messageCount;
                largestID = summary.id;
            }
        const double largestMs =
            BenchReport::elapsedMs([&] { exportMorrowlarkArchiveData(*store, largestID).result(); });
        std::printf("  longest single export (%lld messages): %.1f ms\n", static_cast<long long>(largestCount),
                    largestMs);

        // Reported only: the same provider with every snapshot moved away, so each archive comes from stored rows.
        QString imports;
        // The path is read on the store's core and waited for before renaming.
        store->run([&imports](ArchiveStoreCore& core) { imports = core.importsDirectoryPath(); }).waitForFinished();
        const QString aside = imports + QStringLiteral("-aside");
        // A failed rename throws before anything was moved, and the rebuild is not timed.
        if (!QDir().rename(imports, aside))
            throw std::runtime_error("cannot move the snapshots aside");
        const WiFiSyncArchivesProvider rebuild = WiFiSyncArchivesSource::make(store, WiFiSyncScope::entireLibrary());
        qint64 rebuilt = 0;
        const double rebuildMs =
            BenchReport::elapsedMs([&] { rebuilt = rebuild([](int, int) {}, [] { return false; }).files.size(); });
        // The snapshots go back under their old name right after the timed rebuild.
        QDir().rename(aside, imports);
        std::printf("  rebuild from rows without snapshots (%lld archives): %.1f ms\n", static_cast<long long>(rebuilt),
                    rebuildMs);
        return 0;
    } catch (const MorrowlarkError& error) {
        // Errors of the application's own type print their description, other standard exceptions
        // their what text; both end with status 1.
        std::fprintf(stderr, "%s\n", qPrintable(error.errorDescription()));
    } catch (const std::exception& error) {
        std::fprintf(stderr, "%s\n", error.what());
    }
    return 1;
}
