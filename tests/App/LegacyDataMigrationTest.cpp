/*
 * Tests the one-time move of a legacy "Morrowlarker" data folder and its "morrowlarker." settings
 * keys to their "Morrowlark" names. Each test gets a temporary folder holding an INI settings file
 * and a data folder, and passes both to runIfNeeded. runIfNeeded does nothing once the completion
 * flag is set, and sets the flag after running even when nothing could move. The tests check that
 * the database is renamed together with its write-ahead log, that existing files and keys are
 * never overwritten, and that completion is logged only when something moved.
 */
#include "App/LegacyDataMigration.h"
#include "Database/SQLiteDatabase.h"
#include "Database/SQLiteStatement.h"
#include "support/LogCapture.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

class LegacyDataMigrationTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_folder.isValid());
        m_settings =
            std::make_unique<QSettings>(m_folder.filePath(QStringLiteral("settings.ini")), QSettings::IniFormat);
        m_data = m_folder.filePath(QStringLiteral("data"));
        QDir().mkpath(m_data);
    }

    QString path(const QString& relative) const { return QDir(m_data).filePath(relative); }
    // Missing parent folders are created first, so a nested path can be made in one call.
    void touch(const QString& relative, const QByteArray& content = "x")
    {
        QDir().mkpath(QFileInfo(path(relative)).path());
        QFile file(path(relative));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(content);
    }
    bool migrated() const { return m_settings->value(LegacyDataMigration::completedKey).toBool(); }

    QTemporaryDir m_folder;
    std::unique_ptr<QSettings> m_settings;
    QString m_data;
};

} // namespace

TEST_F(LegacyDataMigrationTest, MovesFolderWhoseNewestRowsSitInTheWriteAheadLog)
{
    // A scratch database is copied with its log while its connection is still open, as a crash would leave it.
    const QString scratch = m_folder.filePath(QStringLiteral("scratch.sqlite"));
    {
        SQLiteDatabase writer(scratch, SQLiteDatabase::libraryFlags);
        // With automatic checkpoints off, the three inserted rows stay in the -wal file instead of
        // reaching the main database; the next assertion checks this.
        writer.execute(QStringLiteral("PRAGMA wal_autocheckpoint = 0; CREATE TABLE t (v INTEGER);"
                                      "INSERT INTO t VALUES (1), (2), (3);"));
        ASSERT_GT(QFileInfo(scratch + QStringLiteral("-wal")).size(), 0);
        QDir().mkpath(path(QStringLiteral("Morrowlarker")));
        // The copies are made while the writer is still open. SQLite checkpoints and removes the
        // log when the last connection closes, so copying after the block would lose the state
        // under test.
        for (const QString& suffix : {QString(), QStringLiteral("-wal"), QStringLiteral("-shm")})
            ASSERT_TRUE(
                QFile::copy(scratch + suffix, path(QStringLiteral("Morrowlarker/morrowlarker.sqlite")) + suffix));
    }
    // This stale log already carries the new database's name. The count of 3 below shows that the
    // renamed database ends up with the copied log's rows rather than with this file.
    touch(QStringLiteral("Morrowlarker/morrowlark.sqlite-wal"), "stale log of a database that is gone");
    touch(QStringLiteral("Morrowlarker/ImportedArchives/chat.json"));

    LegacyDataMigration::runIfNeeded(*m_settings, m_data);

    EXPECT_TRUE(migrated());
    EXPECT_FALSE(QFileInfo::exists(path(QStringLiteral("Morrowlarker"))));
    EXPECT_TRUE(QFileInfo::exists(path(QStringLiteral("Morrowlark/ImportedArchives/chat.json"))));
    EXPECT_FALSE(QFileInfo::exists(path(QStringLiteral("Morrowlark/morrowlarker.sqlite"))));
    EXPECT_FALSE(QFileInfo::exists(path(QStringLiteral("Morrowlark/morrowlarker.sqlite-wal"))));
    // Reading back through the new name proves that the rows which lived only in the log moved
    // with the database.
    SQLiteDatabase reader(path(QStringLiteral("Morrowlark/morrowlark.sqlite")), SQLiteDatabase::readOnlyFlags);
    SQLiteStatement count(reader, QStringLiteral("SELECT COUNT(*) FROM t;"));
    ASSERT_TRUE(count.step());
    EXPECT_EQ(count.int64(0), 3);
}

TEST_F(LegacyDataMigrationTest, LeavesThingsAloneWhenItShould)
{
    // Flag already set: nothing is touched.
    m_settings->setValue(LegacyDataMigration::completedKey, true);
    touch(QStringLiteral("Morrowlarker/morrowlarker.sqlite"));
    LegacyDataMigration::runIfNeeded(*m_settings, m_data);
    EXPECT_TRUE(QFileInfo::exists(path(QStringLiteral("Morrowlarker/morrowlarker.sqlite"))));

    // Both folders: both stay, the flag is set all the same.
    m_settings->remove(LegacyDataMigration::completedKey);
    // Morrowlark already exists, so the legacy folder is not merged into it.
    touch(QStringLiteral("Morrowlark/morrowlark.sqlite"), "current");
    LegacyDataMigration::runIfNeeded(*m_settings, m_data);
    EXPECT_TRUE(migrated());
    EXPECT_TRUE(QFileInfo::exists(path(QStringLiteral("Morrowlarker/morrowlarker.sqlite"))));

    // A legacy folder holding both database names is moved, its files kept as they are.
    QDir(path(QStringLiteral("Morrowlark"))).removeRecursively();
    // Here the legacy folder holds both database names. The rename is skipped rather than
    // overwriting, so both files arrive in the new folder and the current one keeps its content.
    touch(QStringLiteral("Morrowlarker/morrowlark.sqlite"), "newer");
    m_settings->remove(LegacyDataMigration::completedKey);
    LegacyDataMigration::runIfNeeded(*m_settings, m_data);
    EXPECT_TRUE(QFileInfo::exists(path(QStringLiteral("Morrowlark/morrowlarker.sqlite"))));
    QFile current(path(QStringLiteral("Morrowlark/morrowlark.sqlite")));
    ASSERT_TRUE(current.open(QIODevice::ReadOnly));
    EXPECT_EQ(current.readAll(), "newer");
}

TEST_F(LegacyDataMigrationTest, SettingsKeysMoveWithoutOverwriting)
{
    m_settings->setValue(QStringLiteral("morrowlarker.library.sortOption"), QStringLiteral("nameAZ"));
    m_settings->setValue(QStringLiteral("morrowlarker.import.useContactsNames"), false);
    m_settings->setValue(QStringLiteral("morrowlark.import.useContactsNames"), true);
    // The sort option moves because it has no current key. The contacts setting keeps its current
    // true rather than taking the legacy false. Both legacy keys are removed either way.
    LegacyDataMigration::runIfNeeded(*m_settings, m_data);
    EXPECT_EQ(m_settings->value(QStringLiteral("morrowlark.library.sortOption")).toString(), u"nameAZ");
    EXPECT_TRUE(m_settings->value(QStringLiteral("morrowlark.import.useContactsNames")).toBool());
    EXPECT_FALSE(m_settings->contains(QStringLiteral("morrowlarker.library.sortOption")));
    EXPECT_FALSE(m_settings->contains(QStringLiteral("morrowlarker.import.useContactsNames")));
}

TEST_F(LegacyDataMigrationTest, SaysItIsCompleteOnlyWhenSomethingMoved)
{
    // Each call clears the flag so runIfNeeded does real work, captures the Migration category at
    // info level, and reports whether the completion line was logged.
    const auto completionLogged = [this] {
        m_settings->remove(LegacyDataMigration::completedKey);
        const LogCapture log("com.morrowlark.app.Migration", QtInfoMsg);
        LegacyDataMigration::runIfNeeded(*m_settings, m_data);
        EXPECT_TRUE(migrated());
        return log.lines().contains(QStringLiteral("Legacy Morrowlarker \u2192 Morrowlark migration complete."));
    };
    // A new account, and a data folder that is not there.
    EXPECT_FALSE(completionLogged());
    // The flag is still set when the data folder does not exist.
    m_data = m_folder.filePath(QStringLiteral("missing"));
    EXPECT_FALSE(completionLogged());
    m_data = m_folder.filePath(QStringLiteral("data"));

    touch(QStringLiteral("Morrowlarker/morrowlarker.sqlite"));
    EXPECT_TRUE(completionLogged());
    // Both folders: nothing moves.
    touch(QStringLiteral("Morrowlarker/morrowlarker.sqlite"));
    // The earlier move left Morrowlark in place, so recreating the legacy folder produces the
    // both-folders case.
    EXPECT_FALSE(completionLogged());

    // A settings key carried over moves something; one whose current key is already set does not.
    m_settings->setValue(QStringLiteral("morrowlarker.library.sortOption"), QStringLiteral("nameAZ"));
    // The legacy folder still sits beside Morrowlark and stays put. Only the settings key moves,
    // and that is enough to log completion.
    EXPECT_TRUE(completionLogged());
    m_settings->setValue(QStringLiteral("morrowlarker.library.sortOption"), QStringLiteral("dateNewest"));
    // The current key now holds "nameAZ" from the previous run, so the legacy key is not carried
    // over.
    EXPECT_FALSE(completionLogged());
}
