/*
 * Tests FileRevealer against a private session bus: a TestFileManager object registered under the
 * file manager's service records the URI lists it is asked to show, and a recording opener stands
 * in for opening folders. Each test builds a revealer on its own named connection, calls reveal
 * and waits on revealFinished, whose second argument tells whether the file manager took the
 * request. Without that service, or without a reachable bus, the revealer opens the containing
 * folder instead. The bus-less case emits its signal before reveal returns, so that test checks
 * the spy without waiting. The last test reaches the same path through AttachmentActionPerformer
 * using a named pipe.
 */
#include "Platform/FileRevealer.h"
#include "Platform/AttachmentActions.h"
#include "support/TestSupport.h"

#include "support/TestSessionBus.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <memory>
#include <sys/stat.h>

namespace {

// Stands for the desktop's file manager on the test's bus and keeps what it was asked to show.
class TestFileManager : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.FileManager1")

public:
    QList<QStringList> shownItems;

public slots:
    // Exported by ExportAllSlots; each call appends one list, so tests can check both how many
    // calls came and which URIs they carried.
    void ShowItems(const QStringList& uris, const QString& startupId)
    {
        Q_UNUSED(startupId);
        shownItems.append(uris);
    }
};

// The path holds a non-ASCII letter, spaces, '#' and '%' so that the expected URI shows each one
// percent-encoded: Ü as %C3%9C, a space as %20, '#' as %23 and '%' as %25.
const QString itemPath = QStringLiteral("/tmp/Über ordner/a b#1%.json");
// The parent folder of itemPath, which is what the fallback opener must receive.
const QString folderPath = QStringLiteral("/tmp/Über ordner");

class FileRevealerTest : public ::testing::Test {
protected:
    // One QCoreApplication serves the whole suite, since QSignalSpy::wait needs an event loop.
    // argc and argv are static because QCoreApplication keeps references to them.
    static void SetUpTestSuite()
    {
        // The pending replies arrive through the event loop.
        static int argc = 1;
        static char name[] = "test_platform";
        static char* argv[] = {name, nullptr};
        if (!QCoreApplication::instance())
            new QCoreApplication(argc, argv);
        bus = std::make_unique<TestSessionBus>();
    }
    static void TearDownTestSuite() { bus.reset(); }

    // connectToBus caches connections by name, so disconnecting both names here makes the next
    // test open fresh connections.
    void TearDown() override
    {
        for (const QString& name : {QStringLiteral("revealer-client"), QStringLiteral("file-manager")})
            QDBusConnection::disconnectFromBus(name);
    }

    QDBusConnection connect(const QString& name) const { return QDBusConnection::connectToBus(bus->address(), name); }

    // Records every folder URL in openedFolders and reports success, so tests can assert whether
    // the fallback ran.
    FileRevealer::FolderOpener recordingOpener()
    {
        return [this](const QUrl& folder) {
            openedFolders.append(folder);
            return true;
        };
    }

    static std::unique_ptr<TestSessionBus> bus;
    QList<QUrl> openedFolders;
};

std::unique_ptr<TestSessionBus> FileRevealerTest::bus;

} // namespace

TEST_F(FileRevealerTest, TheFileManagerIsAskedToShowTheItemByItsEncodedUri)
{
    // TestSessionBus leaves its address empty when it could not start a bus, and the test is
    // skipped with the reason it gives.
    if (bus->address().isEmpty())
        GTEST_SKIP() << bus->unavailableReason().toStdString();
    QDBusConnection fileManagerSide = connect(QStringLiteral("file-manager"));
    ASSERT_TRUE(fileManagerSide.isConnected());
    TestFileManager fileManager;
    ASSERT_TRUE(fileManagerSide.registerObject(QStringLiteral("/org/freedesktop/FileManager1"), &fileManager,
                                               QDBusConnection::ExportAllSlots));
    ASSERT_TRUE(fileManagerSide.registerService(QStringLiteral("org.freedesktop.FileManager1")));

    FileRevealer revealer(connect(QStringLiteral("revealer-client")), recordingOpener());
    QSignalSpy finished(&revealer, &FileRevealer::revealFinished);
    revealer.reveal(itemPath);
    ASSERT_TRUE(finished.wait(TestSupport::hangGuardMilliseconds));

    ASSERT_EQ(fileManager.shownItems.size(), 1);
    EXPECT_EQ(fileManager.shownItems.first(),
              QStringList{QStringLiteral("file:///tmp/%C3%9Cber%20ordner/a%20b%231%25.json")});
    EXPECT_EQ(finished.first().at(1).toBool(), true);
    EXPECT_TRUE(openedFolders.isEmpty());
    // The bus is shared across the suite, so the service is released here and later tests see no
    // file manager on it.
    fileManagerSide.unregisterService(QStringLiteral("org.freedesktop.FileManager1"));
}

TEST_F(FileRevealerTest, WithoutAFileManagerOnTheBusTheContainingFolderOpens)
{
    if (bus->address().isEmpty())
        GTEST_SKIP() << bus->unavailableReason().toStdString();
    FileRevealer revealer(connect(QStringLiteral("revealer-client")), recordingOpener());
    QSignalSpy finished(&revealer, &FileRevealer::revealFinished);
    revealer.reveal(itemPath);
    ASSERT_TRUE(finished.wait(TestSupport::hangGuardMilliseconds));

    EXPECT_EQ(openedFolders, QList<QUrl>{QUrl::fromLocalFile(folderPath)});
    EXPECT_EQ(finished.first().at(1).toBool(), false);
}

TEST_F(FileRevealerTest, WithoutABusTheContainingFolderOpensAtOnce)
{
    // No bus listens at this address, so the connection is unconnected and the revealer must fall
    // back at once.
    FileRevealer revealer(
        QDBusConnection::connectToBus(QStringLiteral("unix:path=/nonexistent/bus"), QStringLiteral("revealer-client")),
        recordingOpener());
    QSignalSpy finished(&revealer, &FileRevealer::revealFinished);
    revealer.reveal(itemPath);

    EXPECT_EQ(openedFolders, QList<QUrl>{QUrl::fromLocalFile(folderPath)});
    ASSERT_EQ(finished.size(), 1);
    EXPECT_EQ(finished.first().at(1).toBool(), false);
}

TEST_F(FileRevealerTest, AnAttachmentThatMustNotBeOpenedIsShownInTheFileManager)
{
    if (bus->address().isEmpty())
        GTEST_SKIP() << bus->unavailableReason().toStdString();
    QDBusConnection fileManagerSide = connect(QStringLiteral("file-manager"));
    TestFileManager fileManager;
    ASSERT_TRUE(fileManagerSide.registerObject(QStringLiteral("/org/freedesktop/FileManager1"), &fileManager,
                                               QDBusConnection::ExportAllSlots));
    ASSERT_TRUE(fileManagerSide.registerService(QStringLiteral("org.freedesktop.FileManager1")));
    QTemporaryDir folder;
    const QString pipe = folder.filePath(QStringLiteral("photo.jpg"));
    // A named pipe given an image's name. The performer must choose reveal for it rather than hand
    // it to the opener, which the empty opened list confirms.
    ASSERT_EQ(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);

    FileRevealer revealer(connect(QStringLiteral("revealer-client")), recordingOpener());
    QList<QUrl> opened;
    const AttachmentActionPerformer performer(revealer,
                                              [&opened](const QUrl& url) { return opened.append(url), true; });
    QSignalSpy finished(&revealer, &FileRevealer::revealFinished);
    AttachmentRecord attachment;
    attachment.localPath = pipe;
    ASSERT_EQ(performer.perform(attachment)->kind, AttachmentAction::Kind::reveal);
    ASSERT_TRUE(finished.wait(TestSupport::hangGuardMilliseconds));

    // The expected URI comes from itemUri because the temporary folder's path varies from run to
    // run.
    EXPECT_EQ(fileManager.shownItems, QList<QStringList>{{FileRevealer::itemUri(pipe)}});
    EXPECT_TRUE(opened.isEmpty());
    fileManagerSide.unregisterService(QStringLiteral("org.freedesktop.FileManager1"));
}

#include "FileRevealerTest.moc"
