/*
 * Tests how AttachmentActions chooses, for one attachment record, whether to open it, reveal its
 * folder or offer nothing, and which help text, subtitle and link line go with that choice. The
 * fixture writes files into a temporary folder, with permissions when asked, and builds records
 * whose id, kind and name are fixed, so only localPath and url vary. The cases show which files
 * open: a local file reached with no link and no parent step, with an allowed extension whose
 * content matches it and no execute bit. Every other existing path is revealed, an http(s) or
 * mailto url opens as a link, and anything else gets no action. AttachmentActionPerformer decides
 * again when clicked.
 */
#include "Platform/AttachmentActions.h"
#include "Platform/FileRevealer.h"

#include "ThumbnailTestImages.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <sys/stat.h>

namespace {

using Kind = AttachmentAction::Kind;

class AttachmentActionsTest : public ::testing::Test {
protected:
    // Failures to open or write are not checked, and the path is returned either way. Permissions
    // are applied only when given, after the file is closed; the default {} leaves the file's
    // created mode in place.
    QString write(const QString& name, const QByteArray& bytes, QFile::Permissions permissions = {})
    {
        const QString path = m_dir.filePath(name);
        QFile file(path);
        file.open(QIODevice::WriteOnly);
        file.write(bytes);
        file.close();
        if (permissions)
            file.setPermissions(permissions);
        return path;
    }

    // A missing localPath and a missing url are separate inputs, so a test can exercise the
    // fallback from one to the other.
    static AttachmentRecord record(const std::optional<QString>& localPath, const std::optional<QString>& url = {})
    {
        AttachmentRecord attachment;
        attachment.id = QStringLiteral("a1");
        attachment.type = AttachmentKind::file;
        attachment.filename = QStringLiteral("file");
        attachment.localPath = localPath;
        attachment.url = url;
        return attachment;
    }

    QTemporaryDir m_dir;
};

// Owner read, write and execute, used to give an otherwise plain document an execute bit.
const QFile::Permissions executable = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner;

} // namespace

TEST_F(AttachmentActionsTest, OnlyPlainDocumentsOpenAndEveryOtherExistingPathIsRevealed)
{
    const QString picture =
        write(QStringLiteral("photo.png"), ThumbnailTestImages::png(ThumbnailTestImages::halves(4, 4)));
    const QString text = write(QStringLiteral("notes.txt"), "hello");
    // The case names this content an ELF program; the 57 zero bytes pad it from 7 to 64 bytes.
    QByteArray elf("\x7F"
                   "ELF\x02\x01\x01",
                   7);
    elf.append(QByteArray(57, '\0'));
    // Named as a photo so that only its content, not its extension, can lead to a reveal.
    const QString program = write(QStringLiteral("holiday.jpg"), elf);
    const QString marked = write(QStringLiteral("notes2.txt"), "hello", executable);
    const QString script = write(QStringLiteral("run.sh"), "#!/bin/sh\necho hi\n");
    const QString launcher =
        write(QStringLiteral("open.desktop"), "[Desktop Entry]\nType=Application\nName=x\nExec=/bin/true\n");
    const QString jar = write(QStringLiteral("tool.jar"), QByteArray("PK\x03\x04", 4) + QByteArray(26, '\0'));
    // A harmless-looking name that links to an executable script; the name alone must not make it
    // open.
    const QString link = m_dir.filePath(QStringLiteral("innocent.txt"));
    QFile::link(write(QStringLiteral("tool"), "#!/bin/sh\n", executable), link);
    const QString folder = m_dir.filePath(QStringLiteral("folder"));
    QDir().mkpath(folder);
    // A fifo with a picture's extension: an existing path that is not a regular file.
    const QString fifo = m_dir.filePath(QStringLiteral("pipe.png"));
    ::mkfifo(QFile::encodeName(fifo).constData(), 0600);
    const QString payload = write(QStringLiteral("ABC.pluginPayloadAttachment"), "{}");
    const QString missing = m_dir.filePath(QStringLiteral("missing.png"));
    const QString linkedPicture = m_dir.filePath(QStringLiteral("linked.png"));
    QFile::link(picture, linkedPicture);
    QDir().mkpath(m_dir.filePath(QStringLiteral("real")));
    // via is a link to the folder real, so via/inside.png is itself no link but is reached through
    // one.
    QFile::link(m_dir.filePath(QStringLiteral("real")), m_dir.filePath(QStringLiteral("via")));
    write(QStringLiteral("real/inside.png"), ThumbnailTestImages::png(ThumbnailTestImages::halves(4, 4)));
    const QString throughFolderLink = m_dir.filePath(QStringLiteral("via/inside.png"));

    // An empty kind means no action at all; help is the text expected for that same record and
    // decision.
    const struct {
        const char* name;
        AttachmentRecord attachment;
        std::optional<Kind> kind;
        QString help;
    } cases[] = {
        {"image", record(picture), Kind::open, QStringLiteral("Open attachment")},
        {"text with padding", record(QStringLiteral("  ") + text + QStringLiteral("\n")), Kind::open,
         QStringLiteral("Open attachment")},
        {"ELF named as a photo", record(program), Kind::reveal, QStringLiteral("Reveal in Finder")},
        {"execute bit", record(marked), Kind::reveal, QStringLiteral("Reveal in Finder")},
        {"shell script", record(script), Kind::reveal, QStringLiteral("Reveal in Finder")},
        {"desktop launcher", record(launcher), Kind::reveal, QStringLiteral("Reveal in Finder")},
        {"java archive", record(jar), Kind::reveal, QStringLiteral("Reveal in Finder")},
        {"symlink to an executable", record(link), Kind::reveal, QStringLiteral("Reveal in Finder")},
        {"symlink to an image", record(linkedPicture), Kind::reveal, QStringLiteral("Reveal in Finder")},
        {"image in a folder reached through a link", record(throughFolderLink), Kind::reveal,
         QStringLiteral("Reveal in Finder")},
        {"file link through a linked folder", record(std::nullopt, QUrl::fromLocalFile(throughFolderLink).toString()),
         Kind::reveal, QStringLiteral("Reveal in Finder")},
        {"path with a parent step", record(m_dir.filePath(QStringLiteral("real/../photo.png"))), Kind::reveal,
         QStringLiteral("Reveal in Finder")},
        {"folder", record(folder), Kind::reveal, QStringLiteral("Reveal in Finder")},
        {"fifo", record(fifo), Kind::reveal, QStringLiteral("Reveal in Finder")},
        {"payload", record(payload), Kind::reveal, QStringLiteral("Reveal in Finder")},
        {"missing file with https", record(missing, QStringLiteral(" https://example.com/a ")), Kind::open,
         QStringLiteral("Open link")},
        {"mailto", record(std::nullopt, QStringLiteral("mailto:a@example.com")), Kind::open,
         QStringLiteral("Open link")},
        {"missing file alone", record(missing), std::nullopt,
         QStringLiteral("Original attachment isn’t available on this Mac: ") + missing},
        {"javascript link", record(std::nullopt, QStringLiteral("javascript:alert(1)")), std::nullopt,
         QStringLiteral("Original attachment isn’t available on this Mac")},
        {"other scheme", record(std::nullopt, QStringLiteral("smb://server/share")), std::nullopt,
         QStringLiteral("Original attachment isn’t available on this Mac")},
        {"file link to an image", record(QStringLiteral("   "), QUrl::fromLocalFile(picture).toString()), Kind::open,
         QStringLiteral("Open attachment")},
        {"file link to a script", record(std::nullopt, QUrl::fromLocalFile(script).toString()), Kind::reveal,
         QStringLiteral("Reveal in Finder")},
        {"file link to nothing", record(std::nullopt, QUrl::fromLocalFile(missing).toString()), std::nullopt,
         QStringLiteral("Original attachment isn’t available on this Mac")},
    };
    // helpText is given the decision just made, so each expected help line belongs to that
    // outcome.
    for (const auto& entry : cases) {
        const std::optional<AttachmentAction> decided = AttachmentActions::action(entry.attachment);
        EXPECT_EQ(decided ? std::optional<Kind>(decided->kind) : std::nullopt, entry.kind) << entry.name;
        EXPECT_EQ(AttachmentActions::helpText(entry.attachment, decided), entry.help) << entry.name;
    }
    // No thumbnail is made of what a link reaches.
    EXPECT_EQ(AttachmentActions::localAttachmentPath(record(linkedPicture)), std::nullopt);
    // localAttachmentPath refuses a path through a linked folder just as it refuses a linked file,
    // while a direct path comes back unchanged.
    EXPECT_EQ(AttachmentActions::localAttachmentPath(record(throughFolderLink)), std::nullopt);
    EXPECT_EQ(AttachmentActions::localAttachmentPath(record(picture)), picture);
}

TEST_F(AttachmentActionsTest, OnlyAnAllowListOfExactTypesOpens)
{
    const struct {
        const char* name;
        QByteArray content;
        bool opens;
    } cases[] = {
        {"photo.png", ThumbnailTestImages::png(ThumbnailTestImages::halves(4, 4)), true},
        {"clip.mp4",
         QByteArray("\0\0\0\x18"
                    "ftypmp42\0\0\0\0mp42isom",
                    24) +
             QByteArray(64, '\0'),
         true},
        {"song.mp3", QByteArray("ID3\x03\0\0\0\0\0\x0A", 10) + QByteArray(64, '\0'), true},
        {"paper.pdf", "%PDF-1.4\n%\xE2\xE3\xCF\xD3\n1 0 obj\n<<>>\nendobj\n", true},
        {"notes.txt", "just words\n", true},
        {"report.docx", QByteArray("PK\x03\x04", 4) + QByteArray(60, '\0'), true},
        {"report.docm", QByteArray("PK\x03\x04", 4) + QByteArray(60, '\0'), false},
        {"sheet.ods", QByteArray("PK\x03\x04", 4) + QByteArray(60, '\0'), false},
        {"start.jnlp", "<?xml version=\"1.0\"?>\n<jnlp codebase=\"https://example.com/\"></jnlp>\n", false},
        {"site.url", "[InternetShortcut]\nURL=https://example.com/\n", false},
        {"page.html", "<html><body><script>alert(1)</script></body></html>\n", false},
        {"drawing.svg", "<svg xmlns=\"http://www.w3.org/2000/svg\"><script>alert(1)</script></svg>\n", false},
        {"list.m3u", "#EXTM3U\nhttps://example.com/stream\n", false},
        {"readme.md", "# Title\n", false},
        {"page.txt", "<!DOCTYPE html><html><script>alert(1)</script></html>\n", false},
        {"photo2.jpg", "<!DOCTYPE html><html><script>alert(1)</script></html>\n", false},
        {"no-extension", "just words\n", false},
    };
    // For every file here isSafeToOpen and action agree: true leads to open and false to reveal.
    // The ASSERT holds because each path exists, so some action is always expected.
    for (const auto& entry : cases) {
        const QString path = write(QString::fromUtf8(entry.name), entry.content);
        EXPECT_EQ(AttachmentActions::isSafeToOpen(path), entry.opens) << entry.name;
        const std::optional<AttachmentAction> decided = AttachmentActions::action(record(path));
        ASSERT_TRUE(decided) << entry.name;
        EXPECT_EQ(decided->kind, entry.opens ? Kind::open : Kind::reveal) << entry.name;
    }
}

TEST_F(AttachmentActionsTest, TildeAndBlankPaths)
{
    const QString home = QDir::homePath();
    // A leading "~/" becomes the home folder, and a blank or missing path yields nothing.
    EXPECT_EQ(AttachmentActions::expandedLocalPath(record(QStringLiteral("~/Pictures/a.png"))),
              home + QStringLiteral("/Pictures/a.png"));
    EXPECT_EQ(AttachmentActions::expandedLocalPath(record(QStringLiteral("  "))), std::nullopt);
    EXPECT_EQ(AttachmentActions::expandedLocalPath(record(std::nullopt)), std::nullopt);
    // Matching ignores letter case and looks only at the last path component: a folder with that
    // suffix does not mark the file inside it.
    EXPECT_TRUE(AttachmentActions::isPluginPayloadAttachment(QStringLiteral("/x/Y.PluginPayloadAttachment")));
    EXPECT_FALSE(AttachmentActions::isPluginPayloadAttachment(QStringLiteral("/x.pluginpayloadattachment/y.png")));
}

TEST_F(AttachmentActionsTest, LargeCardTexts)
{
    const QString picture =
        write(QStringLiteral("photo.png"), ThumbnailTestImages::png(ThumbnailTestImages::halves(4, 4)));
    AttachmentRecord image = record(picture, QStringLiteral("https://example.com/p"));
    image.type = AttachmentKind::image;
    // An image record has the subtitle "Image", and a web url shows as its link line.
    EXPECT_EQ(AttachmentActions::subtitle(image, AttachmentActions::action(image)), QStringLiteral("Image"));
    EXPECT_EQ(AttachmentActions::linkLine(image), QStringLiteral("https://example.com/p"));
    image.url = QUrl::fromLocalFile(picture).toString();
    // A file url shows no link line.
    EXPECT_EQ(AttachmentActions::linkLine(image), std::nullopt);
    const AttachmentRecord gone = record(m_dir.filePath(QStringLiteral("gone")));
    // Without an action the subtitle is the plain unavailable text, without the path that helpText
    // adds for a missing local file.
    EXPECT_EQ(AttachmentActions::subtitle(gone, std::nullopt),
              QStringLiteral("Original attachment isn’t available on this Mac"));
}

TEST_F(AttachmentActionsTest, ThePerformerDecidesAgainAtTheClick)
{
    QList<QUrl> opened;
    QList<QUrl> folders;
    // The comma expression records the folder and returns true; the expectation on folders below
    // shows the reveal reached this recorder.
    FileRevealer revealer(QDBusConnection(QStringLiteral("no-bus")),
                          [&folders](const QUrl& folder) { return folders.append(folder), true; });
    const AttachmentActionPerformer performer(revealer,
                                              [&opened](const QUrl& url) { return opened.append(url), true; });

    const QString path = write(QStringLiteral("doc.txt"), "hello");
    const AttachmentRecord attachment = record(path);
    ASSERT_EQ(AttachmentActions::action(attachment)->kind, Kind::open);
    // Between painting and clicking, the document gained an execute bit.
    QFile::setPermissions(path, executable);
    // perform decides again rather than reusing the earlier open: the new execute bit makes it
    // reveal, nothing is opened, and the file's own folder is revealed.
    const std::optional<AttachmentAction> taken = performer.perform(attachment);
    ASSERT_TRUE(taken);
    EXPECT_EQ(taken->kind, Kind::reveal);
    EXPECT_TRUE(opened.isEmpty());
    EXPECT_EQ(folders, QList<QUrl>{QUrl::fromLocalFile(m_dir.path())});

    // A record with only a web url is opened through the opener with that url.
    EXPECT_TRUE(performer.perform(record(std::nullopt, QStringLiteral("https://example.com"))));
    EXPECT_EQ(opened, QList<QUrl>{QUrl(QStringLiteral("https://example.com"))});
}
