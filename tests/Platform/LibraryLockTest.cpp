/*
 * Tests LibraryLock, a per-folder lock kept through a lock file. The tests cover one holder at a
 * time, a lock that holds however its file is removed or replaced, and unusable lock files
 * reported by name and cause. They also cover a lock taken in an earlier-named folder, which
 * settleInto carries over after a rename or gives up to the library folder's own lock.
 */
#include "Platform/LibraryLock.h"
#include "support/UnusableLockFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <functional>
#include <gtest/gtest.h>
#include <utility>
#include <vector>

namespace {

// Each LibraryLock opens the file anew, so two of them in one process contend as two processes would.
class LibraryLockTest : public ::testing::Test {
protected:
    // Each test gets a fresh temporary root, which must exist before anything is locked there.
    void SetUp() override { ASSERT_TRUE(m_root.isValid()); }

    // Both folders sit under data/, which does not yet exist in the fresh root.
    QString library() const { return m_root.filePath(QStringLiteral("data/Morrowlark")); }
    QString earlier() const { return m_root.filePath(QStringLiteral("data/Morrowlarker")); }

    // A separate LibraryLock stands in for another process asking for the same folder.
    static LibraryLock::Result takenBySomeoneElse(const QString& folder)
    {
        LibraryLock other;
        return other.tryTake(folder);
    }

    QTemporaryDir m_root;
};

} // namespace

TEST_F(LibraryLockTest, OneHolderAtATimeInAnOwnerOnlyFolderMadeForIt)
{
    LibraryLock first;
    ASSERT_EQ(first.tryTake(library()), LibraryLock::Result::taken);
    // No group or other permission bit may be set on the folder that tryTake made.
    EXPECT_EQ(QFileInfo(library()).permissions() &
                  (QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ExeGroup | QFileDevice::ReadOther |
                   QFileDevice::WriteOther | QFileDevice::ExeOther),
              QFileDevice::Permissions());
    EXPECT_TRUE(QFileInfo(QDir(library()).filePath(LibraryLock::fileName())).isFile());
    EXPECT_EQ(takenBySomeoneElse(library()), LibraryLock::Result::heldElsewhere);
    first.release();
    // Once released, the folder can be taken by another holder.
    EXPECT_EQ(takenBySomeoneElse(library()), LibraryLock::Result::taken);

    // A file or a dangling link where the folder belongs, or no folder at all, gives no folder to lock.
    QFile inTheWay(m_root.filePath(QStringLiteral("file")));
    ASSERT_TRUE(inTheWay.open(QIODevice::WriteOnly));
    inTheWay.close();
    const QString danglingFolder = m_root.filePath(QStringLiteral("dangling"));
    ASSERT_TRUE(QFile::link(m_root.filePath(QStringLiteral("missing")), danglingFolder));
    // An empty path counts as no folder as well.
    for (const QString& folder : {inTheWay.fileName(), danglingFolder, QString()})
        EXPECT_EQ(takenBySomeoneElse(folder), LibraryLock::Result::noFolder) << folder.toStdString();
}

TEST_F(LibraryLockTest, TheFolderStaysLockedWhateverBecomesOfItsLockFile)
{
    const QString lockFile = QDir(library()).filePath(LibraryLock::fileName());
    // What a cleaner, a sync tool or a user may do to the lock file while its holder runs.
    const std::vector<std::pair<const char*, std::function<bool()>>> fates{
        {"removed", [&] { return QFile::remove(lockFile); }},
        {"replaced", [&] { return QFile::remove(lockFile) && QFile(lockFile).open(QIODevice::WriteOnly); }},
        {"replacedByALink",
         [&] {
             return QFile::remove(lockFile) && QFile::link(m_root.filePath(QStringLiteral("elsewhere")), lockFile);
         }},
    };
    // Each fate gets its own holder, so one case's lock does not carry into the next.
    for (const auto& [name, fate] : fates) {
        LibraryLock holder;
        ASSERT_EQ(holder.tryTake(library()), LibraryLock::Result::taken) << name;
        // The lock must still be held after its file has been removed, replaced, or replaced by a
        // link.
        ASSERT_TRUE(fate()) << name;
        EXPECT_EQ(takenBySomeoneElse(library()), LibraryLock::Result::heldElsewhere) << name;
        // Clears whatever the fate left behind, so the next case starts without a lock file.
        QFile::remove(lockFile);
    }
}

struct UnusableCase {
    const char* name;
    UnusableLockFile::Kind kind;
    // How the description goes on after the lock file's name.
    QString said;
};

class UnusableLockFileTest : public LibraryLockTest, public ::testing::WithParamInterface<UnusableCase> {};

TEST_P(UnusableLockFileTest, IsReportedWithItsNameAndWhatIsWrong)
{
    const QString lockFile = QDir(library()).filePath(LibraryLock::fileName());
    const UnusableLockFile spoiled(lockFile, GetParam().kind);
    // When the spoiled state can't be made to stick, as for a super-user, the case is skipped
    // instead of failing.
    if (!spoiled.holds())
        GTEST_SKIP() << "nothing keeps the super-user out here: no immutable flag can be set";
    LibraryLock lock;
    EXPECT_EQ(lock.tryTake(library()), LibraryLock::Result::unusable);
    EXPECT_FALSE(lock.isTaken());
    const QString description = lock.failureDescription();
    // The expected text uses a typographic apostrophe and quotes, so plain ASCII ones would not
    // match.
    const QString head = QStringLiteral("The library\u2019s lock file \u201c") + lockFile + QStringLiteral("\u201d ");
    EXPECT_TRUE(description.startsWith(head + GetParam().said)) << description.toStdString();
    EXPECT_TRUE(description.endsWith(u'.')) << description.toStdString();

    // A lock held in the earlier name's folder stays held when the library folder's own cannot be taken.
    ASSERT_TRUE(QDir().mkpath(earlier()));
    ASSERT_EQ(lock.tryTake(earlier()), LibraryLock::Result::taken);
    EXPECT_EQ(lock.settleInto(library()), LibraryLock::Result::unusable);
    EXPECT_EQ(lock.failureDescription(), description);
    EXPECT_EQ(takenBySomeoneElse(earlier()), LibraryLock::Result::heldElsewhere);
}

INSTANTIATE_TEST_SUITE_P(
    States, UnusableLockFileTest,
    ::testing::Values(
        UnusableCase{"danglingLink", UnusableLockFile::Kind::danglingLink, QStringLiteral("is a symbolic link.")},
        UnusableCase{"linkToAFile", UnusableLockFile::Kind::linkToAFile, QStringLiteral("is a symbolic link.")},
        UnusableCase{"folder", UnusableLockFile::Kind::folder, QStringLiteral("is a folder.")},
        UnusableCase{"noPermissions", UnusableLockFile::Kind::noPermissions, QStringLiteral("can\u2019t be opened: ")},
        UnusableCase{"readOnlyFolder", UnusableLockFile::Kind::readOnlyFolder,
                     QStringLiteral("can\u2019t be created: ")}),
    [](const ::testing::TestParamInfo<UnusableCase>& param) { return std::string(param.param.name); });

TEST_F(LibraryLockTest, ALockTakenInAFolderMovingIntoPlaceMovesWithIt)
{
    ASSERT_TRUE(QDir().mkpath(earlier()));
    LibraryLock holder;
    // With two folders the lock is taken in the earlier one, while the library folder is not yet
    // there.
    ASSERT_EQ(holder.tryTake(library(), earlier()), LibraryLock::Result::taken);
    // The library folder is not made, or the move would find it in its way.
    EXPECT_FALSE(QFileInfo::exists(library()));
    EXPECT_EQ(takenBySomeoneElse(earlier()), LibraryLock::Result::heldElsewhere);
    LibraryLock beforeTheMove;
    EXPECT_EQ(beforeTheMove.tryTake(library(), earlier()), LibraryLock::Result::heldElsewhere);

    // After the rename, the lock that was taken moves with the folder, and settleInto then
    // confirms it at the new name.
    ASSERT_TRUE(QDir().rename(earlier(), library()));
    EXPECT_EQ(takenBySomeoneElse(library()), LibraryLock::Result::heldElsewhere);
    EXPECT_EQ(holder.settleInto(library()), LibraryLock::Result::taken);
    EXPECT_EQ(takenBySomeoneElse(library()), LibraryLock::Result::heldElsewhere);
}

TEST_F(LibraryLockTest, WhenTheFolderStaysWhereItWasTheLibraryFoldersOwnLockIsTaken)
{
    ASSERT_TRUE(QDir().mkpath(earlier()));
    LibraryLock holder;
    ASSERT_EQ(holder.tryTake(library(), earlier()), LibraryLock::Result::taken);
    EXPECT_EQ(holder.settleInto(library()), LibraryLock::Result::taken);
    EXPECT_EQ(takenBySomeoneElse(library()), LibraryLock::Result::heldElsewhere);
    // The earlier folder's lock is let go.
    EXPECT_EQ(takenBySomeoneElse(earlier()), LibraryLock::Result::taken);

    // Another process that made the library folder meanwhile keeps it.
    const QString otherEarlier = m_root.filePath(QStringLiteral("other/Morrowlarker"));
    const QString otherLibrary = m_root.filePath(QStringLiteral("other/Morrowlark"));
    ASSERT_TRUE(QDir().mkpath(otherEarlier));
    LibraryLock late;
    ASSERT_EQ(late.tryTake(otherLibrary, otherEarlier), LibraryLock::Result::taken);
    LibraryLock first;
    // first makes the library folder and locks it directly, so settleInto for late finds the lock
    // held elsewhere.
    ASSERT_EQ(first.tryTake(otherLibrary), LibraryLock::Result::taken);
    EXPECT_EQ(late.settleInto(otherLibrary), LibraryLock::Result::heldElsewhere);
}
