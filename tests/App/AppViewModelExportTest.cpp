/*
 * Drives AppViewModel's exports (PDF, CSV, plain text and HTML through a save panel, conversation
 * and library JSON into a chosen folder) against a temporary output folder, with FakeExportPanels
 * answering the panels and the export clock fixed in New York. Subclasses of ExportFileManager
 * wrap the real file system to fail the n-th folder creation, fail every attachment copy, or hold
 * each step at a Gate, and FailingAfterDevice wraps the save device to fail like a full disk. The
 * tests check suggested names and start folders, the busy flag, the status message, banner and
 * alert, that a failed write leaves the old file untouched, and that a privacy reset during an
 * export still writes the files but shows nothing.
 */
#include "App/ThreadExports.h"
#include "Export/ExportFileError.h"
#include "Export/ExportFileManager.h"
#include "FakeExportPanels.h"
#include "PDF/ThreadPDFExporter.h"
#include "TestMessages.h"
#include "Utilities/StringHelpers.h"
#include "ViewModelFixture.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QSignalSpy>
#include <QWaitCondition>

#include <cerrno>
#include <limits>

using namespace std::chrono_literals;
using AppTestSupport::conversation;
using TestMessages::Message;

namespace {

using Operation = QFuture<void> (*)(AppViewModel&);

// savesFile is true for exports that write one file chosen in the save panel; the JSON export
// writes a folder instead.
struct ExportCase {
    const char* name;
    Operation run;
    bool savesFile;
};

// Tests index this table by position (0 PDF, 1 JSON, 2 CSV, 3 Text, 4 HTML), and the four
// save-panel exports record their requests in this order.
const ExportCase conversationExports[] = {
    {"PDF", [](AppViewModel& model) { return model.exportSelectedThreadPDF(PDFExportMode::review); }, true},
    {"JSON", [](AppViewModel& model) { return model.exportSelectedThreadJSON(); }, false},
    {"CSV", [](AppViewModel& model) { return model.exportSelectedThreadCSV(); }, true},
    {"Text", [](AppViewModel& model) { return model.exportSelectedThreadText(); }, true},
    {"HTML", [](AppViewModel& model) { return model.exportSelectedThreadHTML(); }, true},
};

QByteArray readAll(const QString& path)
{
    QFile file(path);
    // A file that cannot be opened reads as empty, so a missing file compares like an empty one.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QString writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    // A failed write is recorded as a test failure, but the path is still returned so the caller
    // can go on.
    EXPECT_TRUE(file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size());
    return path;
}

QList<QString> entries(const QString& folder)
{
    // Hidden entries are listed too, so a leftover temporary file would make the comparison fail;
    // sorting by name makes the lists comparable in order.
    return QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden, QDir::Name);
}

// Passes writes on until the limit, then fails as a full disk does.
class FailingAfterDevice : public QIODevice {
public:
    FailingAfterDevice(QIODevice& target, qint64 limit) : m_target(target), m_limit(limit)
    {
        // Unbuffered, so each write reaches writeData at once and the limit is checked on every
        // call.
        open(QIODevice::WriteOnly | QIODevice::Unbuffered);
    }

protected:
    qint64 readData(char*, qint64) override { return -1; }
    qint64 writeData(const char* data, qint64 size) override
    {
        // Once the limit is reached, every later write fails with the system's text for a full
        // disk.
        if (m_written >= m_limit) {
            setErrorString(ExportFileError::systemText(ENOSPC));
            return -1;
        }
        // Writes are clipped to what is left of the limit: with a limit of 40, 30 bytes already
        // written and a 25-byte write, only 10 bytes pass on, and the next call fails.
        const qint64 written = m_target.write(data, std::min(size, m_limit - m_written));
        // A failed write on the target returns a negative count, which is not added to the total.
        m_written += std::max<qint64>(written, 0);
        return written;
    }

private:
    QIODevice& m_target;
    qint64 m_limit;
    qint64 m_written = 0;
};

// The real file system, except that the n-th conversation folder cannot be made.
class FolderFailingFileManager : public ExportFileManager {
public:
    explicit FolderFailingFileManager(int failingCall) : m_failingCall(failingCall) {}

    FolderCreation makeFolder(const QString& path) override
    {
        // The counter rises before the comparison, so calls count from 1: 1 fails the first
        // folder, 2 the second, and 0 never fails one.
        if (++m_calls == m_failingCall)
            throw ExportFileError::couldNotCreateFolder(path, ExportFileError::systemText(EACCES));
        return m_system->makeFolder(path);
    }
    void makeParents(const QString& path) override { m_system->makeParents(path); }
    std::unique_ptr<QIODevice> createFileExclusively(const QString& path) override
    {
        return m_system->createFileExclusively(path);
    }
    void removeFile(const QString& path) override { m_system->removeFile(path); }

private:
    // Every step that is not made to fail goes to the real file system.
    std::shared_ptr<ExportFileManager> m_system = ExportFileManager::system();
    int m_failingCall;
    int m_calls = 0;
};

// Holds the threads that pass it while it is shut, so that work on the pool is surely still running when a test looks.
class Gate {
public:
    void shut() { set(false); }
    void open() { set(true); }
    void pass()
    {
        QMutexLocker locker(&m_mutex);
        // The loop rechecks the flag after each wakeup, so a waiter passes only while the gate is
        // actually open.
        while (!m_open)
            m_opened.wait(&m_mutex);
    }

private:
    void set(bool open)
    {
        QMutexLocker locker(&m_mutex);
        m_open = open;
        // Waking all waiters on both shut and open is harmless because each rechecks the flag.
        m_opened.wakeAll();
    }

    QMutex m_mutex;
    QWaitCondition m_opened;
    // Open by default, so nothing waits until a test shuts the gate.
    bool m_open = true;
};

// The real file system, whose steps that make something wait at the gate first.
class GatedFileManager : public ExportFileManager {
public:
    explicit GatedFileManager(std::shared_ptr<Gate> gate) : m_gate(std::move(gate)) {}

    FolderCreation makeFolder(const QString& path) override
    {
        m_gate->pass();
        return m_system->makeFolder(path);
    }
    void makeParents(const QString& path) override
    {
        m_gate->pass();
        m_system->makeParents(path);
    }
    std::unique_ptr<QIODevice> createFileExclusively(const QString& path) override
    {
        m_gate->pass();
        return m_system->createFileExclusively(path);
    }
    // Removing a file is not gated, so cleanup after a failure never waits.
    void removeFile(const QString& path) override { m_system->removeFile(path); }

private:
    std::shared_ptr<Gate> m_gate;
    std::shared_ptr<ExportFileManager> m_system = ExportFileManager::system();
};

// The real file system, except that no attachment copy can be made, as on a full disk.
class CopyFailingFileManager : public FolderFailingFileManager {
public:
    // Passing 0 means no folder creation ever fails, only attachment copies.
    CopyFailingFileManager() : FolderFailingFileManager(0) {}

    std::unique_ptr<QIODevice> createFileExclusively(const QString& path) override
    {
        // Only paths inside an attachments folder fail, so the folders and the conversation's JSON
        // file are still written.
        if (path.contains(QStringLiteral("/attachments/")))
            throw ExportFileError::couldNotCreateFile(path, ExportFileError::systemText(ENOSPC));
        return FolderFailingFileManager::createFileExclusively(path);
    }
};

} // namespace

// The fixture's library with export panels answered by the test and the clock at 21:30 on 5 March 2024 in
// New York (already 6 March in UTC).
class ExportTest : public ViewModelFixture {
protected:
    void SetUp() override
    {
        ViewModelFixture::SetUp();
        // The output folder exists before every test, so the panels' answers can point inside it.
        ASSERT_TRUE(QDir().mkpath(outFolder()));
        prepareModel();
    }

    // Gives the (re)built model its panels and clock, then lists the library.
    void prepareModel()
    {
        // Panels and clock belong to the model's exports, so this must run again whenever m_model
        // is replaced.
        m_model->exports().setFilePanels(m_panels);
        m_model->exports().setExportClock(
            [] { return TestSupport::instant(QStringLiteral("2024-03-05T21:30:00-05:00")); });
        // Lists the library, so that selecting a conversation by its ID can find it.
        refresh(false);
    }

    void useJSONExporter(std::shared_ptr<ExportFileManager> files)
    {
        // Replaces the whole model so its JSON exporter goes through the given file manager.
        m_model = std::make_unique<AppViewModel>(m_store, m_clock, m_settings,
                                                 ThreadJSONExporter(std::move(files), QStringLiteral("1.0")));
        prepareModel();
    }

    // Stores "pics", one message with the photo.jpg attachment, whose file exists.
    void storePictures()
    {
        const QString photo = writeFile(m_folder.filePath(QStringLiteral("photo.jpg")), "abc");
        ParsedArchivePayload pics =
            conversation(QStringLiteral("pics"), QStringLiteral("Pics"), {QStringLiteral("p@x.org")},
                         {Message("p1").body("look").at("2024-03-01T10:00:00-05:00").from("p@x.org")});
        // The attachment's ID is a1, its kind is image, and it has the file name and the full path
        // of the file written above; the remaining fields stay empty.
        pics.archive.attachments.append({QStringLiteral("a1"), AttachmentKind::image, QStringLiteral("photo.jpg"),
                                         photo, std::nullopt, std::nullopt, std::nullopt});
        pics.archive.messages[0].attachmentIDs.append(QStringLiteral("a1"));
        store(pics);
    }

    QString outFolder() const { return m_folder.filePath(QStringLiteral("out")); }
    QString outPath(const QString& name) const { return QDir(outFolder()).filePath(name); }

    // Runs the operation to its end; it must hold the model busy from the moment it starts.
    void runExport(Operation operation)
    {
        QFuture<void> running = operation(*m_model);
        // The test stops if the operation does not finish within the wait, so a hang fails instead
        // of blocking.
        ASSERT_TRUE(AppTestSupport::waitFor(running));
        EXPECT_FALSE(m_model->isBusy());
    }

    void expectNothingShown() const
    {
        // The status line, the banner and the alert are the three places where an export's result
        // could show.
        EXPECT_EQ(m_model->statusMessage(), AppViewModel::defaultStatusMessage);
        EXPECT_FALSE(m_model->activityStatusBanner());
        EXPECT_FALSE(m_model->alertInfo());
    }

    // Shared with the model so tests set its answers and read the requests it recorded; with no
    // answer set, a panel acts as if it were cancelled.
    std::shared_ptr<FakeExportPanels> m_panels = std::make_shared<FakeExportPanels>();
};

TEST_F(ExportTest, WithoutAConversationNoPanelOpens)
{
    // No conversation is selected, so every export returns without asking any panel.
    for (const ExportCase& row : conversationExports) {
        SCOPED_TRACE(row.name);
        runExport(row.run);
    }
    EXPECT_TRUE(m_panels->saveRequests.isEmpty());
    EXPECT_TRUE(m_panels->folderRequests.isEmpty());
    expectNothingShown();
}

TEST_F(ExportTest, CancellingAPanelChangesNothing)
{
    selectExplicitly(QStringLiteral("solo"));
    QSignalSpy busy(m_model.get(), &AppViewModel::isBusyChanged);
    for (const ExportCase& row : conversationExports) {
        SCOPED_TRACE(row.name);
        runExport(row.run);
    }
    // The library JSON export needs no selection and asks its own folder panel.
    runExport([](AppViewModel& model) { return model.exportVisibleLibraryJSON(); });
    // Four save panels (PDF, CSV, text, HTML) and two folder panels (conversation and library
    // JSON) were opened, yet the busy flag never changed, so a cancel ends the export before it
    // goes busy.
    EXPECT_EQ(m_panels->saveRequests.size(), 4);
    EXPECT_EQ(m_panels->folderRequests.size(), 2);
    EXPECT_EQ(busy.count(), 0);
    expectNothingShown();
    EXPECT_TRUE(entries(outFolder()).isEmpty());
}

TEST_F(ExportTest, SavePanelsSuggestNamesTypesAndTheStartFolder)
{
    // A title with a slash, a colon and accented letters: the PDF name keeps case, spaces and
    // accents, turns the slash and colon into hyphens and adds the time to the minute, while the
    // other names use the lowercase ASCII slug and the date only.
    store(conversation(QStringLiteral("odd"), QStringLiteral("Plans/ideas: v2 \u00E9t\u00E9"),
                       {QStringLiteral("z@x.org")},
                       {Message("o1").body("hi").at("2024-03-01T10:00:00-05:00").from("z@x.org")}));
    refresh(false);
    selectExplicitly(QStringLiteral("odd"));
    for (const ExportCase& row : conversationExports)
        runExport(row.run);
    // The private home has neither Desktop nor Documents.
    const std::optional<QString> home = QDir::homePath();
    ASSERT_EQ(m_panels->saveRequests.size(), 4);
    const struct {
        FilePanels::SaveFileType type;
        const char* name;
    } expected[] = {
        {FilePanels::SaveFileType::pdf, "Plans-ideas- v2 \u00E9t\u00E9-2024-03-05_21-30.pdf"},
        {FilePanels::SaveFileType::csv, "plans-ideas-v2-ete-2024-03-05.csv"},
        {FilePanels::SaveFileType::plainText, "plans-ideas-v2-ete-2024-03-05.txt"},
        {FilePanels::SaveFileType::html, "plans-ideas-v2-ete-2024-03-05.html"},
    };
    for (qsizetype i = 0; i < 4; ++i) {
        EXPECT_EQ(m_panels->saveRequests[i].type, expected[i].type);
        EXPECT_EQ(m_panels->saveRequests[i].suggestedName, QString::fromUtf8(expected[i].name));
        EXPECT_EQ(m_panels->saveRequests[i].startDirectory, home);
    }
    ASSERT_EQ(m_panels->folderRequests.size(), 1);
    EXPECT_EQ(m_panels->folderRequests[0].prompt, u"Export JSON");
    EXPECT_EQ(m_panels->folderRequests[0].startDirectory, home);
}

TEST_F(ExportTest, TheStartFolderIsTheFirstOfDesktopDocumentsAndHome)
{
    const QString home = QDir::homePath();
    const QString documents = QDir(home).filePath(QStringLiteral("Documents"));
    const QString desktop = QDir(home).filePath(QStringLiteral("Desktop"));
    // With neither Desktop nor Documents in the home folder, the home folder itself is the start.
    EXPECT_EQ(ThreadExports::defaultSaveDirectoryURL(), home);
    // A file named Desktop is not a folder, so Documents wins.
    ASSERT_TRUE(QFile(desktop).open(QIODevice::WriteOnly)); // a file of that name is no folder
    ASSERT_TRUE(QDir().mkpath(documents));
    EXPECT_EQ(ThreadExports::defaultSaveDirectoryURL(), documents);
    QFile::remove(desktop);
    ASSERT_TRUE(QDir().mkpath(desktop));
    // A real Desktop folder comes before Documents.
    EXPECT_EQ(ThreadExports::defaultSaveDirectoryURL(), desktop);
    QDir(desktop).removeRecursively();
    QDir(documents).removeRecursively();

    const QByteArray savedHome = qgetenv("HOME");
    // A home folder that does not exist gives no start folder at all.
    qputenv("HOME", m_folder.filePath(QStringLiteral("nowhere")).toUtf8());
    EXPECT_EQ(ThreadExports::defaultSaveDirectoryURL(), std::nullopt);
    // Restores HOME so later tests see the fixture's home again; EXPECT_EQ does not abort, so this
    // line always runs.
    qputenv("HOME", savedHome);
}

TEST_F(ExportTest, SavedTranscriptsReplaceTheFileAndAnnounceIt)
{
    selectExplicitly(QStringLiteral("solo"));
    const struct {
        const char* name;
        Operation run;
        const char* file;
        const char* start;
        const char* text;
    } rows[] = {
        {"CSV", conversationExports[2].run, "t.csv", "timestamp,sender,direction", "Saved a CSV transcript as t.csv."},
        {"Text", conversationExports[3].run, "t.txt", "", "Saved a plain-text transcript as t.txt."},
        {"HTML", conversationExports[4].run, "t.html", "<!DOCTYPE html>", "Saved an HTML transcript as t.html."},
        {"PDF", conversationExports[0].run, "t.pdf", "%PDF-", "Saved a searchable PDF as t.pdf."},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const QString path = outPath(QString::fromUtf8(row.file));
        // An old file at the chosen path must be replaced by the new export.
        writeFile(path, QByteArrayLiteral("the old file"));
        m_panels->saveAnswer = path;
        QFuture<void> running = row.run(*m_model);
        // The model is busy as soon as the call returns, before the work on the pool ends.
        EXPECT_TRUE(m_model->isBusy());
        ASSERT_TRUE(AppTestSupport::waitFor(running));
        EXPECT_FALSE(m_model->isBusy());
        const QByteArray written = readAll(path);
        EXPECT_TRUE(written.startsWith(row.start)) << written.left(40).toStdString();
        EXPECT_NE(written, QByteArrayLiteral("the old file"));
        // The PDF's text need not appear as plain bytes, so only its header is checked for it.
        EXPECT_TRUE(written.contains("pizza") || written.startsWith("%PDF-"));
        const QString text = QString::fromUtf8(row.text);
        EXPECT_EQ(m_model->statusMessage(), text);
        // The false flag marks a finished result, not a progress banner.
        EXPECT_EQ(m_model->activityStatusBanner(), (ActivityStatusBanner{text, false}));
        EXPECT_FALSE(m_model->alertInfo());
    }
    // Four seconds on the fixture's clock are enough for the success banner to disappear.
    m_clock->advance(4000ms);
    EXPECT_FALSE(m_model->activityStatusBanner());
    // Only the four exports remain, with no temporary files beside them.
    EXPECT_EQ(entries(outFolder()), (QList<QString>{QStringLiteral("t.csv"), QStringLiteral("t.html"),
                                                    QStringLiteral("t.pdf"), QStringLiteral("t.txt")}));
}

TEST_F(ExportTest, AWriteFailingMidwayKeepsTheOldFile)
{
    selectExplicitly(QStringLiteral("solo"));
    const QString path = outPath(QStringLiteral("t.csv"));
    writeFile(path, QByteArrayLiteral("the old file"));
    // The 40-byte limit makes the CSV write fail partway through.
    m_model->exports().setSaveDeviceWrapper(
        [](QIODevice& file) -> std::unique_ptr<QIODevice> { return std::make_unique<FailingAfterDevice>(file, 40); });
    m_panels->saveAnswer = path;
    runExport(conversationExports[2].run);
    // The old contents survive, and no partial or temporary file is left beside them.
    EXPECT_EQ(readAll(path), QByteArrayLiteral("the old file"));
    EXPECT_EQ(entries(outFolder()), QList<QString>{QStringLiteral("t.csv")});
    ASSERT_TRUE(m_model->alertInfo());
    EXPECT_EQ(m_model->alertInfo()->title, u"Export Failed");
    // The message names "the export" and is followed by the device's error text.
    EXPECT_TRUE(m_model->alertInfo()->message.startsWith(QStringLiteral("Could not write \u201Cthe export\u201D: ")))
        << m_model->alertInfo()->message.toStdString();
    EXPECT_EQ(m_model->statusMessage(), AppViewModel::defaultStatusMessage);
    EXPECT_FALSE(m_model->activityStatusBanner());
}

TEST_F(ExportTest, JSONFolderExportShowsProgressThenTheFolder)
{
    storePictures();
    refresh(false);
    selectExplicitly(QStringLiteral("pics"));

    // Both runs pick the same folder: the first makes pics-json with its attachment, and the
    // second finds that name taken, uses pics-json-2 and copies no attachment.
    for (const bool include : {true, false}) {
        SCOPED_TRACE(include);
        m_panels->folderAnswer = FilePanels::JSONExportFolderChoice{outFolder(), include};
        QFuture<void> running = m_model->exportSelectedThreadJSON();
        EXPECT_TRUE(m_model->isBusy());
        // The true flag marks a progress banner, shown before the work on the pool ends.
        EXPECT_EQ(m_model->activityStatusBanner(),
                  (ActivityStatusBanner{QStringLiteral("Exporting JSON\u2026"), true}));
        ASSERT_TRUE(AppTestSupport::waitFor(running));
        EXPECT_FALSE(m_model->isBusy());
        EXPECT_FALSE(m_model->exportProgress());
        const QString folder = include ? QStringLiteral("pics-json") : QStringLiteral("pics-json-2");
        const QString text = QStringLiteral("Saved JSON export in ") + folder + QLatin1Char('.');
        EXPECT_EQ(m_model->statusMessage(), text);
        EXPECT_EQ(m_model->activityStatusBanner(), (ActivityStatusBanner{text, false}));
        const QDir exported(outPath(folder));
        // The JSON file is named from the conversation's slug and the export clock's local date.
        EXPECT_TRUE(exported.exists(QStringLiteral("pics-2024-03-05.json")));
        EXPECT_EQ(exported.exists(QStringLiteral("attachments/photo.jpg")), include);
    }
}

TEST_F(ExportTest, JSONFolderFailureRemovesTheProgressBanner)
{
    // The first folder made fails, which is the conversation's own folder.
    useJSONExporter(std::make_shared<FolderFailingFileManager>(1));
    selectExplicitly(QStringLiteral("solo"));
    m_panels->folderAnswer = FilePanels::JSONExportFolderChoice{outFolder(), true};
    runExport(conversationExports[1].run);
    EXPECT_FALSE(m_model->activityStatusBanner());
    ASSERT_TRUE(m_model->alertInfo());
    EXPECT_EQ(m_model->alertInfo()->title, u"JSON Export Failed");
    // The alert quotes the full folder path, then the system's error text.
    EXPECT_EQ(m_model->alertInfo()->message, QStringLiteral("Could not create the folder \u201C") +
                                                 outPath(QStringLiteral("bea-json")) + QStringLiteral("\u201D: ") +
                                                 ExportFileError::systemText(EACCES));
    EXPECT_EQ(m_model->statusMessage(), AppViewModel::defaultStatusMessage);
}

// A user who sees success may delete the originals, so an attachment that could not be copied fails the export.
TEST_F(ExportTest, AnAttachmentThatCannotBeCopiedFailsTheExport)
{
    storePictures();
    useJSONExporter(std::make_shared<CopyFailingFileManager>());
    selectExplicitly(QStringLiteral("pics"));
    const struct {
        Operation run;
        const char16_t* title;
        QString folder;
    } cases[] = {
        {conversationExports[1].run, u"JSON Export Failed", outPath(QStringLiteral("pics-json"))},
        {[](AppViewModel& model) { return model.exportVisibleLibraryJSON(); }, u"Library JSON Export Failed",
         outPath(QStringLiteral("Morrowlark-JSON-Export-2024-03-06/pics-json"))},
    };
    // The library export puts the conversation folder inside its dated folder, so the failing path
    // is one level deeper there.
    for (const auto& row : cases) {
        SCOPED_TRACE(QString::fromUtf16(row.title).toStdString());
        m_panels->folderAnswer = FilePanels::JSONExportFolderChoice{outFolder(), true};
        runExport(row.run);
        EXPECT_FALSE(m_model->activityStatusBanner());
        ASSERT_TRUE(m_model->alertInfo());
        EXPECT_EQ(m_model->alertInfo()->title, row.title);
        EXPECT_EQ(m_model->alertInfo()->message,
                  QStringLiteral("Could not create the file \u201C%1/attachments/photo.jpg\u201D: %2")
                      .arg(row.folder, ExportFileError::systemText(ENOSPC)));
        EXPECT_EQ(m_model->statusMessage(), AppViewModel::defaultStatusMessage);
        // Clearing the alert makes sure that the second row's alert is its own.
        m_model->setAlertInfo(std::nullopt);
    }
}

TEST_F(ExportTest, NothingToExportOpensNoPanel)
{
    // The privacy reset leaves nothing visible to export.
    m_model->resetSessionForPrivacy();
    runExport([](AppViewModel& model) { return model.exportVisibleLibraryJSON(); });
    // The export refuses before opening any panel and explains why in an alert.
    EXPECT_TRUE(m_panels->folderRequests.isEmpty());
    ASSERT_TRUE(m_model->alertInfo());
    EXPECT_EQ(m_model->alertInfo()->title, u"Nothing to Export");
    EXPECT_EQ(m_model->alertInfo()->message, u"Import conversations first, then export your library as JSON.");
}

TEST_F(ExportTest, LibraryExportWritesEveryVisibleEntryIntoTheUTCDatedFolder)
{
    m_panels->folderAnswer = FilePanels::JSONExportFolderChoice{outFolder(), true};
    const Operation library = [](AppViewModel& model) { return model.exportVisibleLibraryJSON(); };
    QFuture<void> running = library(*m_model);
    // The progress banner shows as soon as the call returns.
    EXPECT_EQ(m_model->activityStatusBanner(),
              (ActivityStatusBanner{QStringLiteral("Exporting library JSON\u2026"), true}));
    ASSERT_TRUE(AppTestSupport::waitFor(running));
    ASSERT_EQ(m_panels->folderRequests.size(), 1);
    EXPECT_EQ(m_panels->folderRequests[0].prompt, u"Export Library JSON");

    // 21:30 in New York is already the next day in UTC; the files keep the local day.
    const QString dated = QStringLiteral("Morrowlark-JSON-Export-2024-03-06");
    EXPECT_EQ(entries(outFolder()), QList<QString>{dated});
    // The merged entry's folder is named from the slug of its visible title.
    const QString merged = slugified(m_model->visibleThreadTitleByID().value(mergedID()));
    QList<QString> firstRun{QStringLiteral("bea-json"), merged + QStringLiteral("-json"), QStringLiteral("group-json")};
    // Sorted because entries() lists names in sorted order.
    std::sort(firstRun.begin(), firstRun.end());
    EXPECT_EQ(entries(outPath(dated)), firstRun);
    EXPECT_TRUE(QFileInfo::exists(outPath(dated + QStringLiteral("/bea-json/bea-2024-03-05.json"))));
    // The merged entry is one conversation holding both stored ones.
    const QByteArray mergedJSON = readAll(outPath(dated + QStringLiteral("/%1-json/%1-2024-03-05.json").arg(merged)));
    EXPECT_TRUE(mergedJSON.contains("coffee tomorrow") && mergedJSON.contains("cafe again"));
    const QString text = QStringLiteral("Saved 3 JSON conversation export(s) in ") + dated + QLatin1Char('.');
    EXPECT_EQ(m_model->statusMessage(), text);
    EXPECT_EQ(m_model->activityStatusBanner(), (ActivityStatusBanner{text, false}));

    // A second run on the same UTC day puts its folders beside the first run's.
    runExport(library);
    QList<QString> both = firstRun;
    both << QStringLiteral("bea-json-2") << merged + QStringLiteral("-json-2") << QStringLiteral("group-json-2");
    std::sort(both.begin(), both.end());
    EXPECT_EQ(entries(outPath(dated)), both);
}

TEST_F(ExportTest, LibraryExportSkipsEntriesDeletedMeanwhile)
{
    // The deletion happens after the model listed the library, so the export still tries three
    // entries and must skip the missing one without failing.
    ASSERT_TRUE(AppTestSupport::waitFor(m_store->deleteThread(QStringLiteral("group"))));
    m_panels->folderAnswer = FilePanels::JSONExportFolderChoice{outFolder(), false};
    runExport([](AppViewModel& model) { return model.exportVisibleLibraryJSON(); });
    EXPECT_EQ(entries(outPath(QStringLiteral("Morrowlark-JSON-Export-2024-03-06"))).size(), 2);
    EXPECT_EQ(m_model->statusMessage(), u"Saved 2 JSON conversation export(s) in Morrowlark-JSON-Export-2024-03-06.");
    EXPECT_FALSE(m_model->alertInfo());
}

TEST_F(ExportTest, LibraryExportStopsAtTheFirstFailure)
{
    for (const QString& id : {QStringLiteral("four"), QStringLiteral("five")}) {
        const QString other = id + QStringLiteral("@x.org");
        store(
            conversation(id, id, {other},
                         {Message(id + QStringLiteral("-1")).body("hi").at("2024-03-01T10:00:00-05:00").from(other)}));
    }
    // The second folder creation fails, so the export stops after making one conversation folder.
    useJSONExporter(std::make_shared<FolderFailingFileManager>(2));
    // Five visible entries: the fixture's three plus the two stored above.
    ASSERT_EQ(rowIDs().size(), 5);
    m_panels->folderAnswer = FilePanels::JSONExportFolderChoice{outFolder(), true};
    runExport([](AppViewModel& model) { return model.exportVisibleLibraryJSON(); });
    EXPECT_EQ(entries(outPath(QStringLiteral("Morrowlark-JSON-Export-2024-03-06"))).size(), 1);
    EXPECT_FALSE(m_model->activityStatusBanner());
    ASSERT_TRUE(m_model->alertInfo());
    EXPECT_EQ(m_model->alertInfo()->title, u"Library JSON Export Failed");
    EXPECT_TRUE(m_model->alertInfo()->message.startsWith(u"Could not create the folder"));
    EXPECT_EQ(m_model->statusMessage(), AppViewModel::defaultStatusMessage);
}

TEST_F(ExportTest, ALongGroupTitleNeverFailsAnExport)
{
    QStringList names;
    for (int i = 0; i < 14; ++i)
        names.append(QStringLiteral("Christopher Montgomery"));
    const QString title = names.join(QStringLiteral(", "));
    store(conversation(QStringLiteral("long"), title, {QStringLiteral("c@x.org")},
                       {Message("l1").body("hi").at("2024-03-01T10:00:00-05:00").from("c@x.org")}));
    refresh(false);
    selectExplicitly(QStringLiteral("long"));
    for (const ExportCase& row : conversationExports)
        runExport(row.run);
    ASSERT_EQ(m_panels->saveRequests.size(), 4);
    const QString slug = slugified(title);
    const QList<std::pair<QString, QString>> expected = {{title, QStringLiteral("-2024-03-05_21-30.pdf")},
                                                         {slug, QStringLiteral("-2024-03-05.csv")},
                                                         {slug, QStringLiteral("-2024-03-05.txt")},
                                                         {slug, QStringLiteral("-2024-03-05.html")}};
    for (qsizetype i = 0; i < 4; ++i) {
        const QString& name = m_panels->saveRequests[i].suggestedName;
        // Each suggested name stays within 255 minus 11 bytes in UTF-8.
        EXPECT_LE(name.toUtf8().size(), 255 - 11) << name.toStdString();
        EXPECT_TRUE(name.endsWith(expected[i].second)) << name.toStdString();
        // Cutting the suffix off must leave a prefix of the full title or slug, so only its end
        // was cut.
        EXPECT_TRUE(expected[i].first.startsWith(name.chopped(expected[i].second.size()))) << name.toStdString();
    }

    m_panels->folderAnswer = FilePanels::JSONExportFolderChoice{outFolder(), true};
    runExport([](AppViewModel& model) { return model.exportVisibleLibraryJSON(); });
    EXPECT_FALSE(m_model->alertInfo());
    // Four: the long conversation plus the fixture's three.
    EXPECT_EQ(m_model->statusMessage(), u"Saved 4 JSON conversation export(s) in Morrowlark-JSON-Export-2024-03-06.");
}

TEST(LibraryExportText, CountsInTheUsersLocale)
{
    // 1234 is printed with the locale's group separator, as 1,234.
    EXPECT_EQ(ThreadExports::libraryExportSuccessText(1234, QStringLiteral("F")),
              u"Saved 1,234 JSON conversation export(s) in F.");
}

// A lock while an export runs lets it write its file, but nothing on screen names it afterwards.
TEST_F(ExportTest, ALockMidExportWritesTheFileButShowsNothing)
{
    // Without the gate a fast pool could end the export inside the call that starts it, before the lock.
    const auto gate = std::make_shared<Gate>();
    // Both the file manager's steps and the save device wait at the gate, so every kind of export
    // is held on the pool.
    useJSONExporter(std::make_shared<GatedFileManager>(gate));
    m_model->exports().setSaveDeviceWrapper([gate](QIODevice& file) -> std::unique_ptr<QIODevice> {
        gate->pass();
        // The unlimited device never fails; it only lets the wrapper wait at the gate first.
        return std::make_unique<FailingAfterDevice>(file, std::numeric_limits<qint64>::max());
    });
    m_panels->saveAnswer = outPath(QStringLiteral("locked"));
    m_panels->folderAnswer = FilePanels::JSONExportFolderChoice{outFolder(), true};
    const ExportCase library{"library JSON", [](AppViewModel& model) { return model.exportVisibleLibraryJSON(); },
                             false};
    QList<ExportCase> rows(std::begin(conversationExports), std::end(conversationExports));
    rows.append(library);
    for (const ExportCase& row : rows) {
        SCOPED_TRACE(row.name);
        // Each row starts from a fresh listing and selection, because the previous row's privacy
        // reset cleared them, and from an empty output folder.
        refresh(false);
        selectExplicitly(QStringLiteral("solo"));
        QDir(outFolder()).removeRecursively();
        ASSERT_TRUE(QDir().mkpath(outFolder()));
        // The gate is shut before the export starts, so its work waits on the pool until after the
        // reset.
        gate->shut();
        QFuture<void> running = row.run(*m_model);
        EXPECT_TRUE(m_model->isBusy());
        m_model->resetSessionForPrivacy();
        gate->open();
        ASSERT_TRUE(AppTestSupport::waitFor(running));
        EXPECT_FALSE(m_model->isBusy());
        expectNothingShown();
        // Exactly one entry: the saved file, the conversation's JSON folder, or the library's
        // dated folder.
        EXPECT_EQ(entries(outFolder()).size(), 1);
        if (row.savesFile) {
            EXPECT_FALSE(readAll(outPath(QStringLiteral("locked"))).isEmpty());
        }
        if (row.run == library.run) {
            // All three of the fixture's entries were exported even though the session was reset
            // during the export.
            EXPECT_EQ(entries(outPath(QStringLiteral("Morrowlark-JSON-Export-2024-03-06"))).size(), 3);
        }
    }
}

// The names the exports print: Contacts names (the fixture's nickname wins) while the setting is on, the stored labels'
// own forms when off.
TEST_F(ViewModelFixture, ExportNameResolutionsFollowTheContactsSetting)
{
    // Installs the fixture's Contacts, where the nickname for the stored phone label is used when
    // names are on.
    AppTestSupport::installFixtureContacts();
    const QString carolLabel = QStringLiteral("+1 555 010 0003");
    ThreadDetail thread;
    thread.id = QStringLiteral("t");
    thread.title = carolLabel;
    thread.participants = {{QStringLiteral("p1"), carolLabel}, {QStringLiteral("you"), QStringLiteral("You")}};
    const auto record = [](const char* id, const char* senderID, const QString& label, bool outgoing) {
        MessageRecord message;
        message.id = QString::fromUtf8(id);
        message.senderID = QString::fromUtf8(senderID);
        message.senderDisplayName = label;
        message.isOutgoing = outgoing;
        return message;
    };
    thread.messages = {record("m1", "you", QStringLiteral("You"), true), record("m2", "p1", carolLabel, false),
                       record("m3", "x", QStringLiteral("Stranger"), false)};

    for (const bool useNames : {true, false}) {
        SCOPED_TRACE(useNames);
        m_settings->setUseContactsNames(useNames);
        QFuture<PDFNameResolution> pdf = m_model->exports().pdfNameResolution(thread);
        ASSERT_TRUE(AppTestSupport::waitFor(pdf));
        // With the setting off, the stored label is shown in its formatted phone-number form.
        const QString carol = useNames ? QStringLiteral("carol jones") : QStringLiteral("+1 (555) 010-0003");
        // Participants first, then senders not yet named, keyed by the stored labels.
        const QHash<QString, QString> senders{{carolLabel, carol},
                                              {QStringLiteral("You"), QStringLiteral("You")},
                                              {QStringLiteral("Stranger"), QStringLiteral("Stranger")}};
        EXPECT_EQ(pdf.result().senderNames, senders);
        EXPECT_EQ(pdf.result().threadTitle, carol);

        QFuture<ThreadJSONNameResolution> json = m_model->exports().jsonNameResolution(thread);
        ASSERT_TRUE(AppTestSupport::waitFor(json));
        // The outgoing sender is named "Me" in JSON whatever the setting.
        EXPECT_EQ(json.result().senderNamesByID.value(QStringLiteral("you")), u"Me");
        EXPECT_EQ(json.result().senderNamesByID.value(QStringLiteral("p1")), carol);
        // Contact identifiers are included only while Contacts names are in use.
        EXPECT_EQ(json.result().contactIdentifiersByParticipantID.contains(QStringLiteral("p1")), useNames);
    }
}
