/*
 * Tests the opener that runs the legacy migration and then opens the archive store on a thread
 * pool. It returns an Outcome holding either a store or an error text. The migration flag lands in
 * the default QSettings, which is reset around each test together with contacts. The tests also
 * cover a library lock taken on the legacy folder following the move, and the wording of the
 * failure alert.
 */
#include "App/LibraryOpener.h"
#include "App/LegacyDataMigration.h"
#include "AppTestSupport.h"
#include "Platform/LibraryLock.h"
#include "support/LogCapture.h"

#include <QDir>
#include <QFile>
#include <QSettings>
#include <QTemporaryDir>
#include <QThread>
#include <QThreadPool>

namespace {

class LibraryOpenerTest : public ::testing::Test {
protected:
    void SetUp() override { AppTestSupport::resetSettingsAndContacts(); }
    void TearDown() override { AppTestSupport::resetSettingsAndContacts(); }

    QTemporaryDir m_data;
};

} // namespace

TEST_F(LibraryOpenerTest, MigratesThenOpensTheStoreThroughThePool)
{
    // Not a snapshot: the store removes those that no conversation names, on its own thread, soon after it opens.
    ASSERT_TRUE(QDir().mkpath(m_data.filePath(QStringLiteral("Morrowlarker"))));
    QFile earlier(m_data.filePath(QStringLiteral("Morrowlarker/kept.txt")));
    ASSERT_TRUE(earlier.open(QIODevice::WriteOnly));
    earlier.close();

    // The library's lock is taken in the earlier folder and moves in with it.
    const QString library = m_data.filePath(QStringLiteral("Morrowlark"));
    // Before migration, the folder that will become the library is the legacy one. Once it has
    // moved, the same call returns an empty string.
    const QString moving = LibraryOpener::folderMovingIntoPlace(m_data.path());
    EXPECT_EQ(moving, m_data.filePath(QStringLiteral("Morrowlarker")));
    LibraryLock lock;
    // The lock is taken on the library path while naming the legacy folder. A second lock on the
    // library path later finds it held, which shows the lock went along with the folder.
    ASSERT_EQ(lock.tryTake(library, moving), LibraryLock::Result::taken);

    QThreadPool pool;
    QFuture<LibraryOpener::Outcome> opening = LibraryOpener::open(m_data.path(), &pool, &lock);
    // waitFor must succeed before result() is read; otherwise the test would block on an
    // unfinished future.
    ASSERT_TRUE(AppTestSupport::waitFor(opening));
    const LibraryOpener::Outcome outcome = opening.result();
    ASSERT_TRUE(outcome.store) << outcome.errorDescription.toStdString();
    EXPECT_TRUE(outcome.errorDescription.isEmpty());
    EXPECT_EQ(outcome.store->libraryDirectoryPath(), m_data.filePath(QStringLiteral("Morrowlark")));
    EXPECT_TRUE(QFile::exists(m_data.filePath(QStringLiteral("Morrowlark/kept.txt"))));
    EXPECT_FALSE(QFile::exists(m_data.filePath(QStringLiteral("Morrowlarker"))));
    EXPECT_TRUE(QSettings().value(LegacyDataMigration::completedKey).toBool());
    EXPECT_EQ(LibraryOpener::folderMovingIntoPlace(m_data.path()), QString());
    LibraryLock another;
    EXPECT_EQ(another.tryTake(library), LibraryLock::Result::heldElsewhere);
    // The store answers from its own thread once opened elsewhere.
    QFuture<QList<ThreadSummary>> listed = outcome.store->loadThreadSummaries(LibraryFilters());
    ASSERT_TRUE(AppTestSupport::waitFor(listed));
    EXPECT_TRUE(listed.result().isEmpty());
}

TEST_F(LibraryOpenerTest, FailureIsLoggedAndReturnedWithItsText)
{
    // A file where the library folder should be: the folder cannot be created.
    QFile blocker(m_data.filePath(QStringLiteral("Morrowlark")));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();

    LogCapture log("com.morrowlark.app.App", QtCriticalMsg);
    // Called without a pool or a lock, the opener still delivers an Outcome. The store is null,
    // and the same error text appears in exactly one critical log line.
    QFuture<LibraryOpener::Outcome> opening = LibraryOpener::open(m_data.path());
    ASSERT_TRUE(AppTestSupport::waitFor(opening));
    const LibraryOpener::Outcome outcome = opening.result();
    EXPECT_FALSE(outcome.store);
    ASSERT_FALSE(outcome.errorDescription.isEmpty());
    EXPECT_EQ(log.lines(), QStringList{QStringLiteral("ArchiveStore init failed: ") + outcome.errorDescription});
}

TEST_F(LibraryOpenerTest, AlertNamesTheDefaultFolderUnderHome)
{
    // The test's home holds its data folder at "data".
    EXPECT_EQ(LibraryOpener::libraryFolderToReveal(), QDir::home().filePath(QStringLiteral("data/Morrowlark")));
    EXPECT_EQ(LibraryOpener::failureTitle(), QStringLiteral("Morrowlark couldn\u2019t open your library."));
    // The informative text puts the given reason first, then a blank line, then the library
    // location with the home folder written as "~".
    EXPECT_EQ(LibraryOpener::failureInformativeText(QStringLiteral("Disk full.")),
              QStringLiteral("Disk full.\n\nYour conversations are stored in ~/data/Morrowlark. You can open that "
                             "folder to inspect it, then try launching Morrowlark again."));
}
