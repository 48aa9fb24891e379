#include "Platform/LibraryLock.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// Each LibraryLock opens the file anew, so two of them in one process contend as two processes would.
class LibraryLockTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(m_root.isValid()); }

    QString library() const { return m_root.filePath(QStringLiteral("data/Morrowlark")); }
    QString earlier() const { return m_root.filePath(QStringLiteral("data/Morrowlarker")); }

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
    EXPECT_EQ(QFileInfo(library()).permissions() &
                  (QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ExeGroup | QFileDevice::ReadOther |
                   QFileDevice::WriteOther | QFileDevice::ExeOther),
              QFileDevice::Permissions());
    EXPECT_TRUE(QFileInfo(QDir(library()).filePath(LibraryLock::fileName())).isFile());
    EXPECT_EQ(takenBySomeoneElse(library()), LibraryLock::Result::heldElsewhere);
    first.release();
    EXPECT_EQ(takenBySomeoneElse(library()), LibraryLock::Result::taken);

    // A file where the folder belongs, or no folder at all, gives no lock.
    QFile inTheWay(m_root.filePath(QStringLiteral("file")));
    ASSERT_TRUE(inTheWay.open(QIODevice::WriteOnly));
    inTheWay.close();
    EXPECT_EQ(takenBySomeoneElse(inTheWay.fileName()), LibraryLock::Result::failed);
    EXPECT_EQ(takenBySomeoneElse(QString()), LibraryLock::Result::failed);
}

TEST_F(LibraryLockTest, ALockTakenInAFolderMovingIntoPlaceMovesWithIt)
{
    ASSERT_TRUE(QDir().mkpath(earlier()));
    LibraryLock holder;
    ASSERT_EQ(holder.tryTake(library(), earlier()), LibraryLock::Result::taken);
    // The library folder is not made, or the move would find it in its way.
    EXPECT_FALSE(QFileInfo::exists(library()));
    EXPECT_EQ(takenBySomeoneElse(earlier()), LibraryLock::Result::heldElsewhere);
    LibraryLock beforeTheMove;
    EXPECT_EQ(beforeTheMove.tryTake(library(), earlier()), LibraryLock::Result::heldElsewhere);

    ASSERT_TRUE(QDir().rename(earlier(), library()));
    EXPECT_EQ(takenBySomeoneElse(library()), LibraryLock::Result::heldElsewhere);
    EXPECT_TRUE(holder.settleInto(library()));
    EXPECT_EQ(takenBySomeoneElse(library()), LibraryLock::Result::heldElsewhere);
}

TEST_F(LibraryLockTest, WhenTheFolderStaysWhereItWasTheLibraryFoldersOwnLockIsTaken)
{
    ASSERT_TRUE(QDir().mkpath(earlier()));
    LibraryLock holder;
    ASSERT_EQ(holder.tryTake(library(), earlier()), LibraryLock::Result::taken);
    EXPECT_TRUE(holder.settleInto(library()));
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
    ASSERT_EQ(first.tryTake(otherLibrary), LibraryLock::Result::taken);
    EXPECT_FALSE(late.settleInto(otherLibrary));
}
