/*
 * Checks that a share session removes its staged folder exactly once, either on the first share
 * report or on destruction when no report came, while passing every report on to the owner's
 * callbacks. stage() builds the folder and archive file that each session is given.
 */
#include "Export/MorrowlarkAirDropSyncSession.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// Makes root/staged with one small archive file inside and returns the file and folder paths; if
// the file cannot be opened, both paths are still returned.
MorrowlarkStagedShareItem stage(const QTemporaryDir& root)
{
    const QString container = root.filePath(QStringLiteral("staged"));
    QDir().mkpath(container);
    const QString item = container + QStringLiteral("/Morrowlark-notes.morrowlarkarchive");
    QFile file(item);
    if (file.open(QIODevice::WriteOnly))
        file.write("{}");
    return {item, container};
}

} // namespace

TEST(AirDropSyncSessionTest, CleansUpOnceOnTheFirstReportAndCallsTheOwnerOnEveryReport)
{
    QTemporaryDir root;
    const MorrowlarkStagedShareItem item = stage(root);
    int shared = 0;
    QStringList failures;
    {
        MorrowlarkAirDropSyncSession session(
            item, {}, [&] { ++shared; }, [&](const QString& error) { failures.append(error); });
        session.didShareItems();
        EXPECT_FALSE(QDir(item.containerPath).exists());
        // A folder made again under the same name is not the session's to remove any more.
        stage(root);
        session.didFailToShareItems(QStringLiteral("Declined"));
        // The failure report comes after cleanup, so it must leave the re-made folder alone.
        EXPECT_TRUE(QFile::exists(item.itemPath));
    }
    EXPECT_TRUE(QFile::exists(item.itemPath));
    EXPECT_EQ(shared, 1);
    EXPECT_EQ(failures, QStringList{QStringLiteral("Declined")});
}

TEST(AirDropSyncSessionTest, ASessionDroppedBeforeAnyReportRemovesItsFolderAndAFailedRemovalIsIgnored)
{
    QTemporaryDir root;
    const MorrowlarkStagedShareItem item = stage(root);
    {
        MorrowlarkAirDropSyncSession session(item, {}, {}, {});
    }
    EXPECT_FALSE(QDir(item.containerPath).exists());

    // Paths under "gone" never exist, so this removal fails and must be passed over quietly.
    MorrowlarkAirDropSyncSession missing(
        {root.filePath(QStringLiteral("gone/x")), root.filePath(QStringLiteral("gone"))}, {}, {}, {});
    missing.didShareItems();
}
