// The import sheet over a large Messages folder, offscreen with the real importer, store, view model and panel:
// the listing up to the painted list, a keystroke of the search up to the repainted rows, and importing every
// chat through the sheet's run, each beside the bare work it stands on.
#include "support/BenchReport.h"
#include "support/SyntheticMessagesFolder.h"

#include "App/AppSettings.h"
#include "App/AppViewModel.h"
#include "App/MessagesImportSheetServices.h"
#include "App/TimerDelayScheduler.h"
#include "Database/ArchiveStore.h"
#include "Import/MessagesStoreImporter.h"
#include "Utilities/MorrowlarkError.h"
#include "Views/ImportArchiveSheet.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QDeadlineTimer>
#include <QDir>
#include <QLineEdit>
#include <QListView>
#include <QSettings>
#include <QTemporaryDir>
#include <cstdio>

namespace {

// Pumps every kind of event, up to 1 ms at a time, until the condition holds, so queued signals
// and asynchronous results from the sheet get delivered between checks; the condition is the only
// way out of the loop.
void waitUntil(const std::function<bool()>& condition)
{
    const QDeadlineTimer deadline(QDeadlineTimer::Forever);
    while (!condition())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
}

// One panel over a fresh library, its home pointing at the Messages folder.
class SheetRig {
public:
    // Builds settings, a store on the given library folder and a view model, then the sheet whose
    // services factory opens the Messages data under home; the constructor blocks until the
    // sheet's own first lookup has finished, so no timed block starts while it is still running.
    SheetRig(const QString& home, const QString& library)
        : m_settings(std::make_shared<AppSettings>()), m_store(std::make_shared<ArchiveStore>(library)),
          m_model(std::make_unique<AppViewModel>(m_store, std::make_shared<TimerDelayScheduler>(), m_settings))
    {
        m_settings->setUseContactsNames(false);
        m_model->setSessionUnlocked(true);
        ImportArchiveSheetHost host;
        // The authorization resolves at once as granted, so an import run never waits on a prompt.
        host.callbacks.authorizeImport = [] { return QtFuture::makeReadyFuture(true); };
        // The import measurement uses this flag as its end point: the run counts as done only when
        // the sheet hands back through onClose.
        host.callbacks.onClose = [this] { m_closed = true; };
        m_sheet = std::make_unique<ImportArchiveSheet>(
            *m_model, host, nullptr, nullptr, [home] { return std::make_shared<MessagesImportSheetServices>(home); });
        // A fixed size keeps the painted area, and so the paint cost, the same in every rig and
        // every run.
        m_sheet->resize(860, 640);
        m_sheet->show();
        waitUntil([this] { return model().hasStartedAutomaticLookup() && !model().isLoadingMessagesChats(); });
    }

    ImportSheetModel& model() const { return *m_sheet->sheetModel(); }
    // The widget must exist under this object name, because the found pointer is dereferenced
    // without a check; the same holds for the search field below.
    QListView& list() const { return *m_sheet->findChild<QListView*>(QStringLiteral("conversationList")); }
    QLineEdit& search() const { return *m_sheet->findChild<QLineEdit*>(QStringLiteral("searchField")); }
    // repaint() paints synchronously instead of scheduling an update, so painting falls inside the
    // caller's timed block; the list viewport is repainted separately so the rows themselves are
    // drawn.
    void paint() const
    {
        m_sheet->repaint();
        list().viewport()->repaint();
    }
    bool closed() const { return m_closed; }

private:
    std::shared_ptr<AppSettings> m_settings;
    std::shared_ptr<ArchiveStore> m_store;
    std::unique_ptr<AppViewModel> m_model;
    std::unique_ptr<ImportArchiveSheet> m_sheet;
    bool m_closed = false;
};

} // namespace

int main(int argc, char** argv)
{
    // The offscreen platform and the HOME and XDG variables are set before QApplication is
    // constructed, so widgets need no display and settings, data and cache go to the temporary
    // folder.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir home;
    qputenv("HOME", QFile::encodeName(home.path()));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(home.filePath(QStringLiteral("config"))));
    qputenv("XDG_DATA_HOME", QFile::encodeName(home.filePath(QStringLiteral("data"))));
    qputenv("XDG_CACHE_HOME", QFile::encodeName(home.filePath(QStringLiteral("cache"))));
    QApplication application(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("import_sheet_bench"));
    QCommandLineParser parser;
    parser.addHelpOption();
    const QCommandLineOption messagesFolder(QStringLiteral("messages-folder"), QStringLiteral("The Messages folder."),
                                            QStringLiteral("DIR"));
    const QCommandLineOption generate(QStringLiteral("generate"),
                                      QStringLiteral("First write a Messages folder of N messages."),
                                      QStringLiteral("N"));
    const QCommandLineOption chats(QStringLiteral("chats"), QStringLiteral("Chats of the generated folder."),
                                   QStringLiteral("C"), QStringLiteral("1000"));
    const QCommandLineOption runs(QStringLiteral("runs"), QStringLiteral("Runs of each measurement."),
                                  QStringLiteral("R"), QStringLiteral("3"));
    parser.addOptions({messagesFolder, generate, chats, runs});
    parser.process(application);
    // The folder is required even with --generate, because that is where the generated data is
    // written.
    if (!parser.isSet(messagesFolder)) {
        std::fprintf(stderr, "usage: import_sheet_bench [--generate N --chats C] --messages-folder DIR [--runs R]\n");
        return 2;
    }
    const QString folder = QDir(parser.value(messagesFolder)).absolutePath();
    // A missing, non-numeric or non-positive --runs gives toInt() 0 or less, which becomes 1.
    const int runCount = std::max(1, parser.value(runs).toInt());

    try {
        // The chat count is at least 1, so --chats 0 still generates one chat.
        if (parser.isSet(generate))
            writeSyntheticMessagesFolder(folder, parser.value(generate).toLongLong(),
                                         std::max<qint64>(1, parser.value(chats).toLongLong()));
        // The sheet finds Messages in the home folder, as it would on the user's machine.
        QDir().mkpath(home.filePath(QStringLiteral("Library")));
        // The link targets the absolute path computed above, so it resolves no matter what the
        // working directory is.
        QFile::link(folder, home.filePath(QStringLiteral("Library/Messages")));
        const MessagesStoreImporter importer;

        // Listing: the lookup up to the painted list, beside the bare listing.
        std::vector<double> listing;
        // The bare listing also fills ids and lowercased titles, which are used later: titles
        // drive the search baseline and the name query, and ids drive the direct import. Each run
        // refills them, so the last run's lists are the ones kept.
        std::vector<double> bareListing;
        QList<qint64> ids;
        QList<QString> titles;
        for (int run = 0; run < runCount; ++run) {
            bareListing.push_back(BenchReport::elapsedMs([&] {
                ids.clear();
                titles.clear();
                for (const MessagesChatCandidate& candidate : importer.loadChatCandidates(folder, false)) {
                    ids.append(candidate.id);
                    titles.append(candidate.title.toLower());
                }
            }));
            // Each run gets a fresh library and rig. The rig's own first lookup happens before the
            // timer starts; the timed block then connects again and waits for the listing to
            // finish and paint.
            QTemporaryDir library;
            SheetRig rig(home.path(), library.path());
            listing.push_back(BenchReport::elapsedMs([&] {
                rig.model().connectMessagesStore();
                waitUntil([&] { return !rig.model().isLoadingMessagesChats(); });
                rig.paint();
            }));
        }
        BenchReport::figure("listing", BenchReport::median(listing), BenchReport::median(bareListing));

        // Search: one keystroke's text to the rows, the summary and the repaint, beside the bare substring pass.
        {
            QTemporaryDir library;
            SheetRig rig(home.path(), library.path());
            // The name query is the first four characters of the first lowercased title, for
            // example "alex" from "Alexandra"; with no chats it falls back to "a".
            const QString name = titles.isEmpty() ? QStringLiteral("a") : titles.first().left(4);
            const QList<std::pair<const char*, QString>> queries = {{"filter name", name},
                                                                    {"filter digits", QStringLiteral("555")},
                                                                    {"filter year", QStringLiteral("2023")},
                                                                    {"filter service", QStringLiteral("sms")},
                                                                    {"filter miss", QStringLiteral("zqxjv")},
                                                                    {"filter erase", QString()}};
            double worst = 0;
            double worstBaseline = 0;
            for (const auto& [label, query] : queries) {
                std::vector<double> typed;
                std::vector<double> bare;
                // Each query runs at least five times, even when --runs is smaller.
                for (int run = 0; run < std::max(5, runCount); ++run) {
                    // Each timed keystroke starts from the text "~", so every timed setText
                    // changes the field, including the erase case, which sets an empty string.
                    rig.search().setText(QStringLiteral("~"));
                    typed.push_back(BenchReport::elapsedMs([&] {
                        rig.search().setText(query);
                        rig.paint();
                    }));
                    bare.push_back(BenchReport::elapsedMs([&] {
                        // The baseline counts case-sensitive substring hits over the lowercased
                        // titles; an empty query matches every title. The kept < 0 branch can
                        // never run, but it keeps the count in use.
                        qsizetype kept = 0;
                        for (const QString& title : std::as_const(titles))
                            kept += title.contains(query) ? 1 : 0;
                        if (kept < 0)
                            std::puts("");
                    }));
                }
                const double typedMedian = BenchReport::median(typed);
                BenchReport::figure(label, typedMedian, BenchReport::median(bare));
                // The worst baseline comes from the same query as the worst typed median, not from
                // the largest bare time.
                if (typedMedian > worst) {
                    worst = typedMedian;
                    worstBaseline = BenchReport::median(bare);
                }
            }
            BenchReport::figure("filter max", worst, worstBaseline);
        }

        // Import: every chat through the sheet's run up to the hand-back, beside the bulk path called directly,
        // each into a fresh library, in alternating order.
        std::vector<double> throughSheet;
        std::vector<double> direct;
        for (int run = 0; run < runCount; ++run) {
            // Building the rig and selecting every chat happen before the timer. The timed part
            // covers the whole run, from the import call until the sheet closes.
            const auto sheetRun = [&] {
                QTemporaryDir library;
                SheetRig rig(home.path(), library.path());
                rig.model().selectAllChats();
                throughSheet.push_back(BenchReport::elapsedMs([&] {
                    rig.model().importSelectedMessagesChats();
                    waitUntil([&] { return rig.closed(); });
                }));
            };
            // The direct path imports the ids from the last bare listing into its own fresh store,
            // with no sheet or view model in between.
            const auto directRun = [&] {
                QTemporaryDir library;
                ArchiveStore store(library.path());
                direct.push_back(
                    BenchReport::elapsedMs([&] { importer.importChats(ids, folder, false, nullptr, store); }));
            };
            // Even runs measure the sheet first and odd runs measure the direct path first, so
            // whichever goes second does not always benefit from a warm cache.
            if (run % 2 == 0) {
                sheetRun();
                directRun();
            } else {
                directRun();
                sheetRun();
            }
        }
        BenchReport::figure("import all", BenchReport::median(throughSheet), BenchReport::median(direct));
        // Exit codes are 0 on success, 2 for a usage error and 1 after any caught exception.
        return 0;
    } catch (const MorrowlarkError& error) {
        std::fprintf(stderr, "%s\n", qPrintable(error.errorDescription()));
    } catch (const std::exception& error) {
        std::fprintf(stderr, "%s\n", error.what());
    }
    return 1;
}
