// Measures the CSV, plain-text and HTML exporters on one generated conversation of 100,000 messages, each beside
// a baseline that writes the same bytes through QSaveFile and formats the same dates with the same formatters:
// the dates cost more than a message's bytes, so they belong to the baseline. The PDF and JSON folder figures
// live in files of their own.
//   export_bench [--library DIR] [--runs N] [--only csv|text|html|pdf|json]...

#include "Export/ExportTimestamps.h"
#include "Export/ThreadCSVExporter.h"
#include "Export/ThreadHTMLExporter.h"
#include "Export/ThreadJSONNameResolution.h"
#include "Export/ThreadTextExporter.h"
#include "ExportFigures.h"
#include "Models/ThreadDetail.h"
#include "Utilities/AppFormatters.h"
#include "Utilities/Calendar.h"
#include "Utilities/IcuDateFormatter.h"

#include <QDir>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QSaveFile>
#include <QStringList>
#include <QTemporaryDir>
#include <QTimeZone>
#include <algorithm>
#include <cstdio>
#include <functional>
#include <random>

namespace {

constexpr int messageCount = 100000;
int runs = 5;

ThreadDetail generatedConversation()
{
    const QStringList words =
        QStringLiteral("the to you and a it is that of in for me my on have be was this just so but not can we what "
                       "are do at with your all get like know if there out up no about dinner tonight, \"quoted\" "
                       "weekend trip photo café 😀 plans maybe tomorrow\nlater")
            .split(u' ', Qt::SkipEmptyParts);
    std::mt19937_64 random(20240305);
    ThreadDetail thread;
    thread.id = QStringLiteral("bench-00000");
    thread.title = QStringLiteral("Bench Conversation");
    thread.participants = {{QStringLiteral("p1"), QStringLiteral("+1 (555) 010-0001")},
                           {QStringLiteral("me"), QStringLiteral("You")}};
    QDateTime time = QDateTime(QDate(2021, 1, 1), QTime(8, 0), QTimeZone::utc());
    thread.messages.reserve(messageCount);
    for (int i = 0; i < messageCount; ++i) {
        MessageRecord message;
        message.id = QStringLiteral("m%1").arg(i, 6, 10, QLatin1Char('0'));
        message.isOutgoing = random() % 2 == 0;
        message.senderID = message.isOutgoing ? QStringLiteral("me") : QStringLiteral("p1");
        message.senderDisplayName = message.isOutgoing ? QStringLiteral("You") : QStringLiteral("+1 (555) 010-0001");
        QStringList body;
        for (int n = 1 + static_cast<int>(random() % 20); n > 0; --n)
            body.append(words[static_cast<qsizetype>(random() % static_cast<quint64>(words.size()))]);
        message.bodyText = body.join(u' ');
        if (random() % 20 == 0) {
            message.attachments.append(AttachmentRecord{QStringLiteral("a%1").arg(i), AttachmentKind::image,
                                                        QStringLiteral("IMG_%1.HEIC").arg(i), std::nullopt,
                                                        std::nullopt, std::nullopt, std::nullopt});
        }
        time = time.addSecs(60 + static_cast<qint64>(random() % 1800));
        message.timestamp = time;
        thread.messages.append(message);
    }
    return thread;
}

double milliseconds(const std::function<void()>& work)
{
    QElapsedTimer timer;
    timer.start();
    work();
    return static_cast<double>(timer.nsecsElapsed()) / 1e6;
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

void save(const QString& path, const std::function<void(QSaveFile&)>& write)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        qFatal("could not open %s", qPrintable(path));
    write(file);
    if (!file.commit())
        qFatal("could not write %s", qPrintable(path));
}

// Writes the bytes in the pieces the exporters use, so that only the exporter's own work differs.
void writeBytes(QSaveFile& file, const QByteArray& bytes)
{
    constexpr qsizetype piece = 64 * 1024;
    for (qsizetype offset = 0; offset < bytes.size(); offset += piece)
        file.write(bytes.constData() + offset, std::min(piece, bytes.size() - offset));
}

struct Figure {
    const char* name;
    std::function<void(QSaveFile&)> exporter;
    std::function<void()> dates;
};

} // namespace

int main(int argc, char** argv)
{
    // The PDF figure needs fonts, hence a GUI application, which needs no display offscreen.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    QString libraryDirectory;
    QStringList only;
    for (int index = 1; index < argc; ++index) {
        const QString argument = QString::fromLocal8Bit(argv[index]);
        if (argument == u"--library" && index + 1 < argc) {
            libraryDirectory = QString::fromLocal8Bit(argv[++index]);
        } else if (argument == u"--runs" && index + 1 < argc) {
            runs = std::max(1, QString::fromLocal8Bit(argv[++index]).toInt());
        } else if (argument == u"--only" && index + 1 < argc) {
            only.append(QString::fromLocal8Bit(argv[++index]));
        } else {
            std::fprintf(stderr, "usage: export_bench [--library DIR] [--runs N] [--only csv|text|html|pdf|json]...\n");
            return 2;
        }
    }
    const auto wanted = [&only](const QString& name) { return only.isEmpty() || only.contains(name); };
    QTemporaryDir folder;
    const ThreadDetail thread = generatedConversation();
    ThreadJSONNameResolution names;
    names.threadTitle = thread.title;
    names.senderNamesByID = {{QStringLiteral("p1"), QStringLiteral("Ann Lee")},
                             {QStringLiteral("me"), QStringLiteral("Me")}};
    const QDateTime now = QDateTime::currentDateTimeUtc();
    const Calendar calendar = Calendar::current();
    const IcuDateFormatter displayTimestamp =
        IcuDateFormatter::styles(IcuDateFormatter::Style::medium, IcuDateFormatter::Style::shortStyle);

    const Figure figures[] = {
        {"csv export", [&](QSaveFile& file) { ThreadCSVExporter::write(thread, names, now, file); },
         [&] {
             for (const MessageRecord& message : thread.messages)
                 ExportTimestamps::isoSeconds(message.timestamp);
         }},
        {"text export", [&](QSaveFile& file) { ThreadTextExporter::write(thread, names, now, calendar, file); },
         [&] {
             for (const ConversationDayGroup& group : thread.groupedMessages(calendar)) {
                 AppFormatters::transcriptDayHeader().string(group.date, calendar);
                 for (const MessageRecord& message : group.messages)
                     calendar.toLocal(message.timestamp).time();
             }
         }},
        {"html export", [&](QSaveFile& file) { ThreadHTMLExporter::write(thread, names, now, calendar, file); },
         [&] {
             for (const MessageRecord& message : thread.messages) {
                 ExportTimestamps::isoSeconds(message.timestamp);
                 displayTimestamp.format(message.timestamp, calendar.timeZone(), calendar.locale());
             }
         }},
    };
    if (wanted(QStringLiteral("csv")) || wanted(QStringLiteral("text")) || wanted(QStringLiteral("html")))
        std::printf("%d messages, median of %d runs\n", messageCount, runs);
    for (const Figure& figure : figures) {
        if (!wanted(QString::fromUtf8(figure.name).section(u' ', 0, 0)))
            continue;
        const QString path = QDir(folder.path()).filePath(QString::fromUtf8(figure.name));
        save(path, figure.exporter);
        QFile written(path);
        written.open(QIODevice::ReadOnly);
        const QByteArray bytes = written.readAll();
        std::vector<double> exported;
        std::vector<double> baseline;
        for (int run = 0; run < runs; ++run) {
            exported.push_back(milliseconds([&] { save(path, figure.exporter); }));
            baseline.push_back(milliseconds([&] {
                figure.dates();
                save(path, [&](QSaveFile& file) { writeBytes(file, bytes); });
            }));
        }
        const double figureMs = median(exported);
        const double baselineMs = median(baseline);
        std::printf("%s: %.1f ms (baseline: %.1f ms, ratio %.2fx)\n", figure.name, figureMs, baselineMs,
                    figureMs / baselineMs);
        std::printf("  %.1f MB written; targets: at most 1.5x and 1000 ms: %s\n",
                    static_cast<double>(bytes.size()) / 1e6,
                    figureMs <= 1.5 * baselineMs && figureMs <= 1000 ? "met" : "MISSED");
    }
    if (wanted(QStringLiteral("pdf")))
        ExportFigures::pdf(libraryDirectory, runs);
    if (wanted(QStringLiteral("json")))
        ExportFigures::jsonFolder(runs);
    return 0;
}
