// Measures the library sidebar on the generated library of ten thousand conversations, offscreen, beside a bare
// QListView with uniform item sizes over a QStringListModel of the same titles in the same run.

#include "App/AppSettings.h"
#include "App/AppViewModel.h"
#include "App/TimerDelayScheduler.h"
#include "Contacts/ContactDisplayResolver.h"
#include "Database/ArchiveStore.h"
#include "Database/ArchiveStoreCore.h"
#include "Views/Components/AvatarPainter.h"
#include "Views/Components/Monogram.h"
#include "Views/LibrarySearchResultsModel.h"
#include "Views/LibrarySidebarSort.h"
#include "Views/LibrarySidebarView.h"
#include "support/BenchReport.h"
#include "support/LibraryGenerator.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QListView>
#include <QScrollBar>
#include <QStringListModel>
#include <QStyleFactory>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>

namespace {

using BenchReport::elapsedMs;
using BenchReport::figure;
using BenchReport::median;

// Settings for one bench run. No command-line flag sets scrollPages, so it stays 200, which
// matches the fixed "of 200" in the scroll figures' labels.
struct Options {
    QString libraryDirectory;
    int runs = 7;
    int scrollPages = 200;
};

// Each flag uses up the argument after it. Any other argument, or a flag with no value after it,
// prints the usage line and exits with status 2. A --runs value that is zero, negative or not a
// number becomes 1.
Options parse(int argc, char** argv)
{
    Options options;
    for (int index = 1; index < argc; ++index) {
        const QString argument = QString::fromLocal8Bit(argv[index]);
        if (argument == u"--library" && index + 1 < argc)
            options.libraryDirectory = QString::fromLocal8Bit(argv[++index]);
        else if (argument == u"--runs" && index + 1 < argc)
            options.runs = std::max(1, QString::fromLocal8Bit(argv[++index]).toInt());
        else {
            std::fprintf(stderr, "usage: sidebar_bench [--library DIR] [--runs N]\n");
            std::exit(2);
        }
    }
    return options;
}

// The library that library_bench generates, made here when the folder holds none.
void prepareLibrary(const QString& folder)
{
    // The only check is whether the database file exists, so a library already in the folder is
    // used as it is. Otherwise conversations are imported one at a time, with a progress line
    // every 250 that "\r" writes over.
    if (QFileInfo::exists(QDir(folder).filePath(QStringLiteral("morrowlark.sqlite"))))
        return;
    ArchiveStoreCore core(folder);
    LibraryGenerator generator;
    for (int index = 0; index < LibraryGenerator::conversationCount; ++index) {
        core.importArchive(generator.payload(index));
        if (index % 250 == 0)
            std::fprintf(stderr, "\rgenerated %d conversations", index);
    }
    std::fprintf(stderr, "\n");
}

// Runs the event loop until the condition holds. There is no timeout, so a condition that never
// becomes true blocks here forever.
void waitUntil(const std::function<bool()>& condition)
{
    while (!condition())
        QCoreApplication::processEvents(QEventLoop::AllEvents);
}

// Lays out what a reset left for later and paints the visible rows now, as the first frame would.
void layOutAndPaint(QListView* list)
{
    // repaint() paints synchronously instead of queueing an update, so the painting cost falls
    // inside the caller's timer.
    list->doItemsLayout();
    list->viewport()->repaint();
}

// The two steps of one side of a comparison: only work is timed.
struct Side {
    std::function<void()> setup; // untimed, before every run
    std::function<void()> work;
};

// Runs runs+1 rounds. Each round does the measured setup and work, then the baseline's, so a
// change in the machine's load affects both sides. Round 0 is thrown away. For example, runs = 7
// gives 8 rounds and 7 samples per side, and each figure is the 4th smallest.
void compare(const char* name, const Options& options, const Side& measured, const Side& baseline)
{
    std::vector<double> measuredTimes;
    std::vector<double> baselineTimes;
    // One warm-up run of each side, then the timed ones.
    for (int run = 0; run <= options.runs; ++run) {
        measured.setup();
        const double measuredTime = elapsedMs(measured.work);
        baseline.setup();
        const double baselineTime = elapsedMs(baseline.work);
        if (run == 0)
            continue;
        measuredTimes.push_back(measuredTime);
        baselineTimes.push_back(baselineTime);
    }
    figure(name, median(measuredTimes), median(baselineTimes));
}

// Scrolls page by page from the top, repainting after each step; gives each step's time.
std::vector<double> scrollPages(QListView* list, int pages)
{
    // Scrolling starts from a laid-out, painted top, so the first timed step does not include the
    // initial layout.
    list->scrollToTop();
    layOutAndPaint(list);
    QScrollBar* bar = list->verticalScrollBar();
    std::vector<double> times;
    for (int page = 0; page < pages; ++page) {
        // Jumping back to the top at the bottom keeps every one of the pages a real scroll.
        // Without it, later steps would move nothing.
        if (bar->value() >= bar->maximum())
            bar->setValue(0);
        times.push_back(elapsedMs([&] {
            bar->setValue(bar->value() + bar->pageStep());
            list->viewport()->repaint();
        }));
    }
    return times;
}

} // namespace

int main(int argc, char** argv)
{
    // This temporary folder is HOME and holds the XDG folders. Without --library it also holds the
    // generated library, and it is deleted when main returns.
    QTemporaryDir home;
    if (!home.isValid())
        return 1;
    // The bench's settings and contacts stay away from the user's own.
    for (const char* variable : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME"})
        qputenv(variable, home.filePath(QString::fromLatin1(variable)).toUtf8());
    qputenv("HOME", home.path().toUtf8());
    // The offscreen platform is used only when the caller has not chosen one, so a real display
    // can still be used.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // The organisation and application names are set before the application and any settings
    // object exist, so the bench's settings get their own names.
    QApplication::setOrganizationName(QStringLiteral("Morrowlark"));
    QApplication::setApplicationName(QStringLiteral("MorrowlarkBench"));
    QApplication app(argc, argv);
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    // QApplication takes argc by reference and removes the Qt options it recognises, so parse sees
    // only the bench's own flags.
    Options options = parse(argc, argv);
    if (options.libraryDirectory.isEmpty())
        options.libraryDirectory = home.filePath(QStringLiteral("Morrowlark"));
    prepareLibrary(options.libraryDirectory);

    auto store = std::make_shared<ArchiveStore>(options.libraryDirectory);
    auto settings = std::make_shared<AppSettings>();
    // Contact names are switched off before the view model is built from these settings.
    settings->setUseContactsNames(false);
    AppViewModel model(store, std::make_shared<TimerDelayScheduler>(), settings);
    QList<ThreadSummary> threads;
    {
        // The thread summaries are loaded once. The same list feeds the sort timings, the bare
        // list's titles and every sidebar reset.
        QFuture<QList<ThreadSummary>> listed = store->loadThreadSummaries({});
        waitUntil([&] { return listed.isFinished(); });
        threads = listed.result();
    }
    std::printf("  (%lld conversations)\n", static_cast<long long>(threads.size()));

    QWidget window;
    // Both lists are fixed at 360 wide, so they lay out and paint the same width. The stretch
    // takes the rest of the 1180.
    window.resize(1180, 760);
    auto* layout = new QHBoxLayout(&window);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* sidebar = new LibrarySidebarView(model, &window);
    sidebar->setFixedWidth(360);
    layout->addWidget(sidebar);
    auto* bareList = new QListView(&window);
    bareList->setUniformItemSizes(true);
    auto* bareModel = new QStringListModel(bareList);
    bareList->setModel(bareModel);
    bareList->setFixedWidth(360);
    layout->addWidget(bareList);
    layout->addStretch(1);
    window.show();
    // The window is shown and events are processed before any timing, so the initial show and
    // paint are not counted in the first figure.
    QCoreApplication::processEvents();
    QListView* list = sidebar->threadList();

    {
        ContactDisplayResolver resolver;
        LibrarySidebarSort sort;
        // All three sorts use the same sort object. The first call runs on a fresh object and the
        // second repeats it on the same one; the print line calls these new keys and kept keys.
        const double cold = elapsedMs([&] { sort.sort(threads, LibraryThreadSortOption::mostRecent, resolver); });
        const double warm = elapsedMs([&] { sort.sort(threads, LibraryThreadSortOption::mostRecent, resolver); });
        const double az = elapsedMs([&] { sort.sort(threads, LibraryThreadSortOption::nameAZ, resolver); });
        std::printf("  (sort alone: %.1f ms with new keys, %.1f ms with kept keys, %.1f ms by name)\n", cold, warm, az);
    }
    // The titles keep the order in which the summaries were loaded, so the bare list starts
    // unsorted.
    QStringList titles;
    for (const ThreadSummary& thread : threads)
        titles.append(thread.title);
    // Both setups empty their model, so each work step is a full reset from empty to 10,000 rows.
    compare("reset + first paint of 10,000 conversations", options,
            {[&] { model.setThreads({}); },
             [&] {
                 model.setThreads(threads);
                 layOutAndPaint(list);
             }},
            {[&] { bareModel->setStringList({}); },
             [&] {
                 bareModel->setStringList(titles);
                 layOutAndPaint(bareList);
             }});

    // A resolver that announces a change makes every title and collation key again (its own label cache stays).
    compare("titles and keys made again + first paint", options,
            {[] {},
             [&] {
                 // There is no setup: the sidebar keeps the threads from the previous comparison,
                 // and only the resolver's change signal drives the work.
                 emit sidebar->contactsResolver().changed();
                 layOutAndPaint(list);
             }},
            {[&] { bareModel->setStringList({}); },
             [&] {
                 bareModel->setStringList(titles);
                 layOutAndPaint(bareList);
             }});

    // The sidebar follows the setting's announcement; writing the settings file is the settings' cost, not its.
    compare("re-sort to Name A-Z + paint", options,
            {[&] {
                 // The setup switches back to mostRecent and paints, so each timed switch to
                 // nameAZ is a real change. The baseline's setup likewise puts back the unsorted
                 // titles before each timed sort.
                 emit settings->librarySortOptionChanged(LibraryThreadSortOption::mostRecent);
                 layOutAndPaint(list);
             },
             [&] {
                 emit settings->librarySortOptionChanged(LibraryThreadSortOption::nameAZ);
                 layOutAndPaint(list);
             }},
            {[&] {
                 bareModel->setStringList(titles);
                 layOutAndPaint(bareList);
             },
             [&] {
                 bareModel->sort(0, Qt::AscendingOrder);
                 layOutAndPaint(bareList);
             }});
    {
        // The last compare left the sidebar on nameAZ, so this write also triggers a re-sort back
        // to mostRecent, and the timing includes both.
        const double write = elapsedMs([&] { settings->setLibrarySortOption(LibraryThreadSortOption::mostRecent); });
        std::printf("  (writing the option to the settings file, with its re-sort: %.1f ms)\n", write);
    }

    // Both lists are scrolled with the same number of steps. The bare list now holds the titles as
    // sorted by the baseline's last run.
    const std::vector<double> sidebarPages = scrollPages(list, options.scrollPages);
    const std::vector<double> barePages = scrollPages(bareList, options.scrollPages);
    figure("one page scroll + repaint, median of 200", median(sidebarPages), median(barePages));
    // Both vectors hold options.scrollPages (200) samples, so max_element never returns the end
    // iterator here.
    figure("one page scroll + repaint, worst of 200", *std::max_element(sidebarPages.begin(), sidebarPages.end()),
           *std::max_element(barePages.begin(), barePages.end()));

    // Hits of a common word, cut to 250, in the sidebar's results list and as plain snippets in the bare one.
    model.setLibrarySearchQuery(QStringLiteral("the"));
    {
        QFuture<void> searched = model.refreshLibrarySearch();
        // The search results are read only after the returned future has finished.
        waitUntil([&] { return searched.isFinished(); });
    }
    // mid keeps at most 250 hits. The figure's name uses the real count, so a query with fewer
    // hits shows its own number.
    const QList<LibrarySearchResult> hits = model.librarySearchResults().mid(0, 250);
    QStringList snippets;
    for (const LibrarySearchResult& hit : hits)
        snippets.append(hit.snippet);
    QListView* resultsList = sidebar->searchResultsList();
    auto* resultsModel = qobject_cast<LibrarySearchResultsModel*>(resultsList->model());
    const QString hitsName = QStringLiteral("%1 hits reset + paint").arg(hits.size());
    compare(hitsName.toUtf8().constData(), options,
            {[&] { resultsModel->setResults({}, QString()); },
             [&] {
                 resultsModel->setResults(hits, model.librarySearchQuery());
                 layOutAndPaint(resultsList);
             }},
            {[&] { bareModel->setStringList({}); },
             [&] {
                 bareModel->setStringList(snippets);
                 layOutAndPaint(bareList);
             }});
    // The search is cleared and its events delivered before the avatar timings, so those timings
    // use the sidebar's thread list.
    model.clearLibrarySearch();
    QCoreApplication::processEvents();

    // Both lists are put back at the top of the titles and painted once, so the loop below times
    // only repaints.
    bareModel->setStringList(titles);
    list->scrollToTop();
    layOutAndPaint(list);
    layOutAndPaint(bareList);
    auto* avatars = sidebar->findChild<AvatarPainter*>();
    std::vector<double> cold;
    std::vector<double> warm;
    std::vector<double> bare;
    for (int run = 0; run < options.runs; ++run) {
        // Each run empties both avatar caches first, so the first repaint is cold. The second
        // repaint follows at once, warm. Both figures share the bare list's one repaint per run as
        // their baseline.
        Monogram::clearCache();
        avatars->clearPhotos();
        cold.push_back(elapsedMs([&] { list->viewport()->repaint(); }));
        warm.push_back(elapsedMs([&] { list->viewport()->repaint(); }));
        bare.push_back(elapsedMs([&] { bareList->viewport()->repaint(); }));
    }
    figure("first page, cold avatar caches", median(cold), median(bare));
    figure("first page, warm avatar caches", median(warm), median(bare));
    return 0;
}
