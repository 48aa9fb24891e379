/*
 * Runs the app's thread exports: one selected thread to a CSV, plain-text, HTML or PDF file chosen
 * in a save panel; one selected thread to a JSON folder; and the whole library to JSON, one thread
 * at a time. Single-file exports go through saveSelectedThread. It asks for a path, takes a busy
 * token, resolves contact names after a contacts refresh, builds a DeviceWriter on the main thread
 * and runs it on the pool through writeAtomically. JSON exports run the injected
 * ThreadJSONExporter on the pool and report progress as a value from 0 to 1000 through
 * setProgress. Each started export snapshots the session epoch and only alerts or announces if the
 * epoch is unchanged when it ends, while still releasing its busy token and finishing the promise
 * it returned. The AppViewModel methods at the end only forward to this object.
 */
#include "App/ThreadExports.h"

#include "App/AppViewModel.h"
#include "Contacts/ContactDisplayResolver.h"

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
                     const ThreadExports::SaveDeviceWrapper& wrapper)
{
    // QSaveFile writes to a temporary file and replaces the target only on commit, which is what
    // keeps the earlier file intact on any failure.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        throw ExportFileError::couldNotCreateFile(path, file.errorString());
    try {
        // The wrapper can put another device in front of the save file; that device is destroyed
        // when this block ends, before commit runs.
        if (wrapper) {
            const std::unique_ptr<QIODevice> device = wrapper(file);
            write(*device);
        } else {
            write(file);
        }
    } catch (...) {
        // Discards the temporary file, then rethrows the same exception so the caller still sees
        // the original error.
        file.cancelWriting();
        throw;
    }
    // Commit is where the temporary file replaces the target; its failure is reported with the
    // bare file name rather than the full path.
    if (!file.commit())
        throw ExportFileError::couldNotWrite(QFileInfo(path).fileName(), file.errorString());
}

// Library export folders are named with this prefix followed by a yyyy-MM-dd date.
const QString libraryFolderPrefix = QStringLiteral("Morrowlark-JSON-Export-");

} // namespace

// State for one library export, shared through a shared_ptr by every callback of the run so it
// lives until the last one finishes. next is the index of the entry to load next; exported counts
// the threads actually written, and that count is what the success text reports.
struct ThreadExports::LibraryExportRun {
    AppViewModel::BusyToken busy;
    quint64 epoch = 0;
    std::shared_ptr<QPromise<void>> promise;
    QString folder;
    bool includeAttachments = true;
    QList<ThreadSummary> entries;
    QHash<QString, QList<QString>> mergedComponents;
    QHash<QString, QString> titles;
    qsizetype next = 0;
    qsizetype exported = 0;
};

ThreadExports::ThreadExports(AppViewModel& viewModel, QObject* parent) : QObject(parent), m_viewModel(viewModel) {}

void ThreadExports::setJSONExporter(ThreadJSONExporter exporter)
{
    // Held as a shared_ptr to const so that pool tasks can copy the pointer and keep using this
    // exporter even if another is set while they run.
    m_jsonExporter = std::make_shared<const ThreadJSONExporter>(std::move(exporter));
}

ThreadJSONExporter ThreadExports::defaultJSONExporter()
{
    return ThreadJSONExporter(ExportFileManager::system(), ThreadJSONExportAppVersion::current());
}

void ThreadExports::setFilePanels(std::shared_ptr<FilePanels> panels)
{
    m_filePanels = std::move(panels);
}

void ThreadExports::setExportClock(std::function<QDateTime()> now)
{
    // An empty function makes exportNow fall back to the current UTC time.
    m_exportClock = std::move(now);
}

void ThreadExports::setSaveDeviceWrapper(SaveDeviceWrapper wrapper)
{
    m_saveDeviceWrapper = std::move(wrapper);
}

void ThreadExports::setProgress(const std::optional<int>& progress)
{
    // Emits on every call, even when the value is unchanged; nullopt means no export progress is
    // shown.
    m_progress = progress;
    emit progressChanged();
}

QDateTime ThreadExports::exportNow() const
{
    return m_exportClock ? m_exportClock() : QDateTime::currentDateTimeUtc();
}

// Returns the first of Desktop, Documents and Home that is non-empty and an existing directory, or
// nullopt if none is.
std::optional<QString> ThreadExports::defaultSaveDirectoryURL()
{
    for (const QStandardPaths::StandardLocation location :
         {QStandardPaths::DesktopLocation, QStandardPaths::DocumentsLocation, QStandardPaths::HomeLocation}) {
        const QString path = QStandardPaths::writableLocation(location);
        if (!path.isEmpty() && QFileInfo(path).isDir())
            return path;
    }
    return std::nullopt;
}

// MARK: names

PDFNameResolution ThreadExports::resolvePDFNames(const ThreadDetail& thread, ContactDisplayResolver& resolver)
{
    QList<QString> participantNames;
    participantNames.reserve(thread.participants.size());
    for (const ParticipantRecord& participant : thread.participants)
        participantNames.append(participant.displayName);

    // senderNames is keyed by display name. Participants go in first, then only senders not
    // already present, so each distinct name is resolved once.
    PDFNameResolution names;
    for (const QString& name : participantNames)
        names.senderNames.insert(name, resolver.resolvedName(name));
    for (const MessageRecord& message : thread.messages) {
        if (!names.senderNames.contains(message.senderDisplayName))
            names.senderNames.insert(message.senderDisplayName, resolver.resolvedName(message.senderDisplayName));
    }
    // Title and summary are built from participant names only, not from message senders.
    names.threadTitle = resolver.title(thread.title, participantNames);
    names.participantSummary = resolver.participantSummary(participantNames);
    return names;
}

QFuture<PDFNameResolution> ThreadExports::pdfNameResolution(const ThreadDetail& thread)
{
    // If this object is destroyed before the refresh completes, the callback returns an empty
    // resolution instead of reaching through a dead pointer.
    QPointer<ThreadExports> guard(this);
    return thenOnMainThread(
        m_viewModel.pdfContactsResolver().refresh(m_viewModel.settings().useContactsNames(), true), [guard, thread] {
            return guard ? resolvePDFNames(thread, guard->m_viewModel.pdfContactsResolver()) : PDFNameResolution();
        });
}

QFuture<ThreadJSONNameResolution> ThreadExports::jsonNameResolution(const ThreadDetail& thread)
{
    QPointer<ThreadExports> guard(this);
    return thenOnMainThread(
        m_viewModel.pdfContactsResolver().refresh(m_viewModel.settings().useContactsNames(), true), [guard, thread] {
            return guard ? ThreadJSONNameResolution::resolve(thread, guard->m_viewModel.pdfContactsResolver())
                         : ThreadJSONNameResolution();
        });
}

// MARK: saved files

QFuture<void> ThreadExports::saveSelectedThread(FilePanels::SaveFileType type, const QString& suggestedName,
                                                const QString& successText,
                                                std::function<QFuture<DeviceWriter>(const ThreadDetail&)> prepare)
{
    // Callers check that a thread is selected first. The copy keeps the export on this thread even
    // if the selection changes while it waits.
    const ThreadDetail thread = *m_viewModel.selectedThread();
    const std::optional<QString> path = m_filePanels->saveFilePath(type, suggestedName, defaultSaveDirectoryURL());
    // No path, or an empty one, means the panel was dismissed. That returns at once, before any
    // busy token or promise exists.
    if (!path || path->isEmpty())
        return QtFuture::makeReadyFuture();
    const QString target = *path;
    AppViewModel::BusyToken busy = m_viewModel.beginBusy();
    const quint64 epoch = m_viewModel.sessionEpoch();
    auto promise = startedPromise();
    // After a lock the file is still written, but nothing on screen may name it.
    auto finish = [this, busy, epoch, promise, target, successText](const std::optional<QString>& error) mutable {
        if (epoch == m_viewModel.sessionEpoch()) {
            if (error)
                m_viewModel.showAlert(QStringLiteral("Export Failed"), *error);
            else
                m_viewModel.announce(successText + QFileInfo(target).fileName() + QLatin1Char('.'),
                                     AppViewModel::statusBannerDuration);
        }
        busy.release();
        promise->finish();
    };
    // Copied now so that a later setSaveDeviceWrapper cannot change an export already in progress.
    const SaveDeviceWrapper wrapper = m_saveDeviceWrapper;
    continueOnMainThread(
        prepare(thread), this, [this, finish, wrapper, target](FutureOutcome<DeviceWriter> prepared) mutable {
            // An outcome without a value ends the export as a failure; if it carries no error
            // text, the alert message is empty.
            if (!prepared.value)
                return finish(prepared.error.value_or(QString()));
            QFuture<void> written =
                runOnPoolWithPromise<void>([writer = std::move(*prepared.value), wrapper, target](QPromise<void>&) {
                    writeAtomically(target, writer, wrapper);
                });
            continueOnMainThread(written, this,
                                 [finish](const FutureOutcome<void>& outcome) mutable { finish(outcome.error); });
        });
    return promise->future();
}

QFuture<void> ThreadExports::saveTranscript(
    FilePanels::SaveFileType type, const QString& extension, const QString& successText,
    std::function<DeviceWriter(const ThreadDetail&, const ThreadJSONNameResolution&, const QDateTime&, const Calendar&)>
        writer)
{
    if (!m_viewModel.selectedThread() || !m_filePanels)
        return QtFuture::makeReadyFuture();
    // fittedPart gets the tail's UTF-8 byte size so that only the title part is shortened, keeping
    // the date stamp and extension whole.
    const QString tail = QLatin1Char('-') + ThreadExportDateStamp::local(exportNow(), Calendar::current()) + extension;
    const QString name =
        FileNameLength::fittedPart(slugified(m_viewModel.selectedThread()->title), FileNameLength::utf8Size(tail)) +
        tail;
    QPointer<ThreadExports> guard(this);
    return saveSelectedThread(type, name, successText, [this, guard, writer](const ThreadDetail& thread) {
        return thenOnMainThread(
            jsonNameResolution(thread), [guard, writer, thread](const ThreadJSONNameResolution& names) {
                // If this object is gone, the export time falls back to the current UTC time
                // instead of the injectable clock.
                const QDateTime exportedAt = guard ? guard->exportNow() : QDateTime::currentDateTimeUtc();
                return writer(thread, names, exportedAt, Calendar::current());
            });
    });
}

QFuture<void> ThreadExports::exportSelectedThreadCSV()
{
    return saveTranscript(FilePanels::SaveFileType::csv, QStringLiteral(".csv"),
                          QStringLiteral("Saved a CSV transcript as "),
                          [](const ThreadDetail& thread, const ThreadJSONNameResolution& names,
                             const QDateTime& exportedAt, const Calendar&) -> DeviceWriter {
                              // The CSV writer ignores the calendar; the text and HTML writers
                              // below capture it.
                              return [thread, names, exportedAt](QIODevice& device) {
                                  ThreadCSVExporter::write(thread, names, exportedAt, device);
                              };
                          });
}

QFuture<void> ThreadExports::exportSelectedThreadText()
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

QFuture<void> ThreadExports::exportSelectedThreadHTML()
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

QFuture<void> ThreadExports::exportSelectedThreadPDF(PDFExportMode mode)
{
    if (!m_viewModel.selectedThread() || !m_filePanels)
        return QtFuture::makeReadyFuture();
    QString title = m_viewModel.selectedThread()->title;
    // Unlike the other transcripts, the title is not slugified; only '/' and ':' become '-', so
    // "A/B: C" becomes "A-B- C".
    title.replace(QLatin1Char('/'), QLatin1Char('-')).replace(QLatin1Char(':'), QLatin1Char('-'));
    const QString tail =
        QLatin1Char('-') + AppFormatters::exportTimestamp().string(exportNow()) + QStringLiteral(".pdf");
    const QString name = FileNameLength::fittedPart(title, FileNameLength::utf8Size(tail)) + tail;
    return saveSelectedThread(FilePanels::SaveFileType::pdf, name, QStringLiteral("Saved a searchable PDF as "),
                              [this, mode](const ThreadDetail& thread) {
                                  return thenOnMainThread(
                                      pdfNameResolution(thread),
                                      [thread, mode](const PDFNameResolution& names) -> DeviceWriter {
                                          // The calendar is read on the main thread when the
                                          // writer is built, not later on the pool.
                                          const Calendar calendar = Calendar::current();
                                          return [thread, mode, names, calendar](QIODevice& device) {
                                              ThreadPDFExporter::write(thread, mode, names, calendar, device);
                                          };
                                      });
                              });
}

// MARK: JSON folders

QFuture<ThreadJSONExportResult> ThreadExports::runJSONExport(const ThreadDetail& thread, const QString& destination,
                                                             bool includeAttachments,
                                                             const ThreadJSONNameResolution& names)
{
    // Time and calendar are read on the calling thread before the pool task starts, so every file
    // of one export shares them.
    const QDateTime exportedAt = exportNow();
    const Calendar calendar = Calendar::current();
    return runOnPoolWithPromise<ThreadJSONExportResult>([exporter = m_jsonExporter, thread, destination,
                                                         includeAttachments, names, exportedAt,
                                                         calendar](QPromise<ThreadJSONExportResult>& promise) {
        // Progress is scaled to 0 to 1000 with integer division: done 3 of total 4 gives 750. A
        // total of 0 leaves the value untouched.
        promise.setProgressRange(0, 1000);
        return exporter->exportThread(thread, destination, includeAttachments, names, exportedAt, calendar,
                                      [&promise](qint64 done, qint64 total) {
                                          if (total > 0)
                                              promise.setProgressValue(static_cast<int>(done * 1000 / total));
                                      });
    });
}

QFuture<void> ThreadExports::exportSelectedThreadJSON()
{
    if (!m_viewModel.selectedThread() || !m_filePanels)
        return QtFuture::makeReadyFuture();
    const ThreadDetail thread = *m_viewModel.selectedThread();
    const std::optional<FilePanels::JSONExportFolderChoice> choice =
        m_filePanels->jsonExportFolderChoice(QStringLiteral("Export JSON"), defaultSaveDirectoryURL());
    // No choice, or an empty destination, means the panel was dismissed; nothing has started yet.
    if (!choice || choice->destination.isEmpty())
        return QtFuture::makeReadyFuture();
    AppViewModel::BusyToken busy = m_viewModel.beginBusy();
    const quint64 epoch = m_viewModel.sessionEpoch();
    auto promise = startedPromise();
    m_viewModel.showActivityStatus(QStringLiteral("Exporting JSON\u2026"), true, std::nullopt);
    setProgress(0);

    auto finish = [this, busy, epoch, promise](const std::optional<QString>& error, const QString& folder) mutable {
        // Progress is cleared before the epoch check, so the indicator goes away even when the
        // session changed.
        setProgress(std::nullopt);
        if (epoch == m_viewModel.sessionEpoch()) {
            // A failure clears the activity status explicitly before showing the alert.
            if (error) {
                m_viewModel.showActivityStatus(std::nullopt, false, std::nullopt);
                m_viewModel.showAlert(QStringLiteral("JSON Export Failed"), *error);
            } else {
                m_viewModel.announce(QStringLiteral("Saved JSON export in ") + folder + QLatin1Char('.'),
                                     AppViewModel::statusBannerDuration);
            }
        }
        busy.release();
        promise->finish();
    };
    continueOnMainThread(
        jsonNameResolution(thread), this,
        [this, thread, choice = *choice, finish](FutureOutcome<ThreadJSONNameResolution> names) mutable {
            if (!names.value)
                return finish(names.error.value_or(QString()), QString());
            const QFuture<ThreadJSONExportResult> exported =
                runJSONExport(thread, choice.destination, choice.includeAttachments, *names.value);
            // The watcher is parented to this object and deletes itself when the future finishes;
            // it only forwards progress to setProgress.
            auto* watcher = new QFutureWatcher<ThreadJSONExportResult>(this);
            connect(watcher, &QFutureWatcherBase::progressValueChanged, this,
                    [this](int value) { setProgress(value); });
            connect(watcher, &QFutureWatcherBase::finished, watcher, &QObject::deleteLater);
            watcher->setFuture(exported);
            continueOnMainThread(exported, this, [finish](FutureOutcome<ThreadJSONExportResult> done) mutable {
                if (done.value)
                    finish(std::nullopt, QFileInfo(done.value->folderPath).fileName());
                else
                    finish(done.error.value_or(QString()), QString());
            });
        });
    return promise->future();
}

// MARK: library

QString ThreadExports::libraryExportSuccessText(qsizetype count, const QString& folderName)
{
    // QLocale formats the count by the user's locale, for example with digit grouping for large
    // counts.
    return QStringLiteral("Saved ") + QLocale().toString(count) + QStringLiteral(" JSON conversation export(s) in ") +
           folderName + QLatin1Char('.');
}

QFuture<void> ThreadExports::exportVisibleLibraryJSON()
{
    // An empty library is told to the user, while missing file panels return silently.
    if (m_viewModel.threads().isEmpty()) {
        m_viewModel.showAlert(QStringLiteral("Nothing to Export"),
                              QStringLiteral("Import conversations first, then export your library as JSON."));
        return QtFuture::makeReadyFuture();
    }
    if (!m_filePanels)
        return QtFuture::makeReadyFuture();
    const std::optional<FilePanels::JSONExportFolderChoice> choice =
        m_filePanels->jsonExportFolderChoice(QStringLiteral("Export Library JSON"), defaultSaveDirectoryURL());
    if (!choice || choice->destination.isEmpty())
        return QtFuture::makeReadyFuture();

    auto run = std::make_shared<LibraryExportRun>();
    run->busy = m_viewModel.beginBusy();
    run->epoch = m_viewModel.sessionEpoch();
    run->promise = startedPromise();
    run->includeAttachments = choice->includeAttachments;
    // The folder's date is the UTC day, while the files inside carry the local one.
    run->folder =
        QDir(choice->destination)
            .filePath(libraryFolderPrefix + exportNow().toUTC().date().toString(QStringLiteral("yyyy-MM-dd")));
    m_viewModel.showActivityStatus(QStringLiteral("Exporting library JSON\u2026"), true, std::nullopt);
    setProgress(0);
    // Taken before anything waits, so that a refresh, deletion or lock during the run changes neither the set
    // nor the order of the entries.
    run->entries = m_viewModel.threads();
    run->mergedComponents = m_viewModel.mergedThreadComponentsByVisibleID();
    run->titles = m_viewModel.visibleThreadTitleByID();

    // Parent folders are created on the pool. A failure or cancel ends the run through
    // finishLibraryExport before any entry is loaded.
    const QFuture<void> made = runOnPoolWithPromise<void>(
        [files = m_jsonExporter->fileManager(), folder = run->folder](QPromise<void>&) { files->makeParents(folder); });
    continueOnMainThread(made, this, [this, run](const FutureOutcome<void>& outcome) {
        if (outcome.error || outcome.canceled)
            return finishLibraryExport(run, outcome.error.value_or(QString()));
        // One refresh serves the whole run; the names stay those of its start unless the contacts change.
        continueOnMainThread(m_viewModel.pdfContactsResolver().refresh(m_viewModel.settings().useContactsNames(), true),
                             this, [this, run](const FutureOutcome<void>&) { exportNextLibraryEntry(run); });
    });
    return run->promise->future();
}

void ThreadExports::exportNextLibraryEntry(const std::shared_ptr<LibraryExportRun>& run)
{
    // Reaching the end of the snapshot is the only success path; it reports run->exported, which
    // leaves out deleted threads.
    if (run->next >= run->entries.size())
        return finishLibraryExport(run, std::nullopt);
    // Progress is set before the increment, so with 4 entries it reads 0, 250, 500 and 750; it is
    // cleared rather than set to 1000 when the run ends.
    setProgress(static_cast<int>(run->next * 1000 / run->entries.size()));
    // The post-increment means next already points past this entry, whatever its outcome.
    const ThreadSummary& entry = run->entries.at(run->next++);
    // Merged threads load through loadMergedThreadDetail, using the snapshot's visible title, or
    // the summary title if there is none.
    const auto merged = run->mergedComponents.constFind(entry.id);
    QFuture<std::optional<ThreadDetail>> load =
        merged != run->mergedComponents.cend()
            ? m_viewModel.store()->loadMergedThreadDetail(entry.id, run->titles.value(entry.id, entry.title), *merged)
            : m_viewModel.store()->loadThreadDetail(entry.id);
    continueOnMainThread(load, this, [this, run](FutureOutcome<std::optional<ThreadDetail>> loaded) {
        // A load error stops the whole run; threads already written stay in the folder, and the
        // alert shows the error.
        if (!loaded.value)
            return finishLibraryExport(run, loaded.error.value_or(QString()));
        // Deleted since the list was shown.
        if (!loaded.value->has_value())
            return exportNextLibraryEntry(run);
        const ThreadDetail& thread = **loaded.value;
        const ThreadJSONNameResolution names =
            ThreadJSONNameResolution::resolve(thread, m_viewModel.pdfContactsResolver());
        continueOnMainThread(runJSONExport(thread, run->folder, run->includeAttachments, names), this,
                             [this, run](const FutureOutcome<ThreadJSONExportResult>& done) {
                                 // An exporter failure on one thread stops the run instead of
                                 // skipping to the next entry.
                                 if (!done.value)
                                     return finishLibraryExport(run, done.error.value_or(QString()));
                                 ++run->exported;
                                 exportNextLibraryEntry(run);
                             });
    });
}

void ThreadExports::finishLibraryExport(const std::shared_ptr<LibraryExportRun>& run,
                                        const std::optional<QString>& error)
{
    // Progress is cleared even when the epoch changed, so the indicator never stays stuck after
    // the run.
    setProgress(std::nullopt);
    if (run->epoch == m_viewModel.sessionEpoch()) {
        if (error) {
            m_viewModel.showActivityStatus(std::nullopt, false, std::nullopt);
            m_viewModel.showAlert(QStringLiteral("Library JSON Export Failed"), *error);
        } else {
            m_viewModel.announce(libraryExportSuccessText(run->exported, QFileInfo(run->folder).fileName()),
                                 AppViewModel::statusBannerDuration);
        }
    }
    // Release and finish run in every case, so the busy state ends and callers awaiting the future
    // resume even after a lock.
    run->busy.release();
    run->promise->finish();
}

// MARK: the view model's operations

AppViewModel::AppViewModel(std::shared_ptr<ArchiveStoreInterface> store, std::shared_ptr<DelayScheduler> scheduler,
                           std::shared_ptr<AppSettings> settings, ThreadJSONExporter jsonExporter, QObject* parent)
    : AppViewModel(std::move(store), std::move(scheduler), std::move(settings), parent)
{
    // The delegating constructor has already built m_exports; this replaces its JSON exporter with
    // the injected one.
    m_exports->setJSONExporter(std::move(jsonExporter));
}

QFuture<void> AppViewModel::exportSelectedThreadPDF(PDFExportMode mode)
{
    return m_exports->exportSelectedThreadPDF(mode);
}

QFuture<void> AppViewModel::exportSelectedThreadJSON()
{
    return m_exports->exportSelectedThreadJSON();
}

QFuture<void> AppViewModel::exportSelectedThreadCSV()
{
    return m_exports->exportSelectedThreadCSV();
}

QFuture<void> AppViewModel::exportSelectedThreadText()
{
    return m_exports->exportSelectedThreadText();
}

QFuture<void> AppViewModel::exportSelectedThreadHTML()
{
    return m_exports->exportSelectedThreadHTML();
}

QFuture<void> AppViewModel::exportVisibleLibraryJSON()
{
    return m_exports->exportVisibleLibraryJSON();
}

const ThreadJSONExporter& AppViewModel::jsonExporter() const
{
    return m_exports->jsonExporter();
}

const std::optional<int>& AppViewModel::exportProgress() const
{
    return m_exports->progress();
}
