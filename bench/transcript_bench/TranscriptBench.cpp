// The conversation view over the library's 100,000-message conversation, offscreen at 1200 by 800, beside a
// uniform-item QListView of the same bodies.

#include "App/AppSettings.h"
#include "App/AppViewModel.h"
#include "App/TimerDelayScheduler.h"
#include "Database/ArchiveStore.h"
#include "Database/ArchiveStoreCore.h"
#include "Views/MessageBubbleDelegate.h"
#include "Views/ThreadDetailView.h"
#include "Views/TranscriptModel.h"
#include "Views/TranscriptView.h"
#include "support/BenchReport.h"
#include "support/LibraryGenerator.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QListView>
#include <QScrollBar>
#include <QStringListModel>
#include <QTemporaryDir>

#include <cstdio>

using BenchReport::elapsedMs;
using BenchReport::figure;
using BenchReport::median;

namespace {

// The first-paint loop runs runs + 1 times and drops run 0 as a warm-up, so five samples feed each
// median; the width loop below takes exactly runs samples with no warm-up.
constexpr int runs = 5;
// jumpIDs spreads this many targets evenly, so over 100,000 messages they sit 5,000 rows apart.
constexpr int jumpTargets = 20;
// Both the transcript view and the baseline list get this size, so each paints the same viewport
// area; the width test swaps the width between 1000 and 1200 and keeps this height.
const QSize windowSize(1200, 800);

struct Options {
    QString libraryDirectory;
};

// Any argument other than --library followed by a value prints the usage and exits with status 2,
// so a trailing --library with no folder also stops the run.
Options parse(int argc, char** argv)
{
    Options options;
    for (int index = 1; index < argc; ++index) {
        const QString argument = QString::fromLocal8Bit(argv[index]);
        if (argument == u"--library" && index + 1 < argc) {
            options.libraryDirectory = QString::fromLocal8Bit(argv[++index]);
        } else {
            std::fprintf(stderr, "usage: transcript_bench [--library DIR]\n");
            std::exit(2);
        }
    }
    return options;
}

double percentile(std::vector<double> values, double fraction)
{
    std::sort(values.begin(), values.end());
    // The vector is a copy, so sorting leaves the caller's samples as they were; the index is
    // fraction times size, truncated and clamped to the last element, so 0.95 of 300 frames picks
    // sorted index 285.
    return values[std::min(values.size() - 1, size_t(fraction * double(values.size())))];
}

ThreadDetail loadLargest(const Options& options)
{
    const QString largest = LibraryGenerator::conversationID(0);
    ArchiveStoreCore store(options.libraryDirectory);
    // A failed first load means the folder lacks generator conversation 0, which is then imported;
    // the second load is dereferenced unchecked, so that import must produce it.
    if (!store.loadThreadDetail(largest)) {
        std::fprintf(stderr, "generating the 100,000-message conversation\n");
        LibraryGenerator generator;
        store.importArchive(generator.payload(0));
    }
    return *store.loadThreadDetail(largest);
}

// The messages to jump to, spread over the conversation.
QList<QString> jumpIDs(const ThreadDetail& thread)
{
    QList<QString> ids;
    // The product is taken in qsizetype before dividing; with 100,000 messages, i = 3 gives row 3
    // × 100,000 / 20 + 7 = 15,007.
    for (int i = 0; i < jumpTargets; ++i)
        ids.append(thread.messages[qsizetype(i) * thread.messages.size() / jumpTargets + 7].id);
    return ids;
}

} // namespace

int main(int argc, char** argv)
{
    // The platform is picked when QApplication is built, so this must come first; a
    // QT_QPA_PLATFORM already set by the caller is left alone.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // Parsing follows QApplication, whose constructor strips the arguments Qt recognises from argc
    // and argv.
    Options options = parse(argc, argv);
    // The temporary directory lives until main returns, so a library generated inside it stays on
    // disk for the ArchiveStore opened below.
    QTemporaryDir temporary;
    if (options.libraryDirectory.isEmpty())
        options.libraryDirectory = temporary.filePath(QStringLiteral("Morrowlark"));
    const ThreadDetail thread = loadLargest(options);
    // One body string per message, in the transcript's order, so list row numbers match message
    // indices.
    QStringList bodies;
    for (const MessageRecord& message : thread.messages)
        bodies.append(message.bodyText);
    std::fprintf(stderr, "%lld messages\n", static_cast<long long>(thread.messages.size()));

    auto store = std::make_shared<ArchiveStore>(options.libraryDirectory);
    AppViewModel viewModel(store, std::make_shared<TimerDelayScheduler>(), std::make_shared<AppSettings>());
    ThreadDetail empty;
    empty.id = QStringLiteral("empty");

    // First paint: from handing over the published detail to a painted viewport; the baseline from building its
    // model. A fresh conversation value each run, so that nothing of the last run is reused.
    std::vector<double> firstPaint;
    std::vector<double> firstPaintBaseline;
    for (int run = 0; run < runs + 1; ++run) {
        // A new view each run, so no layout or measurement cached by an earlier run carries over.
        ThreadDetailView view(viewModel);
        view.resize(windowSize);
        view.show();
        // Pending show and resize events are handled before the clock starts, so the timed part is
        // only setThread and one paint.
        QApplication::processEvents();
        const double ms = elapsedMs([&] {
            view.setThread(thread);
            // repaint paints at once instead of queuing as update does, so the paint falls inside
            // the timed lambda.
            view.transcriptView()->viewport()->repaint();
        });
        QListView list;
        // Uniform item sizes let the list size every row from one, the cheap layout the baseline
        // stands for.
        list.setUniformItemSizes(true);
        list.resize(windowSize);
        list.show();
        QApplication::processEvents();
        QStringListModel model;
        const double baseline = elapsedMs([&] {
            model.setStringList(bodies);
            list.setModel(&model);
            list.viewport()->repaint();
        });
        if (run > 0) {
            firstPaint.push_back(ms);
            firstPaintBaseline.push_back(baseline);
        }
    }
    figure("first paint of the 100,000-message conversation", median(firstPaint), median(firstPaintBaseline));

    // One view and one list serve the jump, scroll and width measurements, so each starts from the
    // scroll position and width the previous one left.
    ThreadDetailView view(viewModel);
    view.resize(windowSize);
    view.show();
    view.setThread(thread);
    QApplication::processEvents();
    TranscriptView* transcript = view.transcriptView();
    QListView list;
    list.setUniformItemSizes(true);
    list.resize(windowSize);
    QStringListModel model(bodies);
    list.setModel(&model);
    list.show();
    QApplication::processEvents();

    // One centring step to each of 20 messages spread over the conversation.
    std::vector<double> jumps;
    std::vector<double> jumpBaselines;
    for (const QString& id : jumpIDs(thread)) {
        jumps.push_back(elapsedMs([&] {
            transcript->scrollToTarget(TranscriptScrollTarget::forMessage(id), TranscriptView::Anchor::center, false);
            transcript->viewport()->repaint();
        }));
        // The list's row for the same message is found by a linear search outside both timed
        // blocks, so the search counts for neither side.
        const int row = int(thread.messages.indexOf(*std::find_if(thread.messages.cbegin(), thread.messages.cend(),
                                                                  [&](const MessageRecord& m) { return m.id == id; })));
        jumpBaselines.push_back(elapsedMs([&] {
            list.scrollTo(model.index(row), QAbstractItemView::PositionAtCenter);
            list.viewport()->repaint();
        }));
    }
    figure("jump to a message (one centring step)", median(jumps), median(jumpBaselines));

    // Scrolling a page at a time through rows never measured before.
    std::vector<double> frames;
    std::vector<double> frameBaselines;
    // Both sides start a third of the way in; each takes the row count from its own model.
    transcript->scrollToRow(transcript->transcript()->rowCount() / 3, TranscriptView::Anchor::top, false);
    list.scrollTo(model.index(model.rowCount() / 3), QAbstractItemView::PositionAtTop);
    for (int frame = 0; frame < 300; ++frame) {
        QScrollBar* bar = transcript->verticalScrollBar();
        frames.push_back(elapsedMs([&] {
            // Each frame moves half the viewport's current height, so consecutive frames share
            // half their rows.
            bar->setValue(bar->value() + transcript->viewport()->height() / 2);
            transcript->viewport()->repaint();
        }));
        QScrollBar* listBar = list.verticalScrollBar();
        frameBaselines.push_back(elapsedMs([&] {
            listBar->setValue(listBar->value() + list.viewport()->height() / 2);
            list.viewport()->repaint();
        }));
    }
    figure("scroll frame through unmeasured rows (median)", median(frames), median(frameBaselines));
    // With 300 samples this is sorted index 285 on each side.
    figure("scroll frame through unmeasured rows (95th percentile)", percentile(frames, 0.95),
           percentile(frameBaselines, 0.95));

    // A new width: every estimate again, the rows on screen measured and painted.
    std::vector<double> widths;
    std::vector<double> widthBaselines;
    for (int run = 0; run < runs; ++run) {
        // Even runs go to 1000 wide and odd runs back to 1200, so every run changes the width, the
        // first from the 1200 the view already had.
        const QSize size(run % 2 == 0 ? 1000 : 1200, windowSize.height());
        widths.push_back(elapsedMs([&] {
            // The outer detail view is resized, not the transcript itself, and the transcript
            // viewport's repaint is forced inside the same timed block.
            view.resize(size);
            transcript->viewport()->repaint();
        }));
        widthBaselines.push_back(elapsedMs([&] {
            list.resize(size);
            list.viewport()->repaint();
        }));
    }
    figure("new width, relaid and painted", median(widths), median(widthBaselines));
    return 0;
}
