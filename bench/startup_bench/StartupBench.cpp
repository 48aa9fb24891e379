// Times the application from spawn to the first paint of its locked welcome screen, on a library of one
// million messages, beside a bare Qt one-window program that reports its own first paint the same way. The
// two programs start in turns, so that a change in the machine's load touches both. Run it under a display,
// for example `xvfb-run -a build/release/bench/startup_bench/startup_bench`.

#include "Database/ArchiveStoreCore.h"
#include "support/BenchReport.h"
#include "support/LibraryGenerator.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <cstdio>
#include <optional>
#include <vector>

namespace {

struct Options {
    // Holds the library in <dataHome>/Morrowlark; one generated earlier is used again.
    QString dataHome;
    int runs = 11;
};

std::optional<Options> parse(const QStringList& arguments)
{
    Options options;
    for (qsizetype index = 1; index < arguments.size(); ++index) {
        const QString& argument = arguments.at(index);
        if (argument == QStringLiteral("--data-home") && index + 1 < arguments.size())
            options.dataHome = arguments.at(++index);
        else if (argument == QStringLiteral("--runs") && index + 1 < arguments.size())
            options.runs = std::max(1, arguments.at(++index).toInt());
        else
            return std::nullopt;
    }
    return options;
}

void generateLibrary(const QString& libraryDirectory)
{
    ArchiveStoreCore store(libraryDirectory);
    LibraryGenerator generator;
    constexpr int batch = 250;
    qint64 done = 0;
    for (int first = 0; first < LibraryGenerator::conversationCount; first += batch) {
        QList<ParsedArchivePayload> payloads;
        for (int index = first; index < std::min(LibraryGenerator::conversationCount, first + batch); ++index)
            payloads.append(generator.payload(index));
        for (const BatchImportOutcome& outcome : store.importArchives(payloads)) {
            if (!outcome.imported())
                std::rethrow_exception(outcome.error);
        }
        for (const ParsedArchivePayload& payload : payloads)
            done += payload.archive.messages.size();
        std::fprintf(stderr, "\rgenerated %lld messages", static_cast<long long>(done));
    }
    std::fprintf(stderr, "\n");
}

// Milliseconds from the spawn to the program's "first paint" line, or nothing when it never came.
std::optional<double> timeToFirstPaint(const QString& program, const QProcessEnvironment& environment)
{
    QProcess process;
    process.setProcessEnvironment(environment);
    process.setProcessChannelMode(QProcess::SeparateChannels);
    QElapsedTimer timer;
    timer.start();
    process.start(program, {});
    QByteArray output;
    std::optional<double> elapsed;
    while (!elapsed && process.waitForReadyRead(60000)) {
        output += process.readAllStandardOutput();
        if (output.contains("first paint\n"))
            elapsed = static_cast<double>(timer.nsecsElapsed()) / 1e6;
    }
    if (!process.waitForFinished(60000))
        process.kill();
    if (!elapsed || process.exitCode() != 0) {
        std::fprintf(stderr, "%s did not report its first paint (status %d):\n%s\n", qPrintable(program),
                     process.exitCode(), process.readAllStandardError().constData());
        return std::nullopt;
    }
    return elapsed;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    const std::optional<Options> parsed = parse(QCoreApplication::arguments());
    if (!parsed) {
        std::fputs("usage: startup_bench [--data-home DIR] [--runs N]\n", stderr);
        return 2;
    }
    Options options = *parsed;
    QTemporaryDir temporary;
    if (!temporary.isValid())
        return 1;
    if (options.dataHome.isEmpty())
        options.dataHome = temporary.filePath(QStringLiteral("data"));
    const QString library = QDir(options.dataHome).filePath(QStringLiteral("Morrowlark"));
    if (!QFileInfo::exists(QDir(library).filePath(QStringLiteral("morrowlark.sqlite"))))
        generateLibrary(library);

    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("HOME"), temporary.path());
    environment.insert(QStringLiteral("XDG_DATA_HOME"), options.dataHome);
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), temporary.filePath(QStringLiteral("config")));
    environment.insert(QStringLiteral("XDG_CACHE_HOME"), temporary.filePath(QStringLiteral("cache")));
    environment.insert(QStringLiteral("MORROWLARK_EXIT_AFTER_FIRST_PAINT"), QStringLiteral("1"));

    std::vector<double> applicationMs;
    std::vector<double> baselineMs;
    // One untimed start of each fills the file cache the way a second launch finds it.
    for (const char* program : {MORROWLARK_EXECUTABLE, MORROWLARK_STARTUP_BASELINE}) {
        if (!timeToFirstPaint(QString::fromLocal8Bit(program), environment))
            return 1;
    }
    for (int run = 0; run < options.runs; ++run) {
        const std::optional<double> measured =
            timeToFirstPaint(QString::fromLocal8Bit(MORROWLARK_EXECUTABLE), environment);
        const std::optional<double> baseline =
            timeToFirstPaint(QString::fromLocal8Bit(MORROWLARK_STARTUP_BASELINE), environment);
        if (!measured || !baseline)
            return 1;
        applicationMs.push_back(*measured);
        baselineMs.push_back(*baseline);
    }
    BenchReport::figure("startup to first paint of the locked welcome screen", BenchReport::median(applicationMs),
                        BenchReport::median(baselineMs));
    return 0;
}
