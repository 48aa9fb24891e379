#pragma once

#include "App/FilePanels.h"
#include "Export/ThreadJSONExporter.h"
#include "Export/ThreadJSONNameResolution.h"
#include "Models/ThreadDetail.h"
#include "PDF/PDFExportMode.h"
#include "PDF/PDFNameResolution.h"

#include <QDateTime>
#include <QFuture>
#include <QIODevice>
#include <QObject>
#include <functional>
#include <memory>
#include <optional>

class AppViewModel;
class Calendar;
class ContactDisplayResolver;

// The saved files of the view model: one conversation as PDF, JSON, CSV, text or HTML, and the visible library as
// JSON folders. It reads the view model's selection and list and reports through its alerts and banners.
class ThreadExports : public QObject {
    Q_OBJECT

public:
    // Puts a device of the caller's between a saved export and its file (tests make writes fail with it).
    using SaveDeviceWrapper = std::function<std::unique_ptr<QIODevice>(QIODevice& file)>;

    ThreadExports(AppViewModel& viewModel, QObject* parent);

    // The real file system and the build's version.
    static ThreadJSONExporter defaultJSONExporter();
    const ThreadJSONExporter& jsonExporter() const { return *m_jsonExporter; }
    void setJSONExporter(ThreadJSONExporter exporter);
    // Without panels every export ends as if the user had cancelled.
    void setFilePanels(std::shared_ptr<FilePanels> panels);
    void setExportClock(std::function<QDateTime()> now);
    void setSaveDeviceWrapper(SaveDeviceWrapper wrapper);
    // Per mille of the attachment bytes a running JSON export has read; absent while none runs.
    const std::optional<int>& progress() const { return m_progress; }

    QFuture<void> exportSelectedThreadPDF(PDFExportMode mode);
    QFuture<void> exportSelectedThreadJSON();
    QFuture<void> exportSelectedThreadCSV();
    QFuture<void> exportSelectedThreadText();
    QFuture<void> exportSelectedThreadHTML();
    QFuture<void> exportVisibleLibraryJSON();
    // The first existing folder of Desktop, Documents and home, looked up anew on every use.
    static std::optional<QString> defaultSaveDirectoryURL();
    // Both refresh the export resolver for the user's names setting first, asking for access when undecided.
    QFuture<PDFNameResolution> pdfNameResolution(const ThreadDetail& thread);
    QFuture<ThreadJSONNameResolution> jsonNameResolution(const ThreadDetail& thread);
    static PDFNameResolution resolvePDFNames(const ThreadDetail& thread, ContactDisplayResolver& resolver);
    static QString libraryExportSuccessText(qsizetype count, const QString& folderName);

signals:
    void progressChanged();

private:
    using DeviceWriter = std::function<void(QIODevice&)>;
    struct LibraryExportRun;

    QDateTime exportNow() const;
    QFuture<void> saveSelectedThread(FilePanels::SaveFileType type, const QString& suggestedName,
                                     const QString& successText,
                                     std::function<QFuture<DeviceWriter>(const ThreadDetail&)> prepare);
    QFuture<void> saveTranscript(FilePanels::SaveFileType type, const QString& extension, const QString& successText,
                                 std::function<DeviceWriter(const ThreadDetail&, const ThreadJSONNameResolution&,
                                                            const QDateTime&, const Calendar&)>
                                     writer);
    QFuture<ThreadJSONExportResult> runJSONExport(const ThreadDetail& thread, const QString& destination,
                                                  bool includeAttachments, const ThreadJSONNameResolution& names);
    void setProgress(const std::optional<int>& progress);
    void exportNextLibraryEntry(const std::shared_ptr<LibraryExportRun>& run);
    void finishLibraryExport(const std::shared_ptr<LibraryExportRun>& run, const std::optional<QString>& error);

    AppViewModel& m_viewModel;
    std::shared_ptr<const ThreadJSONExporter> m_jsonExporter =
        std::make_shared<const ThreadJSONExporter>(defaultJSONExporter());
    std::shared_ptr<FilePanels> m_filePanels;
    std::function<QDateTime()> m_exportClock;
    SaveDeviceWrapper m_saveDeviceWrapper;
    std::optional<int> m_progress;
};
