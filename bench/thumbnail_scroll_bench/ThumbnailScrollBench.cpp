// A conversation of 400 camera photos, offscreen at 1200 by 800: opened at its oldest message and flicked to its newest
// in 50 steps of 20 ms without waiting for thumbnails, until the cards then on screen are drawn; beside the same
// conversation opened at its end, which costs only the decodes of those cards.

#include "App/AppSettings.h"
#include "App/AppViewModel.h"
#include "App/DelayScheduler.h"
#include "App/TimerDelayScheduler.h"
#include "Database/ArchiveStore.h"
#include "Platform/AttachmentThumbnailProvider.h"
#include "Platform/DecodingWorkers.h"
#include "Views/MessageBubbleDelegate.h"
#include "Views/ThreadDetailView.h"
#include "Views/TranscriptModel.h"
#include "Views/TranscriptView.h"
#include "support/BenchReport.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QRandomGenerator>
#include <QScrollBar>
#include <QSet>
#include <QTemporaryDir>
#include <QTimer>

#include <chrono>
#include <cstdio>
#include <functional>
#include <optional>
#include <unistd.h>

using namespace std::chrono_literals;

namespace {

constexpr int rounds = 5;
constexpr int messageCount = 400;
constexpr int distinctPhotos = 10;
// The flick: after the 200 ms opening, 49 intermediate scroll positions 20 ms apart, then the
// timed jump to the maximum as the fiftieth step.
constexpr int scrollSteps = 50;
constexpr std::chrono::milliseconds stepSpan = 20ms;
constexpr std::chrono::milliseconds openingSpan = 200ms;
// If the cards are still not drawn after this long, the program exits with status 1.
constexpr std::chrono::minutes hangBound{5};
const QSize windowSize(1200, 800);

// A camera-like picture: smooth shading under per-pixel noise, which compresses about as badly as a sensor's does.
QImage photo(int width, int height, quint32 seed)
{
    QRandomGenerator random(seed);
    QImage image(width, height, QImage::Format_RGB32);
    // A tint per photo shifts the blue, so the ten sources differ in colour as well as in noise.
    const int tint = int(random.bounded(96));
    for (int y = 0; y < height; ++y) {
        QRgb* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < width; ++x) {
            const int noise = int(random.bounded(24));
            line[x] =
                qRgb((x * 255 / width + noise) & 0xFF, (y * 255 / height + noise) & 0xFF, (tint + 96 + noise) & 0xFF);
        }
    }
    return image;
}

QStringList writePhotos(const QString& folder)
{
    QStringList paths;
    for (int index = 0; index < distinctPhotos; ++index) {
        const QString path = QDir(folder).filePath(QStringLiteral("source-%1.jpg").arg(index));
        // Any failed write ends the program, since every message needs its file.
        if (!photo(4000, 3000, quint32(index)).save(path, "JPEG", 90)) {
            std::fprintf(stderr, "could not write %s\n", qUtf8Printable(path));
            std::exit(1);
        }
        paths.append(path);
    }
    return paths;
}

// Every attachment under a name of its own, so that the provider, which keys its cache by path, has decoded none.
QStringList linkPhotos(const QStringList& photos, const QString& folder)
{
    QStringList paths;
    for (int index = 0; index < messageCount; ++index) {
        // IMG_1000.JPG to IMG_1399.JPG, each a hard link to source index % 10, so 400 distinct
        // paths cost no copying.
        const QString path = QDir(folder).filePath(QStringLiteral("IMG_%1.JPG").arg(1000 + index));
        if (::link(QFile::encodeName(photos[index % photos.size()]).constData(), QFile::encodeName(path).constData()) !=
            0) {
            std::fprintf(stderr, "could not link %s\n", qUtf8Printable(path));
            std::exit(1);
        }
        paths.append(path);
    }
    return paths;
}

ThreadDetail conversation(const QString& id, const QStringList& files)
{
    ThreadDetail thread;
    thread.id = id;
    thread.title = QStringLiteral("Photos");
    thread.participants = {ParticipantRecord{QStringLiteral("You"), QStringLiteral("You")},
                           ParticipantRecord{QStringLiteral("Ann"), QStringLiteral("Ann")}};
    const QDateTime start(QDate(2024, 5, 1), QTime(9, 0), Qt::UTC);
    // Every third message is outgoing, every fifth has text, and the rest carry only the photo.
    // Message 45 is two days and 50 minutes after the start.
    for (int index = 0; index < files.size(); ++index) {
        MessageRecord message;
        message.id = QStringLiteral("m%1").arg(index);
        message.threadID = id;
        message.isOutgoing = index % 3 == 0;
        message.senderID = message.isOutgoing ? QStringLiteral("You") : QStringLiteral("Ann");
        message.senderDisplayName = message.senderID;
        if (index % 5 == 0)
            message.bodyText = QStringLiteral("From the walk this morning, number %1").arg(index);
        // Twenty a day, so that day headings fall between them as they do in a real conversation.
        message.timestamp = start.addDays(index / 20).addSecs(qint64(index % 20) * 600);
        message.service = ServiceKind::iMessage;
        // One image attachment per message, whose path is that message's own hard link.
        message.attachments = {AttachmentRecord{QStringLiteral("a%1").arg(index),
                                                AttachmentKind::image,
                                                QFileInfo(files[index]).fileName(),
                                                files[index],
                                                QStringLiteral("image/jpeg"),
                                                {},
                                                {}}};
        thread.messages.append(message);
    }
    return thread;
}

// Keeps the opening's scroll steps from ever running, so that a view put at its end stays there.
class HeldScheduler final : public DelayScheduler {
public:
    // Hands out 1, 2, 3 and so on without ever running the function, so cancel has nothing to
    // undo.
    Handle start(std::chrono::milliseconds, std::function<void()>) override { return ++m_lastHandle; }
    void cancel(Handle) override {}

private:
    Handle m_lastHandle = 0;
};

void runEvents(std::chrono::milliseconds span)
{
    QEventLoop loop;
    // A precise single shot quits the local loop, so timers, layout and thumbnail signals run for
    // about span before this returns.
    QTimer::singleShot(span, Qt::PreciseTimer, &loop, &QEventLoop::quit);
    loop.exec();
}

// The cards of the rows on screen, all of them when every one has its file checked and its thumbnail decoded, else
// nothing.
std::optional<int> cardsDrawn(const TranscriptView& transcript, const QSet<QString>& decoded)
{
    // Rows are looked up at x = 1 on the viewport's top and bottom edges. When no row lies at the
    // bottom, the transcript ends above it, and the last model row closes the range.
    const int height = transcript.viewport()->height();
    const int first = transcript.indexAt(QPoint(1, 0)).row();
    const QModelIndex last = transcript.indexAt(QPoint(1, height - 1));
    const int end = last.isValid() ? last.row() : transcript.transcript()->rowCount() - 1;
    // No row at the top, as in an empty transcript, counts as not drawn.
    if (first < 0)
        return std::nullopt;
    int count = 0;
    for (int row = first; row <= end; ++row) {
        for (const MessageBubbleDelegate::Card& card :
             transcript.bubbleDelegate()->cards(row, transcript.viewport()->width())) {
            if (card.isChecking || !card.hasLocalFile || !decoded.contains(card.localPath))
                return std::nullopt;
            ++count;
        }
    }
    // A count of zero is still a value, so rows on screen without cards end the wait in runRound,
    // which tests for a value rather than a nonzero count.
    return count;
}

// One round: milliseconds from the final jump to every card drawn, decodes sent since just before
// the thread was set, and cards counted at the end.
struct Round {
    double ms = 0;
    quint64 decodes = 0;
    int cards = 0;
};

Round runRound(AppViewModel& viewModel, const QStringList& photos, const QString& root, int number, bool scrollThrough)
{
    // Beside the photos, as hard links need one file system.
    QTemporaryDir folder(QDir(root).filePath(QStringLiteral("round-XXXXXX")));
    const ThreadDetail thread =
        conversation(QStringLiteral("photos-%1").arg(number), linkPhotos(photos, folder.path()));
    ThreadDetailView::Seams seams;
    // A real timer scheduler when flicking; when opening at the end, HeldScheduler keeps the view
    // where scrollToRow puts it.
    seams.scheduler = scrollThrough ? std::shared_ptr<DelayScheduler>(std::make_shared<TimerDelayScheduler>())
                                    : std::make_shared<HeldScheduler>();
    ThreadDetailView view(viewModel, seams);
    view.resize(windowSize);
    view.show();
    // Lets the shown window lay out at its size before the thread is set.
    runEvents(50ms);
    TranscriptView* transcript = view.transcriptView();
    QScrollBar* bar = transcript->verticalScrollBar();

    AttachmentThumbnailProvider& provider = AttachmentThumbnailProvider::shared();
    QSet<QString> decoded;
    // Collects each path the provider reports ready. The set is local, so the connection is
    // dropped before the function returns.
    const QMetaObject::Connection connection =
        QObject::connect(&provider, &AttachmentThumbnailProvider::thumbnailReady,
                         [&decoded](const QString& path) { decoded.insert(path); });
    const std::shared_ptr<DecodingWorkers>& workers = DecodingWorkers::shared();
    // Read before setThread, so the difference at the end covers both the opening and the flick.
    const quint64 sentBefore = workers->decodesSent();

    view.setThread(thread);
    if (scrollThrough) {
        runEvents(openingSpan);
        for (int step = 1; step < scrollSteps; ++step) {
            // qint64 keeps maximum × step from overflowing int: with a maximum of 100000, step 10
            // puts the bar at 20000.
            bar->setValue(int(qint64(bar->maximum()) * step / scrollSteps));
            runEvents(stepSpan);
        }
    } else {
        transcript->scrollToRow(transcript->transcript()->rowCount() - 1, TranscriptView::Anchor::top, false);
    }

    // Timing starts just before the last jump in both kinds of round, so the baseline counts only
    // bringing in the cards at the end.
    QElapsedTimer timer;
    timer.start();
    bar->setValue(bar->maximum());
    const QDeadlineTimer deadline(hangBound);
    std::optional<int> cards;
    // Polls every 2 ms; the assignment in the condition keeps the last count for the result.
    while (!(cards = cardsDrawn(*transcript, decoded))) {
        if (deadline.hasExpired()) {
            std::fprintf(stderr, "the cards on screen were never all drawn\n");
            std::exit(1);
        }
        runEvents(2ms);
        // Held at the bottom as a thumb on the scroll bar would be, while measured rows change the range.
        if (bar->value() < bar->maximum())
            bar->setValue(bar->maximum());
    }
    // Forces a synchronous paint, so drawing the cards falls inside the measured time.
    transcript->viewport()->repaint();
    Round result{double(timer.nsecsElapsed()) / 1e6, workers->decodesSent() - sentBefore, *cards};

    QObject::disconnect(connection);
    // As another conversation opened would, so that nothing of this round decodes into the next.
    provider.beginGeneration(AttachmentThumbnailProvider::nextGeneration());
    provider.waitForIdle();
    return result;
}

// The median of one field across the rounds, picked by value.
double medianOf(const std::vector<Round>& measured, const std::function<double(const Round&)>& value)
{
    std::vector<double> values;
    for (const Round& round : measured)
        values.push_back(value(round));
    return BenchReport::median(values);
}

} // namespace

int main(int argc, char** argv)
{
    // Set only when unset, so a run can still name a real display platform.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QTemporaryDir temporary;
    const QStringList photos = writePhotos(temporary.path());
    qint64 bytes = 0;
    for (const QString& path : photos)
        bytes += QFileInfo(path).size();
    // The average source size in decimal megabytes, taken over the ten distinct files.
    std::printf("%d messages, each with one 4000 by 3000 JPEG (%d distinct files of %.1f MB on average)\n",
                messageCount, distinctPhotos, double(bytes) / distinctPhotos / 1e6);

    auto store = std::make_shared<ArchiveStore>(QDir(temporary.path()).filePath(QStringLiteral("Morrowlark")));
    AppViewModel viewModel(store, std::make_shared<TimerDelayScheduler>(), std::make_shared<AppSettings>());

    // The workers are started and the fonts loaded before anything is counted.
    runRound(viewModel, photos, temporary.path(), 0, false);
    std::vector<Round> baselines;
    std::vector<Round> scrolls;
    for (int round = 1; round <= rounds; ++round) {
        // Baseline and flick alternate within each round so both meet the same machine state. Odd
        // and even numbers give every run its own conversation id.
        baselines.push_back(runRound(viewModel, photos, temporary.path(), 2 * round - 1, false));
        scrolls.push_back(runRound(viewModel, photos, temporary.path(), 2 * round, true));
        std::fprintf(stderr,
                     "round %d: opened at the end %.1f ms, %llu decodes, %d cards; scrolled %.1f ms, %llu "
                     "decodes, %d cards\n",
                     round, baselines.back().ms, static_cast<unsigned long long>(baselines.back().decodes),
                     baselines.back().cards, scrolls.back().ms, static_cast<unsigned long long>(scrolls.back().decodes),
                     scrolls.back().cards);
    }

    const double scrolled = medianOf(scrolls, [](const Round& round) { return round.ms; });
    const double opened = medianOf(baselines, [](const Round& round) { return round.ms; });
    // The flick's median is the figure, and the median of opening at the end is its baseline.
    BenchReport::figure("scroll to the end, then the cards on screen drawn", scrolled, opened);
    std::printf("difference: %.1f ms (target: at most 500 ms)\n", scrolled - opened);
    // Rounds hold integers, so these lambdas convert them for the shared median helper.
    const auto decodes = [](const Round& round) { return double(round.decodes); };
    const auto cards = [](const Round& round) { return double(round.cards); };
    std::printf("decodes sent a round (median): %.0f scrolled to the end, %.0f opened at the end; cards on screen at "
                "the end: %.0f and %.0f\n",
                medianOf(scrolls, decodes), medianOf(baselines, decodes), medianOf(scrolls, cards),
                medianOf(baselines, cards));
    return 0;
}
