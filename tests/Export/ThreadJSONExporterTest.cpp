/*
 * Exercises ThreadJSONExporter end to end in real temporary folders. It writes a thread's JSON
 * document into a fresh folder named from the thread title and, when asked, copies each
 * attachment's source file into an attachments subfolder while recording size and checksum. The
 * fixture keeps separate source and destination folders, builds threads whose messages carry given
 * attachment lists, and reads the written document back. FailingFileManager stands in for the
 * system file manager to inject write, create and folder errors. The tests cover copy naming and
 * deduplication, which sources are read, cleanup after failure, name length limits, progress,
 * folder uniqueness, exact document content with key order, and the static naming helpers.
 */
#include "Export/ThreadJSONExporter.h"
#include "Export/ExportFileError.h"
#include "Export/ThreadJSONExportAppVersion.h"
#include "Export/ThreadJSONNameResolution.h"
#include "ExportTestSupport.h"
#include "Utilities/StringHelpers.h"
#include "support/TestSupport.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QUrl>
#include <sys/stat.h>

#include <gtest/gtest.h>

using namespace ExportTestSupport;
using TestMessages::Message;

namespace {

// Expected checksums for files holding abc and for an empty file, compared as the lowercase hex
// strings written here.
const QString abcSHA256 = QStringLiteral("ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
const QString emptySHA256 = QStringLiteral("e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
// Millisecond precision checks that timestamps keep their fraction; the date in file names depends
// on the time zone each run passes.
const QDateTime exportedAt = TestSupport::instant(QStringLiteral("2024-03-06T02:30:00.999Z"));

// Whether the keys of every object in a JSON text come in ascending order, as the text has them.
bool keysSortedEverywhere(const QByteArray& text, QString& failure)
{
    // One Level per open bracket. expectKey is set at an object's start and after each comma, so
    // only the first string after them is taken as a key and values are skipped.
    struct Level {
        bool isObject;
        QString lastKey;
        bool expectKey;
    };
    QList<Level> levels;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '{' || c == '[') {
            levels.append({c == '{', QString(), c == '{'});
        } else if (c == '}' || c == ']') {
            levels.removeLast();
        } else if (c == ',') {
            if (!levels.isEmpty() && levels.last().isObject)
                levels.last().expectKey = true;
        } else if (c == '"') {
            // Finds the closing quote, stepping over each backslash together with the character
            // after it, so escaped quotes do not end the string.
            qsizetype end = i + 1;
            while (text[end] != '"')
                end += text[end] == '\\' ? 2 : 1;
            if (!levels.isEmpty() && levels.last().isObject && levels.last().expectKey) {
                const QString key = QString::fromUtf8(text.mid(i + 1, end - i - 1));
                // Keys must rise strictly in QString order, which compares UTF-16 code units, so a
                // repeated key fails too. Each object's first key is accepted because lastKey
                // starts null.
                if (!levels.last().lastKey.isNull() && !(levels.last().lastKey < key)) {
                    failure = levels.last().lastKey + QStringLiteral(" before ") + key;
                    return false;
                }
                levels.last().lastKey = key;
                levels.last().expectKey = false;
            }
            // Jumping past the whole string keeps brackets, commas and quotes inside strings from
            // being read as structure.
            i = end;
        }
    }
    return true;
}

class ThreadJSONExporterTest : public ::testing::Test {
protected:
    QString source(const QString& name) const { return m_sources.filePath(name); }
    QString destination() const { return m_destination.path(); }

    QString file(const QString& name, const QByteArray& bytes) { return writeFile(source(name), bytes); }

    // File and folder names come from thread.title, not names.threadTitle: a thread titled Trip
    // Photos lands in trip-photos-json although the names say Display Title. Every run uses the
    // same instant and the Tokyo zone.
    ThreadJSONExportResult run(const ThreadDetail& thread, bool includeAttachments = true,
                               std::shared_ptr<ExportFileManager> fileManager = ExportFileManager::system())
    {
        ThreadJSONNameResolution names;
        names.threadTitle = QStringLiteral("Display Title");
        const ThreadJSONExporter exporter(std::move(fileManager), QStringLiteral("9.8"));
        return exporter.exportThread(thread, destination(), includeAttachments, names, exportedAt, tokyo());
    }

    // Returns an empty object when the file is missing or not valid JSON, so later lookups fail
    // rather than crash.
    static QJsonObject document(const ThreadJSONExportResult& result)
    {
        QFile file(result.jsonPath);
        EXPECT_TRUE(file.open(QIODevice::ReadOnly));
        return QJsonDocument::fromJson(file.readAll()).object();
    }

    // The attachment objects of all messages, in order.
    static QList<QJsonObject> attachmentsOf(const QJsonObject& document)
    {
        QList<QJsonObject> result;
        for (const QJsonValue message : document[QStringLiteral("messages")].toArray()) {
            for (const QJsonValue attachment : message[QStringLiteral("attachments")].toArray())
                result.append(attachment.toObject());
        }
        return result;
    }

    // One message per inner list, with ids m1, m2 and so on, each incoming from p1 with body hi
    // and carrying that list unchanged.
    static ThreadDetail threadWith(const QList<QList<AttachmentRecord>>& attachmentsPerMessage)
    {
        ThreadDetail thread;
        thread.id = QStringLiteral("thread-1");
        thread.title = QStringLiteral("Trip Photos");
        thread.importedAt = TestSupport::instant(QStringLiteral("2024-03-01T10:00:00.125Z"));
        int n = 0;
        for (const QList<AttachmentRecord>& attachments : attachmentsPerMessage) {
            MessageRecord record =
                Message(QStringLiteral("m%1").arg(++n)).at("2024-03-04T09:00:00Z").from("p1", "Ann").body("hi");
            record.attachments = attachments;
            thread.messages.append(record);
        }
        return thread;
    }

    // m_sources is built from m_sourceFolder's path, so it must stay declared after it.
    QTemporaryDir m_sourceFolder;
    QDir m_sources{m_sourceFolder.path()};
    QTemporaryDir m_destination;
};

} // namespace

TEST_F(ThreadJSONExporterTest, CopyNamesSizesAndChecksums)
{
    const QString abc = file(QStringLiteral("abc.txt"), "abc");
    const QString empty = file(QStringLiteral("empty.bin"), {});
    // Makes the subfolder that the percent-encoded file URL below points into.
    QDir(source(QStringLiteral("dir with space"))).mkpath(QStringLiteral("."));
    const QString spaced = file(QStringLiteral("dir with space/x y.txt"), "abc");
    const QString upper = file(QStringLiteral("IMG.JPG"), "upper");
    const QString lower = file(QStringLiteral("img.jpg"), "lower");
    QFile::link(abc, source(QStringLiteral("link-to-abc")));
    // The %20 sequences must be decoded to reach dir with space/x y.txt.
    const QString fileURL = QStringLiteral("file://") + source(QStringLiteral("dir%20with%20space/x%20y.txt"));
    Q_UNUSED(spaced);

    // In order, the cases are: a padded path that is trimmed, a missing file, two names differing
    // only in case, a name with a subfolder reduced to its last part, repeated names with and
    // without an extension, names unusable as files that fall back to attachment plus the id, a
    // repeated id, a file URL and a symbolic link.
    const ThreadDetail thread = threadWith({
        {attachment(QStringLiteral("a1"), QStringLiteral("abc.txt"), abc),
         attachment(QStringLiteral("a2"), QStringLiteral("empty.bin"),
                    QStringLiteral("  ") + empty + QStringLiteral("\n")),
         attachment(QStringLiteral("a3"), QStringLiteral("missing.txt"), source(QStringLiteral("missing.txt")))},
        {attachment(QStringLiteral("a4"), QStringLiteral("IMG.JPG"), upper),
         attachment(QStringLiteral("a5"), QStringLiteral("img.jpg"), lower)},
        {attachment(QStringLiteral("p1"), QStringLiteral("photo.jpg"), abc),
         attachment(QStringLiteral("p2"), QStringLiteral("sub/photo.jpg"), abc),
         attachment(QStringLiteral("p3"), QStringLiteral("photo.jpg"), abc)},
        {attachment(QStringLiteral("n1"), QStringLiteral("notes"), abc),
         attachment(QStringLiteral("n2"), QStringLiteral("notes"), abc)},
        {attachment(QStringLiteral("Blank ID"), QStringLiteral("   "), abc),
         attachment(QStringLiteral("dot"), QStringLiteral("."), abc),
         attachment(QStringLiteral("dotdot"), QStringLiteral("a/.."), abc),
         attachment(QStringLiteral("nul"), QString::fromUtf8("x\0y", 3), abc)},
        // The same id again in a later message is not copied twice.
        {attachment(QStringLiteral("a1"), QStringLiteral("abc.txt"), abc)},
        {attachment(QStringLiteral("u1"), QStringLiteral("x y.txt"), fileURL),
         attachment(QStringLiteral("l1"), QStringLiteral("linked.txt"), source(QStringLiteral("link-to-abc")))},
    });
    const ThreadJSONExportResult result = run(thread);
    // The folder name is the title's slug followed by -json.
    EXPECT_EQ(result.folderPath, QDir(destination()).filePath(QStringLiteral("trip-photos-json")));
    // 02:30 UTC on 6 March is 11:30 in Tokyo.
    EXPECT_EQ(result.jsonPath, QDir(result.folderPath).filePath(QStringLiteral("trip-photos-2024-03-06.json")));

    // relative_path, presence of size_bytes and, when given, checksum_sha256 for each attachment
    // object in document order. The repeated a1 points at the first copy, and IMG.JPG and img.jpg
    // collide regardless of case, so the second is renamed; their checksums are not checked.
    const struct {
        const char* relativePath; // empty: not copied
        int size;                 // -1: absent
        QString checksum;
    } expected[] = {
        {"attachments/abc.txt", 3, abcSHA256},
        {"attachments/empty.bin", 0, emptySHA256},
        {"", -1, {}},
        {"attachments/IMG.JPG", 5, {}},
        {"attachments/img-2.jpg", 5, {}},
        {"attachments/photo.jpg", 3, abcSHA256},
        {"attachments/photo-2.jpg", 3, abcSHA256},
        {"attachments/photo-3.jpg", 3, abcSHA256},
        {"attachments/notes", 3, abcSHA256},
        {"attachments/notes-2", 3, abcSHA256},
        {"attachments/attachment-blank-id", 3, abcSHA256},
        {"attachments/attachment-dot", 3, abcSHA256},
        {"attachments/attachment-dotdot", 3, abcSHA256},
        {"attachments/attachment-nul", 3, abcSHA256},
        {"attachments/abc.txt", 3, abcSHA256},
        {"attachments/x y.txt", 3, abcSHA256},
        // A link is never followed, even to a file beside it.
        {"", -1, {}},
    };
    const QList<QJsonObject> attachments = attachmentsOf(document(result));
    ASSERT_EQ(attachments.size(), std::size(expected));
    for (qsizetype i = 0; i < attachments.size(); ++i) {
        const QJsonObject& object = attachments[i];
        const auto& want = expected[i];
        SCOPED_TRACE(QJsonDocument(object).toJson(QJsonDocument::Compact).toStdString());
        EXPECT_EQ(object[QStringLiteral("relative_path")].toString(), QString::fromUtf8(want.relativePath));
        EXPECT_EQ(object.contains(QStringLiteral("size_bytes")), want.size >= 0);
        EXPECT_EQ(object[QStringLiteral("size_bytes")].toInt(-1), want.size);
        // Checks the checksum when one is listed; for absent files it expects none at all, since a
        // missing key reads as an empty string.
        if (!want.checksum.isEmpty() || want.size < 0) {
            EXPECT_EQ(object[QStringLiteral("checksum_sha256")].toString(), want.checksum);
        }
        // Every record in this test comes out with uti image.
        EXPECT_EQ(object[QStringLiteral("uti")].toString(), QStringLiteral("image"));
        if (!QString::fromUtf8(want.relativePath).isEmpty()) {
            QFile copy(QDir(result.folderPath).filePath(QString::fromUtf8(want.relativePath)));
            EXPECT_TRUE(copy.open(QIODevice::ReadOnly));
            EXPECT_EQ(copy.size(), want.size);
        }
    }
    // Nothing else was copied: one copy per id.
    EXPECT_EQ(QDir(QDir(result.folderPath).filePath(QStringLiteral("attachments"))).entryList(QDir::Files).size(), 14);
}

TEST_F(ThreadJSONExporterTest, HomeRelativePathsAreExpanded)
{
    const QByteArray savedHome = qgetenv("HOME");
    // HOME points at the source folder only for the run, so ~/in-home.txt names the file just
    // written there.
    qputenv("HOME", m_sourceFolder.path().toUtf8());
    file(QStringLiteral("in-home.txt"), "abc");
    const ThreadJSONExportResult result = run(threadWith(
        {{attachment(QStringLiteral("h1"), QStringLiteral("in-home.txt"), QStringLiteral("~/in-home.txt"))}}));
    qputenv("HOME", savedHome);
    const QJsonObject object = attachmentsOf(document(result)).value(0);
    EXPECT_EQ(object[QStringLiteral("checksum_sha256")].toString(), abcSHA256);
    EXPECT_EQ(object[QStringLiteral("relative_path")].toString(), QStringLiteral("attachments/in-home.txt"));
}

TEST_F(ThreadJSONExporterTest, ALinkInTheMessagesFolderNeverCarriesAFileOut)
{
    QTemporaryDir elsewhere;
    const QString secret = writeFile(QDir(elsewhere.path()).filePath(QStringLiteral("shadow")), "root:x");
    QDir(elsewhere.path()).mkpath(QStringLiteral("ssh"));
    writeFile(QDir(elsewhere.path()).filePath(QStringLiteral("ssh/id_ed25519")), "key");
    const QString messages = source(QStringLiteral("Messages/Attachments"));
    QDir().mkpath(messages);
    // A link inside the messages folder to a file outside it.
    QFile::link(secret, messages + QStringLiteral("/shadow.jpg"));
    // A link inside the messages folder to a folder outside it.
    QFile::link(QDir(elsewhere.path()).filePath(QStringLiteral("ssh")), messages + QStringLiteral("/ab"));
    // The library's own snapshot is still described when the library folder is reached through a link.
    writeFile(QDir(elsewhere.path()).filePath(QStringLiteral("snapshot.json")), "abc");
    QFile::link(elsewhere.path(), source(QStringLiteral("library")));

    // Four ways in through the links: directly, through the folder link, as a file URL, and
    // through a .. step back into the same folder.
    ThreadDetail thread = threadWith({{
        attachment(QStringLiteral("s"), QStringLiteral("shadow.jpg"), messages + QStringLiteral("/shadow.jpg")),
        attachment(QStringLiteral("k"), QStringLiteral("key.txt"), messages + QStringLiteral("/ab/id_ed25519")),
        attachment(QStringLiteral("u"), QStringLiteral("url.jpg"),
                   QUrl::fromLocalFile(messages + QStringLiteral("/shadow.jpg")).toString()),
        attachment(QStringLiteral("d"), QStringLiteral("dots.jpg"),
                   messages + QStringLiteral("/../Attachments/shadow.jpg")),
    }});
    thread.rawArchivePath = source(QStringLiteral("library/snapshot.json"));
    const ThreadJSONExportResult result = run(thread);
    for (const QJsonObject& object : attachmentsOf(document(result))) {
        // Attachments that are not read carry only filename and uti: no path, size or checksum.
        EXPECT_EQ(object.keys(), QStringList({QStringLiteral("filename"), QStringLiteral("uti")}))
            << object[QStringLiteral("filename")].toString().toStdString();
    }
    // The attachments folder exists because these attachments name sources, but it stays empty; in
    // DocumentContent no attachment names a source and no folder is made.
    EXPECT_TRUE(QDir(QDir(result.folderPath).filePath(QStringLiteral("attachments"))).isEmpty());
    // The raw archive path runs through a link to a folder, yet its checksum is still written.
    EXPECT_EQ(document(result)[QStringLiteral("source")][QStringLiteral("source_archive_sha256")].toString(),
              abcSHA256);
}

TEST_F(ThreadJSONExporterTest, OnlyRegularFilesAreRead)
{
    const QString fifo = source(QStringLiteral("fifo"));
    // Opening a named pipe for reading waits for a writer, so the test would hang if the exporter
    // tried to read it.
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    QFile::link(source(QStringLiteral("nowhere")), source(QStringLiteral("dangling")));
    // A pipe, a device, a folder, a dangling link and a URL with an invalid percent escape: none
    // is a readable regular file, so none gets a size or a checksum.
    const ThreadDetail thread = threadWith({{
        attachment(QStringLiteral("f"), QStringLiteral("fifo"), fifo),
        attachment(QStringLiteral("z"), QStringLiteral("zero"), QStringLiteral("/dev/zero")),
        attachment(QStringLiteral("d"), QStringLiteral("folder"), m_sourceFolder.path()),
        attachment(QStringLiteral("l"), QStringLiteral("dangling"), source(QStringLiteral("dangling"))),
        attachment(QStringLiteral("u"), QStringLiteral("bad url"), QStringLiteral("file://%zz")),
    }});
    const ThreadJSONExportResult result = run(thread);
    for (const QJsonObject& object : attachmentsOf(document(result))) {
        EXPECT_EQ(object.keys(), QStringList({QStringLiteral("filename"), QStringLiteral("uti")}))
            << object[QStringLiteral("filename")].toString().toStdString();
    }
    EXPECT_TRUE(QDir(QDir(result.folderPath).filePath(QStringLiteral("attachments"))).isEmpty());
}

TEST_F(ThreadJSONExporterTest, ACopyFailingAtTheDestinationFailsTheExportAndIsRemoved)
{
    // Larger than one read, so the copy fails after its first chunk.
    const QString bigPath = file(QStringLiteral("big.bin"), QByteArray(1536 * 1024, 'x'));
    // big.bin is 1536 KiB, more than the write limit below allows.
    const QString small = file(QStringLiteral("small.bin"), "abc");
    auto failing = std::make_shared<FailingFileManager>();
    // The limit lets small.bin's 3 bytes and part of big.bin through before writes fail; the
    // message carries the system text for no space.
    failing->writeLimit = 1024 * 1024 + 10;
    const ThreadDetail thread = threadWith({{attachment(QStringLiteral("s1"), QStringLiteral("small.bin"), small),
                                             attachment(QStringLiteral("b1"), QStringLiteral("big.bin"), bigPath),
                                             attachment(QStringLiteral("s2"), QStringLiteral("later.bin"), small)}});
    // The export must throw; reaching FAIL means it returned normally.
    try {
        run(thread, true, failing);
        FAIL() << "no error";
    } catch (const ExportFileError& error) {
        EXPECT_EQ(error.errorDescription(),
                  QStringLiteral("Could not copy \u201Cbig.bin\u201D into the export: No space left on device"));
    }
    const QDir folder(QDir(destination()).filePath(QStringLiteral("trip-photos-json")));
    // The earlier copy stays, the partial big.bin is removed, later.bin is absent, and no JSON
    // file was written into the folder.
    EXPECT_EQ(QDir(folder.filePath(QStringLiteral("attachments"))).entryList(QDir::Files),
              QStringList({QStringLiteral("small.bin")}));
    EXPECT_EQ(folder.entryList(QDir::Files), QStringList());
}

TEST_F(ThreadJSONExporterTest, ACopyThatCannotBeCreatedFailsTheExport)
{
    const QString abc = file(QStringLiteral("abc.txt"), "abc");
    auto failing = std::make_shared<FailingFileManager>();
    // The file manager refuses to create this one destination file with ENAMETOOLONG; the message
    // names that full destination path.
    failing->failingFile = QDir(destination()).filePath(QStringLiteral("trip-photos-json/attachments/abc.txt"));
    failing->fileError = ENAMETOOLONG;
    try {
        run(threadWith({{attachment(QStringLiteral("a1"), QStringLiteral("abc.txt"), abc)}}), true, failing);
        FAIL() << "no error";
    } catch (const ExportFileError& error) {
        EXPECT_EQ(
            error.errorDescription(),
            QStringLiteral("Could not create the file \u201C%1\u201D: File name too long").arg(failing->failingFile));
    }
}

TEST_F(ThreadJSONExporterTest, LongAttachmentNamesAreShortenedKeepingTheirExtension)
{
    const QString abc = file(QStringLiteral("abc.txt"), "abc");
    const QString cyrillic = QString(198, QChar(0x044F)) + QStringLiteral(".jpeg"); // 401 bytes of UTF-8
    const QString bare = QString(300, u'x');
    const QString dotted = QStringLiteral("a.") + QString(300, u'b');
    const ThreadDetail thread =
        threadWith({{attachment(QStringLiteral("c1"), cyrillic, abc), attachment(QStringLiteral("c2"), cyrillic, abc),
                     attachment(QStringLiteral("x1"), bare, abc), attachment(QStringLiteral("d1"), dotted, abc)}});
    const ThreadJSONExportResult result = run(thread);
    const QList<QJsonObject> attachments = attachmentsOf(document(result));
    ASSERT_EQ(attachments.size(), 4);
    // Each Cyrillic letter is 2 bytes, so 125 letters plus .jpeg make 250 + 5 = 255 bytes. The -2
    // suffix costs 2 more bytes, so one more letter goes: 248 + 7 = 255.
    const QString cut = QString(125, QChar(0x044F));
    // A name without a usable extension is simply cut to 255 bytes. In a. plus 300 b, the part
    // after the dot is too long to keep as an extension, so the whole name is cut.
    const QStringList expected = {cut + QStringLiteral(".jpeg"), cut.left(124) + QStringLiteral("-2.jpeg"),
                                  QString(255, u'x'), QStringLiteral("a.") + QString(253, u'b')};
    for (qsizetype i = 0; i < attachments.size(); ++i) {
        const QString relative = attachments[i][QStringLiteral("relative_path")].toString();
        EXPECT_EQ(relative, QStringLiteral("attachments/") + expected[i]) << i;
        // The document keeps the original filename; only the copy's name is shortened.
        EXPECT_EQ(attachments[i][QStringLiteral("filename")].toString(), thread.messages[0].attachments[i].filename);
        EXPECT_TRUE(QFileInfo::exists(QDir(result.folderPath).filePath(relative))) << i;
    }
}

TEST_F(ThreadJSONExporterTest, WithoutAttachmentsNothingIsCopiedButFilesAreDescribed)
{
    const QString abc = file(QStringLiteral("abc.txt"), "abc");
    // With includeAttachments false there is no folder and no relative_path, but the source is
    // still read for size and checksum.
    const ThreadJSONExportResult result =
        run(threadWith({{attachment(QStringLiteral("a1"), QStringLiteral("abc.txt"), abc)}}), false);
    EXPECT_FALSE(QFileInfo::exists(QDir(result.folderPath).filePath(QStringLiteral("attachments"))));
    const QJsonObject object = attachmentsOf(document(result)).value(0);
    EXPECT_FALSE(object.contains(QStringLiteral("relative_path")));
    EXPECT_EQ(object[QStringLiteral("size_bytes")].toInt(), 3);
    EXPECT_EQ(object[QStringLiteral("checksum_sha256")].toString(), abcSHA256);
}

TEST_F(ThreadJSONExporterTest, ProgressCountsTheBytesOfTheSourceFiles)
{
    const QString abc = file(QStringLiteral("abc.txt"), "abc");
    const QString five = file(QStringLiteral("five.txt"), "12345");
    const ThreadDetail thread = threadWith({{attachment(QStringLiteral("a"), QStringLiteral("abc.txt"), abc),
                                             attachment(QStringLiteral("b"), QStringLiteral("five.txt"), five)},
                                            {attachment(QStringLiteral("c"), QStringLiteral("again.txt"), abc)}});
    QList<std::pair<qint64, qint64>> reports;
    const ThreadJSONExporter exporter(ExportFileManager::system(), QStringLiteral("1"));
    exporter.exportThread(thread, destination(), true, ThreadJSONNameResolution(), exportedAt, tokyo(),
                          [&](qint64 done, qint64 total) {
                              reports.append({done, total});
                          });
    ASSERT_FALSE(reports.isEmpty());
    // The first report arrives after the first copy, at 3 of 8. The total of 8 is 3 + 5 for the
    // two source files, although three attachments are listed, so abc.txt, named twice, is counted
    // once.
    EXPECT_EQ(reports.first(), std::make_pair(qint64(3), qint64(8)));
    EXPECT_EQ(reports.last(), std::make_pair(qint64(8), qint64(8)));
}

TEST_F(ThreadJSONExporterTest, ExportFoldersAreNeverShared)
{
    const ThreadDetail thread = threadWith({});
    // Folders are numbered from -2 upward, and any existing entry blocks its name.
    EXPECT_EQ(QFileInfo(run(thread).folderPath).fileName(), QStringLiteral("trip-photos-json"));
    // A dangling link and a file take their names too.
    QFile::link(source(QStringLiteral("nowhere")), QDir(destination()).filePath(QStringLiteral("trip-photos-json-2")));
    writeFile(QDir(destination()).filePath(QStringLiteral("trip-photos-json-3")), "x");
    // -2 is a dangling link and -3 a file, so the next run gets -4.
    EXPECT_EQ(QFileInfo(run(thread).folderPath).fileName(), QStringLiteral("trip-photos-json-4"));
    EXPECT_EQ(QFileInfo(run(thread).folderPath).fileName(), QStringLiteral("trip-photos-json-5"));

    ThreadDetail untitled = thread;
    // A blank title falls back to thread for both the folder and the JSON file name.
    untitled.title = QStringLiteral("  ");
    const ThreadJSONExportResult result = run(untitled);
    EXPECT_EQ(QFileInfo(result.folderPath).fileName(), QStringLiteral("thread-json"));
    EXPECT_EQ(QFileInfo(result.jsonPath).fileName(), QStringLiteral("thread-2024-03-06.json"));
}

TEST_F(ThreadJSONExporterTest, LongTitlesGiveNamesThatFitTheFileSystem)
{
    const auto joined = [](const QString& name, int count) {
        QStringList names;
        for (int i = 0; i < count; ++i)
            names.append(name);
        return names.join(QStringLiteral(", "));
    };
    // Titles whose slugs are too long to fit. For example, 25 × 9 letters plus 24 hyphens is the
    // 249-byte slug, and adding -2024-03-06.json (16 bytes) would make 265, over the 255-byte
    // limit.
    const struct {
        const char* name;
        QString title;
    } titles[] = {
        {"8 Cyrillic names", joined(QStringLiteral("Екатерина Александрова"), 8)},
        {"14 Latin names", joined(QStringLiteral("Christopher Montgomery"), 14)},
        {"a 249-byte slug", joined(QStringLiteral("abcdefghi"), 25)},
        {"300 emoji", QString(QStringLiteral("👍🏽")).repeated(300)},
    };
    for (const auto& row : titles) {
        SCOPED_TRACE(row.name);
        ThreadDetail thread = threadWith({});
        thread.title = row.title;
        const QString slug = slugified(row.title);
        QStringList folders;
        // Three runs per title check that numbering still fits after shortening.
        for (int attempt = 0; attempt < 3; ++attempt) {
            const ThreadJSONExportResult result = run(thread);
            const QString folder = QFileInfo(result.folderPath).fileName();
            const QString jsonFile = QFileInfo(result.jsonPath).fileName();
            EXPECT_TRUE(QFileInfo(result.jsonPath).isFile());
            EXPECT_LE(folder.toUtf8().size(), 255);
            EXPECT_LE(jsonFile.toUtf8().size(), 255);
            EXPECT_TRUE(jsonFile.endsWith(QStringLiteral("-2024-03-06.json")));
            // The JSON file's stem is a prefix of the slug that keeps at least 200 bytes, or all
            // of a shorter slug.
            const QString stem = jsonFile.chopped(QStringLiteral("-2024-03-06.json").size());
            EXPECT_TRUE(slug.startsWith(stem));
            EXPECT_GE(stem.toUtf8().size(), qMin<qsizetype>(slug.toUtf8().size(), 200));
            // The folder name is that same stem followed by -json, -json-2, -json-3.
            folders.append(folder.mid(stem.size()));
        }
        EXPECT_EQ(folders,
                  QStringList({QStringLiteral("-json"), QStringLiteral("-json-2"), QStringLiteral("-json-3")}));
    }
}

TEST_F(ThreadJSONExporterTest, FolderFailuresCarryTheSystemText)
{
    // A plain file stands where a folder is needed, so creating the folder below it fails with the
    // system text Not a directory; the message names the blocking file, not the requested path.
    const QString blocker = writeFile(QDir(destination()).filePath(QStringLiteral("plain-file")), "x");
    ThreadJSONNameResolution names;
    const ThreadJSONExporter exporter(ExportFileManager::system(), QStringLiteral("1"));
    try {
        exporter.exportThread(threadWith({}), blocker + QStringLiteral("/inside"), true, names, exportedAt, tokyo());
        FAIL() << "no error";
    } catch (const MorrowlarkError& error) {
        EXPECT_EQ(error.errorDescription(),
                  QStringLiteral("Could not create the folder “%1”: Not a directory").arg(blocker));
    }

    auto failing = std::make_shared<FailingFileManager>();
    // The file manager fails to make the export folder itself with EACCES; only the error type is
    // checked.
    failing->failingFolder = QDir(destination()).filePath(QStringLiteral("trip-photos-json"));
    failing->folderError = EACCES;
    EXPECT_THROW(run(threadWith({}), true, failing), ExportFileError);
}

TEST_F(ThreadJSONExporterTest, DocumentContent)
{
    const QString snapshot = file(QStringLiteral("snapshot.json"), "abc");
    ThreadDetail thread;
    thread.id = QStringLiteral("thread-9");
    thread.title = QStringLiteral("Family");
    thread.rawArchivePath = snapshot;
    thread.importedAt = TestSupport::instant(QStringLiteral("2024-03-01T10:00:00.125Z"));
    thread.participants = {{QStringLiteral("p-you"), QStringLiteral("you")},
                           {QStringLiteral("p-bob"), QStringLiteral("+1 (555) 010-0001")},
                           {QStringLiteral("p-ann"), QStringLiteral("ann@example.org")}};
    // The object replacement character is dropped from bodies, giving ab.
    MessageRecord first = Message("m1")
                              .at("2024-03-04T09:00:00.999Z")
                              .from("p-bob", "+1 (555) 010-0001")
                              .body(QStringLiteral("a\uFFFCb"));
    first.service = ServiceKind::sms;
    // Its handle key equals that of p-bob's label, 5550100001, so it is not listed again among
    // that participant's handles.
    first.metadataJSON = QStringLiteral(R"({"sender_handle": " 5550100001 "})");
    // A missing sender shows as Unknown. Only the reaction labelled exactly you is marked is_me,
    // while the padded You is not. The last field replaces the kind only when it has text after
    // trimming.
    first.reactions = {{std::nullopt, std::nullopt, QStringLiteral("👍"), std::nullopt},
                       {std::nullopt, QStringLiteral("  You"), QStringLiteral("❤️"), QStringLiteral(" love ")},
                       {std::nullopt, QStringLiteral("you"), QStringLiteral("x"), QStringLiteral("  ")}};
    AttachmentRecord link = attachment(QStringLiteral("k"), QStringLiteral("site"));
    link.type = AttachmentKind::link;
    AttachmentRecord typed = attachment(QStringLiteral("t"), QStringLiteral("t.bin"));
    // A null MIME type gives an empty uti, and the link kind gives link.
    typed.mimeType = QString();
    first.attachments = {link, typed};
    MessageRecord second = Message("m2").at("2024-03-05T10:00:00Z").from("p-bob", "+1 (555) 010-0001").body("x");
    // A second handle for p-bob, which is added to its handles after the label.
    second.metadataJSON = QStringLiteral(R"({"sender_handle": "+1 555 010 0002"})");
    second.replyToMessageID = QStringLiteral("m1");
    MessageRecord third = Message("m3").at("2024-03-05T11:00:00Z").outgoing("p-you", "You").body("mine");
    thread.messages = {first, second, third};

    ThreadJSONNameResolution names;
    // For message senders the sender map's entry wins over the participant map's. The me
    // participant is shown as Me whatever the participant map holds for it.
    names.threadTitle = QStringLiteral("Bob, Ann");
    names.participantNamesByID = {{QStringLiteral("p-bob"), QStringLiteral("Bob")},
                                  {QStringLiteral("p-you"), QStringLiteral("Ignored")}};
    names.senderNamesByID = {{QStringLiteral("p-bob"), QStringLiteral("Bobby")}};
    names.contactIdentifiersByParticipantID = {{QStringLiteral("p-bob"), QStringLiteral("bobby-smith")}};
    const ThreadJSONExporter exporter(ExportFileManager::system(), QStringLiteral("9.8"));
    const ThreadJSONExportResult result =
        exporter.exportThread(thread, destination(), true, names, exportedAt, newYork());
    // 02:30 UTC on 6 March is still 5 March in New York.
    EXPECT_EQ(QFileInfo(result.jsonPath).fileName(), QStringLiteral("family-2024-03-05.json"));

    QFile file(result.jsonPath);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray text = file.readAll();
    QString failure;
    // QJsonObject comparison ignores key order, so the raw text is checked separately for sorted
    // keys.
    EXPECT_TRUE(keysSortedEverywhere(text, failure)) << failure.toStdString();
    // Timestamps always carry three fractional digits. reply_to_message_id and handle appear only
    // when there is a value, and type is group for this thread of three participants.
    const QJsonObject expected = QJsonDocument::fromJson(R"({
  "exported_at": "2024-03-06T02:30:00.999Z",
  "messages": [
    {
      "attachments": [{"filename": "site", "uti": "link"}, {"filename": "t.bin", "uti": ""}],
      "body": "ab",
      "edited": false,
      "id": "m1",
      "reactions": [
        {"from": {"display_name": "Unknown", "is_me": false}, "kind": "👍"},
        {"from": {"display_name": "You", "is_me": false}, "kind": "love"},
        {"from": {"display_name": "you", "is_me": true}, "kind": "x"}
      ],
      "sender": {"display_name": "Bobby", "handle": "5550100001", "is_me": false},
      "service": "SMS",
      "timestamp": "2024-03-04T09:00:00.999Z"
    },
    {
      "attachments": [],
      "body": "x",
      "edited": false,
      "id": "m2",
      "reactions": [],
      "reply_to_message_id": "m1",
      "sender": {"display_name": "Bobby", "handle": "+1 555 010 0002", "is_me": false},
      "service": "iMessage",
      "timestamp": "2024-03-05T10:00:00.000Z"
    },
    {
      "attachments": [],
      "body": "mine",
      "edited": false,
      "id": "m3",
      "reactions": [],
      "sender": {"display_name": "Me", "is_me": true},
      "service": "iMessage",
      "timestamp": "2024-03-05T11:00:00.000Z"
    }
  ],
  "morrowlark_version": "9.8",
  "schema_version": 2,
  "source": {
    "imported_at": "2024-03-01T10:00:00.125Z",
    "source_archive_sha256": "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"
  },
  "thread": {
    "display_name": "Bob, Ann",
    "first_message_at": "2024-03-04T09:00:00.999Z",
    "id": "thread-9",
    "last_message_at": "2024-03-05T11:00:00.000Z",
    "message_count": 3,
    "participants": [
      {"display_name": "Me", "handles": [], "is_me": true},
      {"cn_contact_identifier": "bobby-smith", "display_name": "Bob",
       "handles": ["+1 (555) 010-0001", "+1 555 010 0002"], "is_me": false},
      {"display_name": "ann@example.org", "handles": ["ann@example.org"], "is_me": false}
    ],
    "type": "group"
  }
})")
                                     .object();
    EXPECT_EQ(QJsonDocument::fromJson(text).object(), expected) << text.toStdString();
    // No attachment has a source, so no attachments folder is made.
    EXPECT_FALSE(QFileInfo::exists(QDir(result.folderPath).filePath(QStringLiteral("attachments"))));
}

TEST_F(ThreadJSONExporterTest, MergedAndEmptyConversations)
{
    ThreadDetail merged;
    merged.title = QStringLiteral("Merged");
    merged.isMergedThread = true;
    merged.importedAt = TestSupport::instant(QStringLiteral("2024-03-01T10:00:00Z"));
    merged.participants = {{QStringLiteral("p1"), QStringLiteral("Ann")},
                           {QStringLiteral("p2"), QStringLiteral("You")}};
    const QJsonObject object = document(run(merged));
    // Without a raw archive path, source holds only imported_at.
    EXPECT_EQ(object[QStringLiteral("source")].toObject().keys(), QStringList({QStringLiteral("imported_at")}));
    const QJsonObject threadObject = object[QStringLiteral("thread")].toObject();
    // Two participants, one of them me, give direct.
    EXPECT_EQ(threadObject[QStringLiteral("type")].toString(), QStringLiteral("direct"));
    EXPECT_EQ(threadObject[QStringLiteral("message_count")].toInt(-1), 0);
    // With no messages the count is 0 and the first and last timestamps are left out.
    EXPECT_FALSE(threadObject.contains(QStringLiteral("first_message_at")));
    EXPECT_FALSE(threadObject.contains(QStringLiteral("last_message_at")));
    EXPECT_TRUE(object[QStringLiteral("messages")].toArray().isEmpty());
}

TEST(ThreadJSONExporter, HandleKeysAndCopyNames)
{
    // Emails and names are trimmed and lowercased. In +1 (555) 010-0001 and 555-010-0001 the
    // non-digits and the leading 1 are dropped to give 5550100001. An 11-digit number starting
    // with 2 is kept whole, and non-ASCII digits are kept as written.
    const struct {
        const char* handle;
        const char* key;
    } keys[] = {
        {" Ann@Example.ORG ", "ann@example.org"}, {"+1 (555) 010-0001", "5550100001"}, {"555-010-0001", "5550100001"},
        {"25550100001", "25550100001"},           {"٥٥٥٠١٠٠٠٠١", "٥٥٥٠١٠٠٠٠١"},        {" Bobby ", "bobby"},
    };
    for (const auto& entry : keys)
        EXPECT_EQ(ThreadJSONExporter::canonicalHandleKey(QString::fromUtf8(entry.handle)),
                  QString::fromUtf8(entry.key));

    using namespace Qt::StringLiterals;
    // Over-long names: a letter under 200 accents is one grapheme of 401 bytes; two dots then a 254-byte grapheme
    // (Hangul leading consonants and an accent) leave only the dots once the grapheme is cut off.
    const QString accents = u"\u0301"_s.repeated(200);
    const QString dotsThenLongGrapheme = u".."_s + u"\u1100"_s.repeated(84) + u"\u0301"_s;
    // used is shared by every row, so each name counts against those chosen before it.
    QSet<QString> used;
    // Collisions ignore case and take -2, then -3, and a path keeps only its last part. A leading
    // dot is not an extension, so .hidden gets -2 at the end, and a trailing dot is dropped when
    // renaming. Blank and dot-only names fall back to attachment plus x-1. For the accents, 1 +
    // 200 × 2 = 401 bytes is cut to 1 + 127 × 2 = 255, and with .jpg to 1 + 125 × 2 + 4 = 255.
    const struct {
        QString preferred;
        QString copyName;
    } names[] = {
        {u"IMG.JPG"_s, u"IMG.JPG"_s},
        {u"img.jpg"_s, u"img-2.jpg"_s},
        {u"a/b/Img.jpg/"_s, u"Img-3.jpg"_s},
        {u".hidden"_s, u".hidden"_s},
        {u".hidden"_s, u".hidden-2"_s},
        {u"notes."_s, u"notes."_s},
        {u"notes."_s, u"notes-2"_s},
        {u"  "_s, u"attachment-x-1"_s},
        {u".."_s, u"attachment-x-1-2"_s},
        {u"a"_s + accents, u"a"_s + accents.left(127)},
        {u"a"_s + accents + u".jpg"_s, u"a"_s + accents.left(125) + u".jpg"_s},
        {dotsThenLongGrapheme, u"attachment"_s},
        {dotsThenLongGrapheme, u"attachment-2"_s},
    };
    for (const auto& entry : names) {
        // The id X 1 supplies the fallback slug x-1.
        const QString copyName = ThreadJSONExporter::uniqueAttachmentFilename(entry.preferred, u"X 1"_s, used);
        EXPECT_EQ(copyName, entry.copyName) << entry.preferred.toStdString();
        EXPECT_LE(copyName.toUtf8().size(), 255) << entry.preferred.toStdString();
    }
}

TEST(ThreadJSONExporter, AppVersionFallsBackWhenTheBuildGivesNone)
{
    // An empty build version falls back to 1.0; any other is passed through unchanged.
    EXPECT_EQ(ThreadJSONExportAppVersion::fromBuildVersion(QString()), QStringLiteral("1.0"));
    EXPECT_EQ(ThreadJSONExportAppVersion::fromBuildVersion(QStringLiteral("2.3.4")), QStringLiteral("2.3.4"));
    EXPECT_FALSE(ThreadJSONExportAppVersion::current().isEmpty());
}
