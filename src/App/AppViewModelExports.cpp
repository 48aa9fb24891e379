/*
 * Saves the selected conversation as a CSV, plain-text, HTML or PDF file or as a JSON folder, and
 * exports every listed conversation as JSON into one dated folder. Each single-file export asks
 * the file panel for a path and refreshes contacts to resolve display names. It then builds a
 * DeviceWriter on the main thread and runs it on the thread pool through writeAtomically. Every
 * export holds a BusyToken and a started promise until it ends. Each captures m_sessionEpoch at
 * the start, so a lock in between suppresses its alerts and banners. The library export walks a
 * snapshot of the list one entry at a time through exportNextLibraryEntry and stops at the first
 * failure.
 */
#include "App/AppViewModel.h"

#include "Export/ExportFileError.h"
#include "Export/ExportFileManager.h"
#include "Export/ThreadCSVExporter.h"
#include "Export/ThreadExportDateStamp.h"
#include "Export/ThreadHTMLExporter.h"
#include "Export/ThreadJSONExportAppVersion.h"
#include "Export/ThreadTextExporter.h"
#include "PDF/ThreadPDFExporter.h"
#include "Utilities/AppFormatters.h"
#include "Utilities/Calendar.h"
#include "Utilities/FileNameLength.h"
#include "Utilities/StringHelpers.h"

#include <QDir>
#include <QFileInfo>
#include <QFutureWatcher>
#include <QLocale>
#include <QSaveFile>
#include <QStandardPaths>
#include <QThreadPool>
#include <type_traits>

namespace {

// Replaces the file only once every byte is written, so a failure leaves the earlier file as it was.
void writeAtomically(const QString& path, const std::function<void(QIODevice&)>& write,
                     const AppViewModel::SaveDeviceWrapper& wrapper)
{
    // QSaveFile writes into a temporary file and replaces path only on commit, so if opening fails
    // an ExportFileError is thrown before any byte reaches the target.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        throw ExportFileError::couldNotCreateFile(path, file.errorString());
    try {
        // The wrapper's device is what the writer sees; its unique_ptr is destroyed at the end of
        // this block, before commit runs on the underlying save file.
        if (wrapper) {
            const std::unique_ptr<QIODevice> device = wrapper(file);
            write(*device);
        } else {
            write(file);
        }
    } catch (...) {
        // Any exception from the writer or the wrapper discards the temporary file and is rethrown
        // unchanged, so the pool task's future carries the error and the target keeps its earlier
        // contents.
        file.cancelWriting();
        throw;
    }
    // A failed commit is reported with the file name only, not the full path.
    if (!file.commit())
        throw ExportFileError::couldNotWrite(QFileInfo(path).fileName(), file.errorString());
}

// exportVisibleLibraryJSON appends the UTC day as yyyy-MM-dd to this prefix to name the library
// folder inside the chosen destination.
const QString libraryFolderPrefix = QStringLiteral("Morrowlark-JSON-Export-");

} // namespace

// State of one library export, shared through a shared_ptr by every continuation of the run so
// that it lives until the last step has run; next indexes the entry to load next, exported counts
// only the entries actually written.
struct AppViewModel::LibraryExportRun {
    // Held for the whole run and released only in finishLibraryExport.
    BusyToken busy;
    // Session epoch at the start; a differing m_sessionEpoch later means a lock happened and
    // nothing may be shown.
    quint64 epoch = 0;
    std::shared_ptr<QPromise<void>> promise;
    QString folder;
    bool includeAttachments = true;
    QList<ThreadSummary> entries;
    // Maps a visible merged ID to the stored IDs it combines; entries absent here are loaded as
    // single conversations.
    QHash<QString, QList<QString>> mergedComponents;
    QHash<QString, QString> titles;
    qsizetype next = 0;
    // Can end below entries.size() because entries deleted during the run are skipped without
    // counting.
    qsizetype exported = 0;
};

AppViewModel::AppViewModel(std::shared_ptr<ArchiveStoreInterface> store, std::shared_ptr<DelayScheduler> scheduler,
                           std::shared_ptr<AppSettings> settings, ThreadJSONExporter jsonExporter, QObject* parent)
    : AppViewModel(std::move(store), std::move(scheduler), std::move(settings), parent)
{
    // Replaces the exporter set by the delegated constructor; it is held as a shared const pointer
    // so pool tasks can capture and keep it alive.
    m_jsonExporter = std::make_shared<const ThreadJSONExporter>(std::move(jsonExporter));
}

ThreadJSONExporter AppViewModel::defaultJSONExporter()
{
    return ThreadJSONExporter(ExportFileManager::system(), ThreadJSONExportAppVersion::current());
}

void AppViewModel::setFilePanels(std::shared_ptr<FilePanels> panels)
{
    m_filePanels = std::move(panels);
}

void AppViewModel::setExportClock(std::function<QDateTime()> now)
{
    m_exportClock = std::move(now);
}

void AppViewModel::setSaveDeviceWrapper(SaveDeviceWrapper wrapper)
{
    m_saveDeviceWrapper = std::move(wrapper);
}

void AppViewModel::setExportProgress(const std::optional<int>& progress)
{
    // The progress scale is per mille, 0 to 1000, as computed by runJSONExport and
    // exportNextLibraryEntry; nullopt means no export is running.
    assign(m_exportProgress, progress, &AppViewModel::exportProgressChanged);
}

QDateTime AppViewModel::exportNow() const
{
    // An injected clock lets callers fix the export time; without one the current UTC time is
    // used.
    return m_exportClock ? m_exportClock() : QDateTime::currentDateTimeUtc();
}

std::optional<QString> AppViewModel::defaultSaveDirectoryURL()
{
    // Returns the first of desktop, documents and home that has a writable path that exists as a
    // directory; nullopt leaves the choice of starting folder to the panel.
    for (const QStandardPaths::StandardLocation location :
         {QStandardPaths::DesktopLocation, QStandardPaths::DocumentsLocation, QStandardPaths::HomeLocation}) {
        const QString path = QStandardPaths::writableLocation(location);
        if (!path.isEmpty() && QFileInfo(path).isDir())
            return path;
    }
    return std::nullopt;
}

// MARK: names

PDFNameResolution AppViewModel::resolvePDFNames(const ThreadDetail& thread, ContactDisplayResolver& resolver)
{
    // Participant names are gathered once because they feed the sender map, the title and the
    // summary.
    QList<QString> participantNames;
    participantNames.reserve(thread.participants.size());
    for (const ParticipantRecord& participant : thread.participants)
        participantNames.append(participant.displayName);

    // Participants are resolved first, in list order; senders are then added only if not already
    // present, so a sender seen in many messages is resolved once.
    PDFNameResolution names;
    for (const QString& name : participantNames)
        names.senderNames.insert(name, resolver.resolvedName(name));
    for (const MessageRecord& message : thread.messages) {
        if (!names.senderNames.contains(message.senderDisplayName))
            names.senderNames.insert(message.senderDisplayName, resolver.resolvedName(message.senderDisplayName));
    }
    // Title and summary come from participant names only, never from message senders.
    names.threadTitle = resolver.title(thread.title, participantNames);
    names.participantSummary = resolver.participantSummary(participantNames);
    return names;
}

QFuture<PDFNameResolution> AppViewModel::pdfNameResolution(const ThreadDetail& thread)
{
    // If the view model is destroyed before the refresh finishes, the continuation returns an
    // empty resolution instead of touching the freed object.
    QPointer<AppViewModel> guard(this);
    // The continuation runs in qApp's context, on the main thread, after the contacts refresh has
    // finished.
    return m_pdfContactsResolver->refresh(m_settings->useContactsNames(), true).then(qApp, [guard, thread] {
        return guard ? resolvePDFNames(thread, guard->pdfContactsResolver()) : PDFNameResolution();
    });
}

QFuture<ThreadJSONNameResolution> AppViewModel::jsonNameResolution(const ThreadDetail& thread)
{
    QPointer<AppViewModel> guard(this);
    // Same guard and main-thread continuation as pdfNameResolution, producing the JSON-specific
    // names.
    return m_pdfContactsResolver->refresh(m_settings->useContactsNames(), true).then(qApp, [guard, thread] {
        return guard ? ThreadJSONNameResolution::resolve(thread, guard->pdfContactsResolver())
                     : ThreadJSONNameResolution();
    });
}

// MARK: saved files

QFuture<void> AppViewModel::saveSelectedThread(FilePanels::SaveFileType type, const QString& suggestedName,
                                               const QString& successText,
                                               std::function<QFuture<DeviceWriter>(const ThreadDetail&)> prepare)
{
    // Callers have already checked m_selectedThread; copying it before the panel opens keeps a
    // later selection change from altering what gets saved.
    const ThreadDetail thread = *m_selectedThread;
    const std::optional<QString> path = m_filePanels->saveFilePath(type, suggestedName, defaultSaveDirectoryURL());
    // Cancelling the panel or returning an empty path ends at once, without busy state, alerts or
    // banners.
    if (!path || path->isEmpty())
        return QtFuture::makeReadyFuture();
    const QString target = *path;
    BusyToken busy = beginBusy();
    // Captured so finish can tell whether a lock happened while the file was being prepared or
    // written.
    const quint64 epoch = m_sessionEpoch;
    auto promise = startedPromise();
    // After a lock the file is still written, but nothing on screen may name it.
    auto finish = [this, busy, epoch, promise, target, successText](const std::optional<QString>& error) mutable {
        // The success text is completed with the file name and a period, for example "Saved a CSV
        // transcript as " plus the chosen name.
        if (epoch == m_sessionEpoch) {
            if (error)
                showAlert(QStringLiteral("Export Failed"), *error);
            else
                announce(successText + QFileInfo(target).fileName() + QLatin1Char('.'), statusBannerDuration);
        }
        // Busy state and the returned future end on both paths, even after a lock.
        busy.release();
        promise->finish();
    };
    // Copied now, so replacing the wrapper while this save runs does not affect it.
    const SaveDeviceWrapper wrapper = m_saveDeviceWrapper;
    onStoreResult(prepare(thread), [this, finish, wrapper, target](StoreOutcome<DeviceWriter> prepared) mutable {
        // A missing value with no error message still counts as a failure: the empty string
        // becomes the alert text.
        if (!prepared.value)
            return finish(prepared.error.value_or(QString()));
        QFuture<void> written =
            runOnPoolWithPromise<void>([writer = std::move(*prepared.value), wrapper, target](QPromise<void>&) {
                writeAtomically(target, writer, wrapper);
            });
        // The pool task's exception, from writeAtomically or the writer, reaches finish as
        // outcome.error.
        onStoreFinished(written, [finish](const VoidOutcome& outcome) mutable { finish(outcome.error); });
    });
    return promise->future();
}

QFuture<void> AppViewModel::saveTranscript(
    FilePanels::SaveFileType type, const QString& extension, const QString& successText,
    std::function<DeviceWriter(const ThreadDetail&, const ThreadJSONNameResolution&, const QDateTime&, const Calendar&)>
        writer)
{
    // Nothing happens without a selection or a file panel to ask for a path.
    if (!m_selectedThread || !m_filePanels)
        return QtFuture::makeReadyFuture();
    // The dash, local date stamp and extension are kept whole; only the slugified title is
    // shortened, by the tail's UTF-8 byte size, so the whole name fits the length limit.
    const QString tail = QLatin1Char('-') + ThreadExportDateStamp::local(exportNow(), Calendar::current()) + extension;
    const QString name =
        FileNameLength::fittedPart(slugified(m_selectedThread->title), FileNameLength::utf8Size(tail)) + tail;
    QPointer<AppViewModel> guard(this);
    return saveSelectedThread(type, name, successText, [this, guard, writer](const ThreadDetail& thread) {
        // Names are resolved only after the path is chosen and the contacts refresh has finished.
        return jsonNameResolution(thread).then(qApp, [guard, writer, thread](const ThreadJSONNameResolution& names) {
            // The time written into the file is taken once the names are ready, so it can be later
            // than the stamp in the suggested file name.
            const QDateTime exportedAt = guard ? guard->exportNow() : QDateTime::currentDateTimeUtc();
            return writer(thread, names, exportedAt, Calendar::current());
        });
    });
}

QFuture<void> AppViewModel::exportSelectedThreadCSV()
{
    // CSV ignores the calendar; the other formats capture it by value into the writer.
    return saveTranscript(FilePanels::SaveFileType::csv, QStringLiteral(".csv"),
                          QStringLiteral("Saved a CSV transcript as "),
                          [](const ThreadDetail& thread, const ThreadJSONNameResolution& names,
                             const QDateTime& exportedAt, const Calendar&) -> DeviceWriter {
                              return [thread, names, exportedAt](QIODevice& device) {
                                  ThreadCSVExporter::write(thread, names, exportedAt, device);
                              };
                          });
}

QFuture<void> AppViewModel::exportSelectedThreadText()
{
    return saveTranscript(FilePanels::SaveFileType::plainText, QStringLiteral(".txt"),
                          QStringLiteral("Saved a plain-text transcript as "),
                          [](const ThreadDetail& thread, const ThreadJSONNameResolution& names,
                             const QDateTime& exportedAt, const Calendar& calendar) -> DeviceWriter {
                              return [thread, names, exportedAt, calendar](QIODevice& device) {
                                  ThreadTextExporter::write(thread, names, exportedAt, calendar, device);
                              };
                          });
}

QFuture<void> AppViewModel::exportSelectedThreadHTML()
{
    return saveTranscript(FilePanels::SaveFileType::html, QStringLiteral(".html"),
                          QStringLiteral("Saved an HTML transcript as "),
                          [](const ThreadDetail& thread, const ThreadJSONNameResolution& names,
                             const QDateTime& exportedAt, const Calendar& calendar) -> DeviceWriter {
                              return [thread, names, exportedAt, calendar](QIODevice& device) {
                                  ThreadHTMLExporter::write(thread, names, exportedAt, calendar, device);
                              };
                          });
}

QFuture<void> AppViewModel::exportSelectedThreadPDF(PDFExportMode mode)
{
    if (!m_selectedThread || !m_filePanels)
        return QtFuture::makeReadyFuture();
    // Unlike the other transcripts, the PDF title is not slugified: only '/' and ':' become '-',
    // and every other character stays.
    QString title = m_selectedThread->title;
    title.replace(QLatin1Char('/'), QLatin1Char('-')).replace(QLatin1Char(':'), QLatin1Char('-'));
    const QString tail =
        QLatin1Char('-') + AppFormatters::exportTimestamp().string(exportNow()) + QStringLiteral(".pdf");
    const QString name = FileNameLength::fittedPart(title, FileNameLength::utf8Size(tail)) + tail;
    return saveSelectedThread(FilePanels::SaveFileType::pdf, name, QStringLiteral("Saved a searchable PDF as "),
                              [this, mode](const ThreadDetail& thread) {
                                  return pdfNameResolution(thread).then(
                                      qApp, [thread, mode](const PDFNameResolution& names) -> DeviceWriter {
                                          // The calendar is read on the main thread when the names
                                          // are ready and copied into the writer, which runs on
                                          // the pool.
                                          const Calendar calendar = Calendar::current();
                                          return [thread, mode, names, calendar](QIODevice& device) {
                                              ThreadPDFExporter::write(thread, mode, names, calendar, device);
                                          };
                                      });
                              });
}

// MARK: JSON folders

QFuture<ThreadJSONExportResult> AppViewModel::runJSONExport(const ThreadDetail& thread, const QString& destination,
                                                            bool includeAttachments,
                                                            const ThreadJSONNameResolution& names)
{
    // Time and calendar are fixed on the calling thread before the task starts, so each file of a
    // library run gets the time its export began.
    const QDateTime exportedAt = exportNow();
    const Calendar calendar = Calendar::current();
    return runOnPoolWithPromise<ThreadJSONExportResult>([exporter = m_jsonExporter, thread, destination,
                                                         includeAttachments, names, exportedAt,
                                                         calendar](QPromise<ThreadJSONExportResult>& promise) {
        // Progress is reported per mille: done 3 of total 8 gives 375.
        promise.setProgressRange(0, 1000);
        return exporter->exportThread(thread, destination, includeAttachments, names, exportedAt, calendar,
                                      [&promise](qint64 done, qint64 total) {
                                          // A total of 0 leaves progress unchanged and avoids
                                          // division by zero.
                                          if (total > 0)
                                              promise.setProgressValue(static_cast<int>(done * 1000 / total));
                                      });
    });
}

QFuture<void> AppViewModel::exportSelectedThreadJSON()
{
    if (!m_selectedThread || !m_filePanels)
        return QtFuture::makeReadyFuture();
    // Copied before the folder panel opens, for the same reason as in saveSelectedThread.
    const ThreadDetail thread = *m_selectedThread;
    const std::optional<FilePanels::JSONExportFolderChoice> choice =
        m_filePanels->jsonExportFolderChoice(QStringLiteral("Export JSON"), defaultSaveDirectoryURL());
    // A cancelled or empty choice ends without busy state or status.
    if (!choice || choice->destination.isEmpty())
        return QtFuture::makeReadyFuture();
    BusyToken busy = beginBusy();
    const quint64 epoch = m_sessionEpoch;
    auto promise = startedPromise();
    showActivityStatus(QStringLiteral("Exporting JSON\u2026"), true, std::nullopt);
    // Progress starts at 0 so the bar appears before the names are resolved.
    setExportProgress(0);

    // folder is only the last path component of the exported folder, used in the banner.
    auto finish = [this, busy, epoch, promise](const std::optional<QString>& error, const QString& folder) mutable {
        // Progress is hidden even after a lock, because it does not name the export.
        setExportProgress(std::nullopt);
        if (epoch == m_sessionEpoch) {
            if (error) {
                // On failure the activity status is cleared before the alert.
                showActivityStatus(std::nullopt, false, std::nullopt);
                showAlert(QStringLiteral("JSON Export Failed"), *error);
            } else {
                announce(QStringLiteral("Saved JSON export in ") + folder + QLatin1Char('.'), statusBannerDuration);
            }
        }
        busy.release();
        promise->finish();
    };
    onStoreResult(jsonNameResolution(thread),
                  [this, thread, choice = *choice, finish](StoreOutcome<ThreadJSONNameResolution> names) mutable {
                      // Failure to resolve names ends the export before anything is written.
                      if (!names.value)
                          return finish(names.error.value_or(QString()), QString());
                      const QFuture<ThreadJSONExportResult> exported =
                          runJSONExport(thread, choice.destination, choice.includeAttachments, *names.value);
                      // The watcher relays the pool task's progress to the main thread; it is
                      // parented to this view model and deletes itself once the future finishes.
                      auto* watcher = new QFutureWatcher<ThreadJSONExportResult>(this);
                      connect(watcher, &QFutureWatcherBase::progressValueChanged, this,
                              [this](int value) { setExportProgress(value); });
                      connect(watcher, &QFutureWatcherBase::finished, watcher, &QObject::deleteLater);
                      watcher->setFuture(exported);
                      onStoreResult(exported, [finish](StoreOutcome<ThreadJSONExportResult> done) mutable {
                          // The banner names the folder the exporter actually created, taken from
                          // its result.
                          if (done.value)
                              finish(std::nullopt, QFileInfo(done.value->folderPath).fileName());
                          else
                              finish(done.error.value_or(QString()), QString());
                      });
                  });
    return promise->future();
}

// MARK: library

QString AppViewModel::libraryExportSuccessText(qsizetype count, const QString& folderName)
{
    // QLocale formats the count with the user's digit grouping, e.g. 1,234 in an English locale.
    return QStringLiteral("Saved ") + QLocale().toString(count) + QStringLiteral(" JSON conversation export(s) in ") +
           folderName + QLatin1Char('.');
}

QFuture<void> AppViewModel::exportVisibleLibraryJSON()
{
    // An empty library is reported before any panel opens.
    if (m_threads.isEmpty()) {
        showAlert(QStringLiteral("Nothing to Export"),
                  QStringLiteral("Import conversations first, then export your library as JSON."));
        return QtFuture::makeReadyFuture();
    }
    if (!m_filePanels)
        return QtFuture::makeReadyFuture();
    const std::optional<FilePanels::JSONExportFolderChoice> choice =
        m_filePanels->jsonExportFolderChoice(QStringLiteral("Export Library JSON"), defaultSaveDirectoryURL());
    if (!choice || choice->destination.isEmpty())
        return QtFuture::makeReadyFuture();

    // Everything the chained steps need lives in run, which each continuation shares.
    auto run = std::make_shared<LibraryExportRun>();
    run->busy = beginBusy();
    run->epoch = m_sessionEpoch;
    run->promise = startedPromise();
    run->includeAttachments = choice->includeAttachments;
    // The folder's date is the UTC day, while the files inside carry the local one.
    run->folder =
        QDir(choice->destination)
            .filePath(libraryFolderPrefix + exportNow().toUTC().date().toString(QStringLiteral("yyyy-MM-dd")));
    showActivityStatus(QStringLiteral("Exporting library JSON\u2026"), true, std::nullopt);
    setExportProgress(0);
    // Taken before anything waits, so that a refresh, deletion or lock during the run changes neither the set
    // nor the order of the entries.
    run->entries = m_threads;
    run->mergedComponents = m_mergedComponents;
    run->titles = m_visibleTitleByID;

    // The dated folder and its parents are created on the pool before any entry is exported.
    const QFuture<void> made = runOnPoolWithPromise<void>(
        [files = m_jsonExporter->fileManager(), folder = run->folder](QPromise<void>&) { files->makeParents(folder); });
    onStoreFinished(made, [this, run](const VoidOutcome& outcome) {
        // A cancelled step with no message ends the run as a failure with an empty alert text.
        if (outcome.error || outcome.canceled)
            return finishLibraryExport(run, outcome.error.value_or(QString()));
        // One refresh serves the whole run; the names stay those of its start unless the contacts change.
        afterFinished(m_pdfContactsResolver->refresh(m_settings->useContactsNames(), true),
                      [this, run] { exportNextLibraryEntry(run); });
    });
    return run->promise->future();
}

void AppViewModel::exportNextLibraryEntry(const std::shared_ptr<LibraryExportRun>& run)
{
    // Reached once every entry is done or skipped; the success banner then reports run->exported.
    if (run->next >= run->entries.size())
        return finishLibraryExport(run, std::nullopt);
    // Progress is set before loading: with 8 entries, entry index 2 shows 250; 1000 is never
    // shown, because finishing hides the bar instead.
    setExportProgress(static_cast<int>(run->next * 1000 / run->entries.size()));
    // next is advanced before the load, so each entry is attempted once even if a continuation
    // runs again.
    const ThreadSummary& entry = run->entries.at(run->next++);
    const auto merged = run->mergedComponents.constFind(entry.id);
    // Merged entries are loaded from their stored components under their visible title, falling
    // back to the entry's own title.
    QFuture<std::optional<ThreadDetail>> load =
        merged != run->mergedComponents.cend()
            ? m_store->loadMergedThreadDetail(entry.id, run->titles.value(entry.id, entry.title), *merged)
            : m_store->loadThreadDetail(entry.id);
    onStoreResult(load, [this, run](StoreOutcome<std::optional<ThreadDetail>> loaded) {
        // A store error ends the whole run; conversations exported so far stay on disk.
        if (!loaded.value)
            return finishLibraryExport(run, loaded.error.value_or(QString()));
        // Deleted since the list was shown.
        if (!loaded.value->has_value())
            return exportNextLibraryEntry(run);
        const ThreadDetail& thread = **loaded.value;
        // Names come from the resolver refreshed once at the start of the run, with no refresh per
        // entry.
        const ThreadJSONNameResolution names = ThreadJSONNameResolution::resolve(thread, *m_pdfContactsResolver);
        // Per-entry progress from runJSONExport is not watched here; only the entry count drives
        // the bar.
        onStoreResult(runJSONExport(thread, run->folder, run->includeAttachments, names),
                      [this, run](const StoreOutcome<ThreadJSONExportResult>& done) {
                          if (!done.value)
                              return finishLibraryExport(run, done.error.value_or(QString()));
                          ++run->exported;
                          // Entries run strictly one after another, because each next step starts
                          // only from the previous step's continuation.
                          exportNextLibraryEntry(run);
                      });
    });
}

void AppViewModel::finishLibraryExport(const std::shared_ptr<LibraryExportRun>& run,
                                       const std::optional<QString>& error)
{
    // The single end point of a run, on success, the first error or a cancelled step; progress is
    // hidden even after a lock.
    setExportProgress(std::nullopt);
    if (run->epoch == m_sessionEpoch) {
        if (error) {
            showActivityStatus(std::nullopt, false, std::nullopt);
            showAlert(QStringLiteral("Library JSON Export Failed"), *error);
        } else {
            announce(libraryExportSuccessText(run->exported, QFileInfo(run->folder).fileName()), statusBannerDuration);
        }
    }
    // Released and finished in every case, so the busy state and the returned future always end.
    run->busy.release();
    run->promise->finish();
}
