#include "Export/ExportFileManager.h"
#include "Export/ThreadJSONExporter.h"
#include "Export/ThreadJSONNameResolution.h"
#include "ExportFigures.h"
#include "Models/ThreadDetail.h"
#include "Utilities/Calendar.h"
#include "support/BenchReport.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimeZone>
#include <cstdio>
#include <random>

namespace {

constexpr qint64 mebibyte = 1024 * 1024;

// Incompressible bytes, so that no layer below can make a copy cheaper than it is.
void writeRandomFile(const QString& path, qint64 size, std::mt19937_64& random)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        qFatal("could not create %s", qPrintable(path));
    std::vector<quint64> words(mebibyte / sizeof(quint64));
    const qint64 chunk = mebibyte;
    for (qint64 written = 0; written < size; written += chunk) {
        for (quint64& word : words)
            word = random();
        file.write(reinterpret_cast<const char*>(words.data()), std::min(chunk, size - written));
    }
}

struct GeneratedAttachments {
    ThreadDetail thread;
    QStringList files;
    qint64 bytes = 0;
};

// Photos of 0.5 to 2 MB up to 700 MB and three videos of 100 MB, each sent in one message; every 40th message
// sends an earlier attachment again under the same id, and ten attachments point at files that are gone.
GeneratedAttachments generate(const QString& folder)
{
    std::mt19937_64 random(20240305);
    GeneratedAttachments generated;
    ThreadDetail& thread = generated.thread;
    thread.id = QStringLiteral("bench-attachments");
    thread.title = QStringLiteral("Bench Attachments");
    thread.participants = {{QStringLiteral("p1"), QStringLiteral("+1 (555) 010-0001")},
                           {QStringLiteral("me"), QStringLiteral("You")}};
    QDateTime time(QDate(2023, 6, 1), QTime(9, 0), QTimeZone::utc());
    const auto send = [&](const AttachmentRecord& attachment) {
        MessageRecord message;
        message.id = QStringLiteral("m%1").arg(thread.messages.size());
        message.threadID = thread.id;
        message.isOutgoing = thread.messages.size() % 3 == 0;
        message.senderID = message.isOutgoing ? QStringLiteral("me") : QStringLiteral("p1");
        message.senderDisplayName = message.isOutgoing ? QStringLiteral("You") : QStringLiteral("+1 (555) 010-0001");
        message.bodyText = QStringLiteral("look at this");
        message.timestamp = time = time.addSecs(97);
        message.attachments.append(attachment);
        thread.messages.append(message);
    };
    const auto add = [&](const QString& name, qint64 size, AttachmentKind kind) {
        const QString path = QDir(folder).filePath(name);
        writeRandomFile(path, size, random);
        generated.files.append(path);
        generated.bytes += size;
        const AttachmentRecord attachment{
            QStringLiteral("a%1").arg(generated.files.size()), kind,
            // Camera names repeat, so the copies need unique names.
            QStringLiteral("IMG_%1.JPG").arg(generated.files.size() % 250, 4, 10, QLatin1Char('0')), path, std::nullopt,
            std::nullopt, std::nullopt};
        send(attachment);
        if (thread.messages.size() % 40 == 0)
            send(attachment);
    };
    std::uniform_int_distribution<qint64> photoSize(mebibyte / 2, 2 * mebibyte);
    for (int video = 0; video < 3; ++video)
        add(QStringLiteral("video-%1.mov").arg(video), 100 * mebibyte, AttachmentKind::video);
    while (generated.bytes < 1000 * mebibyte)
        add(QStringLiteral("photo-%1.jpg").arg(generated.files.size(), 4, 10, QLatin1Char('0')), photoSize(random),
            AttachmentKind::image);
    for (int missing = 0; missing < 10; ++missing) {
        send(AttachmentRecord{QStringLiteral("gone-%1").arg(missing), AttachmentKind::image, QStringLiteral("gone.jpg"),
                              QDir(folder).filePath(QStringLiteral("gone-%1.jpg").arg(missing)), std::nullopt,
                              std::nullopt, std::nullopt});
    }
    return generated;
}

void runTool(const QString& program, const QStringList& arguments)
{
    QProcess process;
    process.setStandardOutputFile(QProcess::nullDevice());
    process.start(program, arguments);
    if (!process.waitForFinished(-1) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        qFatal("%s failed", qPrintable(program));
}

} // namespace

void ExportFigures::jsonFolder(int runs)
{
    QTemporaryDir folder;
    const QString sources = folder.filePath(QStringLiteral("sources"));
    QDir().mkpath(sources);
    const GeneratedAttachments generated = generate(sources);
    const ThreadJSONExporter exporter(ExportFileManager::system(), QStringLiteral("1.0"));
    ThreadJSONNameResolution names;
    names.threadTitle = generated.thread.title;
    const Calendar calendar = Calendar::current();

    std::vector<double> exported;
    std::vector<double> baseline;
    for (int run = 0; run < runs; ++run) {
        const QString exportFolder = folder.filePath(QStringLiteral("export"));
        QDir().mkpath(exportFolder);
        exported.push_back(BenchReport::elapsedMs([&] {
            exporter.exportThread(generated.thread, exportFolder, true, names, QDateTime::currentDateTimeUtc(),
                                  calendar);
        }));
        QDir(exportFolder).removeRecursively();

        const QString copyFolder = folder.filePath(QStringLiteral("copy"));
        QDir().mkpath(copyFolder);
        baseline.push_back(BenchReport::elapsedMs([&] {
            runTool(QStringLiteral("cp"),
                    QStringList{QStringLiteral("--")} + generated.files + QStringList{copyFolder});
            runTool(QStringLiteral("sha256sum"), QStringList{QStringLiteral("--")} + generated.files);
        }));
        QDir(copyFolder).removeRecursively();
    }
    const double figureMs = BenchReport::median(exported);
    const double baselineMs = BenchReport::median(baseline);
    BenchReport::figure("json folder export", figureMs, baselineMs);
    std::printf("  %lld files, %.0f MB, %lld messages; target: at most 1.3x: %s\n",
                static_cast<long long>(generated.files.size()), static_cast<double>(generated.bytes) / 1e6,
                static_cast<long long>(generated.thread.messages.size()),
                figureMs <= 1.3 * baselineMs ? "met" : "MISSED");
}
