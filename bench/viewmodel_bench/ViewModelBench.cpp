// Measures the view model on the shared generated library plus five conversations with one person (one merged
// entry of 50,000 messages), each figure beside the same store calls alone, or the plain scan, in the same run.
// Runs with private settings, data and contacts folders.

#include "App/AppSettings.h"
#include "App/AppViewModel.h"
#include "App/InMemoryThreadSearch.h"
#include "App/ThreadMergeGrouping.h"
#include "App/TimerDelayScheduler.h"
#include "Database/ArchiveStore.h"
#include "Database/ArchiveStoreCore.h"
#include "Models/ThreadDateJumpIndex.h"
#include "Platform/ContactsAuthorization.h"
#include "Platform/VCardContactStore.h"
#include "Utilities/Calendar.h"
#include "support/BenchReport.h"
#include "support/LibraryGenerator.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QTemporaryDir>
#include <cstdio>
#include <functional>

using BenchReport::elapsedMs;
using BenchReport::figure;
using BenchReport::median;

namespace {

// Defaults: seven timed runs and every conversation the generator offers; parse keeps runs at
// least 1 and conversations within 2 and conversationCount.
struct Options {
    QString libraryDirectory;
    int runs = 7;
    int conversations = LibraryGenerator::conversationCount;
};

// The same person written five ways, the first and last identical; each label becomes one
// conversation, and main prints how many of them the grouping merged into one entry.
const QList<QString> personLabels = {QStringLiteral("+1 (415) 555-0142"), QStringLiteral("4155550142"),
                                     QStringLiteral("+14155550142"), QStringLiteral("friend@example.org"),
                                     QStringLiteral("+1 (415) 555-0142")};
// Five conversations of this size make the 50,000 messages of the merged entry.
constexpr qint64 personConversationSize = 10000;

QString personConversationID(int index)
{
    // Numbering starts at 1, so index 0 gives "friend-1".
    return QStringLiteral("friend-%1").arg(index + 1);
}

Options parse(int argc, char** argv)
{
    Options options;
    for (int index = 1; index < argc; ++index) {
        const QString argument = QString::fromLocal8Bit(argv[index]);
        if (argument == u"--library" && index + 1 < argc)
            options.libraryDirectory = QString::fromLocal8Bit(argv[++index]);
        else if (argument == u"--runs" && index + 1 < argc)
            options.runs = std::max(1, QString::fromLocal8Bit(argv[++index]).toInt());
        else if (argument == u"--conversations" && index + 1 < argc)
            options.conversations =
                std::clamp(QString::fromLocal8Bit(argv[++index]).toInt(), 2, LibraryGenerator::conversationCount);
        else {
            std::fprintf(stderr, "usage: viewmodel_bench [--library DIR] [--runs N] [--conversations N]\n");
            std::exit(2);
        }
    }
    return options;
}

// Generates what is missing: the shared library (when the folder holds none) and the five conversations.
void prepareLibrary(const QString& folder, int conversations)
{
    // Existence is checked before the store core is built on the folder, so the shared library is
    // generated only into a folder that had no database file.
    const bool exists = QFileInfo::exists(QDir(folder).filePath(QStringLiteral("morrowlark.sqlite")));
    ArchiveStoreCore core(folder);
    LibraryGenerator generator;
    if (!exists) {
        for (int index = 0; index < conversations; ++index) {
            core.importArchive(generator.payload(index));
            // Progress goes out every 250 conversations, and the carriage return rewrites the same
            // line.
            if (index % 250 == 0)
                std::fprintf(stderr, "\rgenerated %d conversations", index);
        }
        std::fprintf(stderr, "\n");
    }
    // Each person conversation is checked on its own and imported only when missing, so a reused
    // library gains them too; the seed index + 1 differs between them.
    for (int index = 0; index < personLabels.size(); ++index) {
        if (!core.loadThreadSummary(personConversationID(index)))
            core.importArchive(generator.oneOnOne(personConversationID(index), personLabels[index],
                                                  personConversationSize, static_cast<quint64>(index) + 1));
    }
}

// A hundred cards, one of them holding both of the person's handles; access granted in the settings.
void prepareContacts()
{
    // Runs after main has pointed HOME and the XDG folders at the temporary directory.
    const QString folder = VCardContactStore::defaultFolder();
    QDir().mkpath(folder);
    QFile file(QDir(folder).filePath(QStringLiteral("bench.vcf")));
    // When the card file cannot be written the consent settings are not stored either, and the run
    // goes on without contacts.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return;
    QByteArray cards;
    // Ninety-nine generated cards with numbers 1000 to 1098 and distinct addresses, plus the
    // friend's card below, make the hundred.
    for (int index = 0; index < 99; ++index)
        cards += QStringLiteral("BEGIN:VCARD\r\nVERSION:3.0\r\nUID:card-%1\r\nFN:Person %1\r\nTEL:+1 212 555 %2\r\n"
                                "EMAIL:person%1@example.com\r\nEND:VCARD\r\n")
                     .arg(index)
                     .arg(1000 + index)
                     .toUtf8();
    // This card carries the first label's phone number and the fourth label's address, the two
    // handles the merge can join by contact.
    cards += "BEGIN:VCARD\r\nVERSION:3.0\r\nUID:friend\r\nFN:Friend Example\r\nTEL:+1 (415) 555-0142\r\n"
             "EMAIL:friend@example.org\r\nEND:VCARD\r\n";
    file.write(cards);
    // A default QSettings uses the organisation and application names main set before any settings
    // were read.
    QSettings().setValue(ContactsAuthorization::consentSettingsKey(), true);
    QSettings().setValue(AppSettings::useContactsNamesKey, true);
}

void waitUntil(const std::function<bool()>& condition)
{
    // No timeout: a condition that never holds keeps the bench spinning here.
    while (!condition())
        QCoreApplication::processEvents(QEventLoop::AllEvents);
}

template <typename T> void wait(const QFuture<T>& future)
{
    // Polls isFinished while handling events, so work that reports back through the main thread's
    // event loop can complete.
    waitUntil([&future] { return future.isFinished(); });
}

// The setup runs untimed before every measured run.
void compare(
    const char* name, const Options& options, const std::function<void()>& measured,
    const std::function<void()>& baseline, const std::function<void()>& setup = [] {})
{
    // One untimed pass of setup, measured and baseline warms both sides before any sample is
    // taken.
    setup();
    measured();
    baseline();
    std::vector<double> measuredTimes;
    std::vector<double> baselineTimes;
    // The order alternates, so neither side always runs right after the other's allocations.
    for (int run = 0; run < options.runs; ++run) {
        // Odd runs time the baseline before setup and measured, even runs after them; with 7 runs
        // it comes after four times and before three, one sample per side each run.
        if (run % 2 == 1)
            baselineTimes.push_back(elapsedMs(baseline));
        // Untimed; for the selection comparisons this is the deselect, so each timed select starts
        // with nothing selected.
        setup();
        measuredTimes.push_back(elapsedMs(measured));
        if (run % 2 == 0)
            baselineTimes.push_back(elapsedMs(baseline));
    }
    figure(name, median(measuredTimes), median(baselineTimes));
}

} // namespace

int main(int argc, char** argv)
{
    QTemporaryDir home;
    // An invalid temporary home ends the run with status 1 before any settings or data are
    // touched.
    if (!home.isValid())
        return 1;
    // The environment is set before QCoreApplication exists and before any settings or standard
    // paths are read, so all of them resolve under the temporary home.
    qputenv("HOME", home.path().toUtf8());
    qputenv("XDG_CONFIG_HOME", home.filePath(QStringLiteral("config")).toUtf8());
    qputenv("XDG_DATA_HOME", home.filePath(QStringLiteral("data")).toUtf8());
    qputenv("XDG_CACHE_HOME", home.filePath(QStringLiteral("cache")).toUtf8());
    QCoreApplication::setOrganizationName(QStringLiteral("Morrowlark"));
    QCoreApplication::setApplicationName(QStringLiteral("MorrowlarkBench"));
    QCoreApplication app(argc, argv);
    Options options = parse(argc, argv);
    if (options.libraryDirectory.isEmpty())
        options.libraryDirectory = home.filePath(QStringLiteral("Morrowlark"));

    prepareLibrary(options.libraryDirectory, options.conversations);
    prepareContacts();

    auto store = std::make_shared<ArchiveStore>(options.libraryDirectory);
    auto settings = std::make_shared<AppSettings>();
    AppViewModel model(store, std::make_shared<TimerDelayScheduler>(), settings);
    model.setRequiresExplicitThreadSelectionAfterLaunch(false);

    compare(
        "refresh (contacts refresh and merge included)", options, [&] { wait(model.refreshLibrary(false)); },
        [&] {
            // Both store calls start before either is waited on, so they may overlap as one
            // refresh's loads would.
            QFuture<QList<ThreadSummary>> summaries = store->loadThreadSummaries({});
            QFuture<QList<ParticipantRecord>> participants = store->loadParticipantOptions();
            wait(summaries);
            wait(participants);
        });
    // The raw ID of the person's first conversation maps to the merged entry's visible ID, and its
    // component list gives the raw IDs merged into it.
    const QString mergedID = model.visibleThreadIDByRawThreadID().value(personConversationID(0));
    const QList<QString> components = model.mergedThreadComponentsByVisibleID().value(mergedID);
    std::printf("  (%lld visible entries; the person's entry merges %lld conversations)\n",
                static_cast<long long>(model.threads().size()), static_cast<long long>(components.size()));

    // Letting go of the previous detail (freeing its messages) is not part of the selection being measured.
    const auto deselect = [&model] {
        model.setSelectedThreadID(std::nullopt);
        // Waiting here, in the untimed setup, keeps freeing the previous detail out of the
        // measured selection.
        waitUntil([&model] { return !model.selectedThread(); });
    };
    const auto select = [&model](const QString& id) {
        model.setSelectedThreadID(id);
        // Done only when the published detail carries the requested ID, not as soon as the ID is
        // set.
        waitUntil([&model, &id] { return model.selectedThread() && model.selectedThread()->id == id; });
    };
    const QString largest = LibraryGenerator::conversationID(0);
    compare(
        "select the 100,000-message conversation", options, [&] { select(largest); },
        [&] { wait(store->loadThreadDetail(largest)); }, deselect);
    // The baseline loads the merged detail straight from the store with the entry's ID, title and
    // component IDs.
    const QString mergedTitle = model.visibleThreadTitleByID().value(mergedID);
    compare(
        "select the merged entry", options, [&] { select(mergedID); },
        [&] { wait(store->loadMergedThreadDetail(mergedID, mergedTitle, components)); }, deselect);

    // A two-letter query matching widely, then the generator's rare word.
    for (const QString& query : {QStringLiteral("th"), LibraryGenerator::rareWord}) {
        // The name is kept as UTF-8 in a QByteArray so constData stays valid for the whole compare
        // call.
        const QByteArray name = (QStringLiteral("library search \"") + query + u'"').toUtf8();
        compare(
            name.constData(), options,
            [&] {
                model.setLibrarySearchQuery(query);
                wait(model.refreshLibrarySearch());
            },
            [&] { wait(store->searchLibrary(query)); });
    }

    // The summaries are loaded once and untimed, so both sides work on the same list.
    QList<ThreadSummary> summaries;
    {
        QFuture<QList<ThreadSummary>> listed = store->loadThreadSummaries({});
        wait(listed);
        summaries = listed.result();
    }
    ContactDisplayResolver& resolver = model.libraryContactsResolver();
    std::vector<double> mergeTimes;
    std::vector<double> copyTimes;
    // runs + 1 passes with the first dropped, so runs samples remain.
    for (int run = 0; run <= options.runs; ++run) {
        // Refreshing the resolver before each pass is untimed, so only the grouping itself is
        // measured.
        wait(resolver.refresh(true, false));
        const double merge = elapsedMs([&] { (void)ThreadMergeGrouping::merge(summaries, resolver); });
        const double copy = elapsedMs([&] {
            // The baseline does one hash insert of ID and title per summary, the least work a pass
            // over the summaries can do.
            QHash<QString, QString> ids;
            for (const ThreadSummary& summary : summaries)
                ids.insert(summary.id, summary.title);
        });
        if (run > 0) {
            mergeTimes.push_back(merge);
            copyTimes.push_back(copy);
        }
    }
    figure("merge alone after a resolver refresh (baseline: one map insert per summary)", median(mergeTimes),
           median(copyTimes));

    deselect();
    select(mergedID);
    // A copy of the merged entry's messages, so later selections leave the baseline's input
    // unchanged.
    const QList<MessageRecord> messages = model.selectedThread()->messages;
    // Building the search alone, timed once and printed rather than compared.
    const double folding = elapsedMs([&] { InMemoryThreadSearch search(messages); });
    std::printf("  (folding the merged entry's %lld messages once: %.1f ms)\n", static_cast<long long>(messages.size()),
                folding);
    // One query matching nothing and one common word.
    for (const QString& query : {QStringLiteral("qqzzxxmissing"), QStringLiteral("pizza")}) {
        const QByteArray name = (QStringLiteral("in-memory search of the merged entry for \"") + query + u'"').toUtf8();
        compare(
            name.constData(), options,
            [&] {
                model.setThreadSearchQuery(query);
                wait(model.refreshThreadSearch());
            },
            [&] {
                // The baseline counts messages whose body or sender name holds the query,
                // case-insensitively, over the same copy; the count is discarded.
                int hits = 0;
                for (const MessageRecord& message : messages) {
                    if (message.bodyText.contains(query, Qt::CaseInsensitive) ||
                        message.senderDisplayName.contains(query, Qt::CaseInsensitive))
                        ++hits;
                }
                (void)hits;
            });
    }
    // Clears the thread search so it does not carry into the date-jump measurement.
    model.setThreadSearchQuery(QString());

    deselect();
    select(largest);
    const QList<MessageRecord>& largestMessages = model.selectedThread()->messages;
    const Calendar calendar = Calendar::current();
    QDateTime emptyDay;
    // Finds the first pair of consecutive messages more than one calendar day apart and takes noon
    // of the day after the earlier one: messages on the 3rd and 6th give noon on the 4th.
    for (qsizetype index = 1; index < largestMessages.size() && !emptyDay.isValid(); ++index) {
        const QDateTime previous = calendar.startOfDay(largestMessages[index - 1].timestamp);
        const QDateTime next = calendar.startOfDay(largestMessages[index].timestamp);
        if (previous.daysTo(next) > 1)
            emptyDay = previous.addDays(1).addSecs(12 * 3600);
    }
    // The day index is timed once for comparison only; the jump under test does not build it.
    const double index = elapsedMs([&] { ThreadDateJumpIndex built(largestMessages, calendar); });
    std::printf("  (the day index of the same messages, which the jump does without: %.1f ms)\n", index);
    compare(
        "date jump to an empty day of the 100,000-message conversation (baseline: a plain scan)", options,
        [&] { model.jumpToDate(emptyDay); },
        [&] {
            const QDateTime start = calendar.startOfDay(emptyDay);
            QString found;
            for (const MessageRecord& message : largestMessages) {
                // The baseline stops at the first message at or after the start of the empty day.
                if (message.timestamp >= start) {
                    found = message.id;
                    break;
                }
            }
            (void)found;
        });
    return 0;
}
