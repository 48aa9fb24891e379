/*
 * Tests how SQLiteDatabase opens files and reports errors. A writable library connection turns on
 * WAL, foreign keys and synchronous level 1, while a read-only connection sets none of these.
 * Failures carry a kind and a description built from SQLite's own message. A multi-statement
 * execute stops at the first failing statement, and a failing step during a read throws.
 */
#include "Database/SQLiteDatabase.h"
#include "Database/SQLiteStatement.h"
#include "StoreTestSupport.h"

#include <QDir>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using StoreTestSupport::scalar;
using StoreTestSupport::textScalar;

TEST(SQLiteDatabaseTest, WritableConnectionCreatesFileInWALWithForeignKeys)
{
    QTemporaryDir folder;
    // libraryFlags creates the missing file and opens it writable.
    SQLiteDatabase database(folder.filePath(QStringLiteral("new.sqlite")), SQLiteDatabase::libraryFlags);
    EXPECT_EQ(textScalar(database, QStringLiteral("PRAGMA journal_mode;")), u"wal");
    EXPECT_EQ(scalar(database, QStringLiteral("PRAGMA foreign_keys;")), 1);
    // Synchronous level 1 is SQLite's NORMAL setting.
    EXPECT_EQ(scalar(database, QStringLiteral("PRAGMA synchronous;")), 1);
}

TEST(SQLiteDatabaseTest, ReadOnlyConnectionRunsNoPragmas)
{
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("copy.sqlite"));
    // A short-lived writable connection switches the file to rollback-journal mode and closes, so
    // the read-only open below starts from "delete".
    SQLiteDatabase(path, SQLiteDatabase::libraryFlags).execute(QStringLiteral("PRAGMA journal_mode = DELETE;"));
    SQLiteDatabase readOnly(path, SQLiteDatabase::readOnlyFlags);
    EXPECT_EQ(scalar(readOnly, QStringLiteral("PRAGMA foreign_keys;")), 0);
    EXPECT_EQ(textScalar(readOnly, QStringLiteral("PRAGMA journal_mode;")), u"delete");
}

TEST(SQLiteDatabaseTest, ErrorTextsCarrySQLiteMessage)
{
    QTemporaryDir folder;
    // The parent folders do not exist, so opening must fail even with create flags.
    const QString missing = folder.filePath(QStringLiteral("no/such/folder/db.sqlite"));
    try {
        SQLiteDatabase database(missing, SQLiteDatabase::libraryFlags);
        FAIL() << "opened a file in a missing folder";
    } catch (const SQLiteDatabaseError& error) {
        EXPECT_EQ(error.kind(), SQLiteDatabaseError::Kind::openFailed);
        // The description combines the path with SQLite's text for the failure.
        EXPECT_EQ(error.errorDescription(),
                  QStringLiteral("Could not open database at `%1`: unable to open database file").arg(missing));
    }

    SQLiteDatabase database(folder.filePath(QStringLiteral("db.sqlite")), SQLiteDatabase::libraryFlags);
    const QString bad = QStringLiteral("SELEC 1;");
    try {
        // prepare returns a raw statement the caller must finalize. A successful prepare here
        // would otherwise leak.
        sqlite3_finalize(database.prepare(bad));
        FAIL() << "prepared a syntax error";
    } catch (const SQLiteDatabaseError& error) {
        EXPECT_EQ(error.kind(), SQLiteDatabaseError::Kind::prepareFailed);
        // The description holds SQLite's message, a newline, then the SQL that failed.
        EXPECT_EQ(error.errorDescription(), u"Failed to prepare SQL: near \"SELEC\": syntax error\nSELEC 1;");
    }
}

TEST(SQLiteDatabaseTest, ExecuteStopsAtFirstFailingStatement)
{
    QTemporaryDir folder;
    SQLiteDatabase database(folder.filePath(QStringLiteral("db.sqlite")), SQLiteDatabase::libraryFlags);
    try {
        // The third statement breaks the UNIQUE constraint. The fourth never runs, and the first
        // two stay applied.
        database.execute(QStringLiteral("CREATE TABLE a (x INTEGER UNIQUE); INSERT INTO a VALUES (1);"
                                        "INSERT INTO a VALUES (1); INSERT INTO a VALUES (2);"));
        FAIL() << "the duplicate passed";
    } catch (const SQLiteDatabaseError& error) {
        EXPECT_EQ(error.kind(), SQLiteDatabaseError::Kind::executionFailed);
        EXPECT_EQ(error.errorDescription(), u"UNIQUE constraint failed: a.x");
    }
    // Only the first insert survived.
    EXPECT_EQ(scalar(database, QStringLiteral("SELECT COUNT(*) FROM a;")), 1);
}

TEST(SQLiteDatabaseTest, FailedStepOfAReadIsAnError)
{
    QTemporaryDir folder;
    SQLiteDatabase database(folder.filePath(QStringLiteral("db.sqlite")), SQLiteDatabase::libraryFlags);
    // abs() of the smallest integer overflows at the second row, after one row was read.
    database.execute(QStringLiteral("CREATE TABLE n (v INTEGER); INSERT INTO n VALUES (1), (-9223372036854775808);"));
    SQLiteStatement statement(database, QStringLiteral("SELECT abs(v) FROM n ORDER BY rowid;"));
    // The first row (abs(1)) is read before the error.
    EXPECT_TRUE(statement.step());
    EXPECT_THROW(statement.step(), SQLiteDatabaseError);
}
