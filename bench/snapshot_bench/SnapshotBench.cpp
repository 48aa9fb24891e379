// Reading conversation-archive snapshots back (as the phone transfer does) beside QJsonDocument::fromJson
// over the same bytes: one large conversation and the aggregate over many small ones.
#include "support/SyntheticMessagesFolder.h"

#include "Import/ArchiveParser.h"
#include "Import/ConversationArchiveReader.h"
#include "Import/MessagesStoreImporter.h"
#include "Utilities/MorrowlarkError.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <stdexcept>
#include <vector>

namespace {

// A snapshot's file name and raw bytes. The name is passed to the parser together with the bytes.
struct Snapshot {
    QString name;
    QByteArray bytes;
};

// Real snapshots: the raw data of payloads that the Messages importer builds from a generated folder.
QList<Snapshot> importedSnapshots(qint64 messageCount, qint64 chatCount)
{
    // The generated Messages folder lives only for this function, so the snapshots must hold their
    // bytes before it returns.
    QTemporaryDir folder;
    if (!folder.isValid())
        throw std::runtime_error("cannot create a temporary folder");
    writeSyntheticMessagesFolder(folder.path(), messageCount, chatCount);
    const MessagesStoreImporter importer;
    QList<qint64> ids;
    // Every candidate chat is imported. Each payload reaches the callback, and its raw data is
    // stored under the archive's id plus ".json".
    for (const MessagesChatCandidate& candidate : importer.loadChatCandidates(folder.path(), false))
        ids.append(candidate.id);
    QList<Snapshot> snapshots;
    const MessagesBulkImportResult result =
        importer.importChats(ids, folder.path(), false, nullptr, [&](ParsedArchivePayload&& payload) {
            snapshots.append({payload.archive.id + QStringLiteral(".json"), payload.rawData});
        });
    // Any failed chat aborts the bench with the first failure's description.
    if (!result.failures.isEmpty())
        throw std::runtime_error(qPrintable(result.failures.first().errorDescription));
    return snapshots;
}

QList<Snapshot> snapshotsInFolder(const QString& path)
{
    QList<Snapshot> snapshots;
    const QDir folder(path);
    // Only regular *.json files are read, in name order. Any file that cannot be opened throws.
    for (const QString& name : folder.entryList({QStringLiteral("*.json")}, QDir::Files, QDir::Name)) {
        QFile file(folder.filePath(name));
        if (!file.open(QIODevice::ReadOnly))
            throw std::runtime_error(qPrintable(file.errorString()));
        snapshots.append({name, file.readAll()});
    }
    return snapshots;
}

void saveSnapshots(const QList<Snapshot>& snapshots, const QString& path)
{
    QDir().mkpath(path);
    for (const Snapshot& snapshot : snapshots) {
        QFile file(QDir(path).filePath(snapshot.name));
        // A short write counts as a failure, the same as a failed open.
        if (!file.open(QIODevice::WriteOnly) || file.write(snapshot.bytes) != snapshot.bytes.size())
            throw std::runtime_error(qPrintable(file.errorString()));
    }
}

// Takes the element at size/2 after sorting, so an even count gives the upper of the two middle
// values: for 4 values, index 2. main keeps runs at 1 or more, so the vector is never empty.
double medianOf(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// Median milliseconds of one pass over every snapshot.
template <typename Pass> double medianMilliseconds(int runs, Pass pass)
{
    // Every run is timed; there is no untimed warm-up pass.
    std::vector<double> times;
    for (int run = 0; run < runs; ++run) {
        QElapsedTimer timer;
        timer.start();
        pass();
        times.push_back(static_cast<double>(timer.nsecsElapsed()) / 1e6);
    }
    return medianOf(times);
}

void measure(const char* name, const QList<Snapshot>& snapshots, int runs)
{
    // An untimed pass totals the bytes and parsed message counts for the report line.
    qsizetype bytes = 0;
    qsizetype messages = 0;
    for (const Snapshot& snapshot : snapshots) {
        bytes += snapshot.bytes.size();
        messages += ArchiveParser::parse(snapshot.bytes, snapshot.name).archive.messages.size();
    }
    // Every pass adds to checksum, and the total is printed, so the result of each pass is used.
    qsizetype checksum = 0;
    const double baseline = medianMilliseconds(runs, [&] {
        for (const Snapshot& snapshot : snapshots) {
            // A null document means the bytes are not valid JSON, and the bench stops. Otherwise
            // the document's top-level key count is added.
            const QJsonDocument document = QJsonDocument::fromJson(snapshot.bytes);
            if (document.isNull())
                throw std::runtime_error("QJsonDocument refused a snapshot");
            checksum += document.object().size();
        }
    });
    const double ours = medianMilliseconds(runs, [&] {
        for (const Snapshot& snapshot : snapshots)
            checksum += ArchiveParser::parse(snapshot.bytes, snapshot.name).archive.messages.size();
    });
    // The share of the JSON reader alone, before validation.
    const double decoding = medianMilliseconds(runs, [&] {
        for (const Snapshot& snapshot : snapshots)
            checksum += ConversationArchiveReader::decode(snapshot.bytes).messages.size();
    });
    // Megabytes are decimal, and throughput is MB × 1000 / ms. For example, 50 MB in 250 ms is 200
    // MB/s. A ratio above 1 means the parser is slower than QJsonDocument.
    const double megabytes = static_cast<double>(bytes) / 1e6;
    std::printf(
        "snapshot read, %s (%lld snapshots, %lld messages, %.1f MB): %.2f ms (baseline: %.2f ms, ratio %.2fx)\n", name,
        static_cast<long long>(snapshots.size()), static_cast<long long>(messages), megabytes, ours, baseline,
        ours / baseline);
    std::printf("  of which decoding: %.2f ms\n  throughput: ours %.0f MB/s, QJsonDocument %.0f MB/s (checksum %lld)\n",
                decoding, megabytes * 1000.0 / ours, megabytes * 1000.0 / baseline, static_cast<long long>(checksum));
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("snapshot_bench"));
    QCommandLineParser parser;
    parser.addHelpOption();
    const QCommandLineOption snapshotsOption(
        QStringLiteral("snapshots"), QStringLiteral("Read the *.json snapshots of this folder instead of generating."),
        QStringLiteral("DIR"));
    const QCommandLineOption largeOption(QStringLiteral("large"), QStringLiteral("Messages of the large conversation."),
                                         QStringLiteral("N"), QStringLiteral("100000"));
    const QCommandLineOption smallOption(QStringLiteral("small"),
                                         QStringLiteral("Messages spread over the small conversations."),
                                         QStringLiteral("N"), QStringLiteral("100000"));
    const QCommandLineOption chatsOption(QStringLiteral("chats"), QStringLiteral("Number of small conversations."),
                                         QStringLiteral("C"), QStringLiteral("1000"));
    const QCommandLineOption saveOption(QStringLiteral("save"),
                                        QStringLiteral("Also write the generated snapshots into this folder."),
                                        QStringLiteral("DIR"));
    const QCommandLineOption runsOption(QStringLiteral("runs"), QStringLiteral("Passes per figure."),
                                        QStringLiteral("R"), QStringLiteral("7"));
    parser.addOptions({snapshotsOption, largeOption, smallOption, chatsOption, saveOption, runsOption});
    parser.process(application);
    // A zero or non-numeric --runs value becomes 1.
    const int runs = std::max(1, parser.value(runsOption).toInt());

    try {
        // A given folder replaces generation entirely, and --save is then ignored.
        if (parser.isSet(snapshotsOption)) {
            measure("given folder", snapshotsInFolder(parser.value(snapshotsOption)), runs);
            return 0;
        }
        // Generates one set of snapshots and, with --save, also writes them under DIR/large or
        // DIR/small.
        const auto generated = [&](qint64 messageCount, qint64 chatCount, const QString& subfolder) {
            QList<Snapshot> snapshots = importedSnapshots(messageCount, chatCount);
            if (parser.isSet(saveOption))
                saveSnapshots(snapshots, QDir(parser.value(saveOption)).filePath(subfolder));
            return snapshots;
        };
        // A non-numeric --large value becomes 0.
        const qint64 large = parser.value(largeOption).toLongLong();
        measure(qPrintable(QStringLiteral("one conversation of %1 messages").arg(large)),
                generated(large, 1, QStringLiteral("large")), runs);
        // At least one small conversation is generated, and --small's messages are spread over all
        // of them.
        const qint64 chats = std::max<qint64>(1, parser.value(chatsOption).toLongLong());
        measure(qPrintable(QStringLiteral("%1 small conversations").arg(chats)),
                generated(parser.value(smallOption).toLongLong(), chats, QStringLiteral("small")), runs);
        return 0;
    } catch (const MorrowlarkError& error) {
        // Errors from generation, parsing or file access are printed here, and main returns 1.
        std::fprintf(stderr, "%s\n", qPrintable(error.errorDescription()));
    } catch (const std::exception& error) {
        std::fprintf(stderr, "%s\n", error.what());
    }
    return 1;
}
