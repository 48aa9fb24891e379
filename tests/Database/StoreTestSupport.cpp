/*
 * Shared helpers for the store tests. They build Messages-style metadata and archive payloads,
 * read a single value or column through SQLiteStatement, run scripts, read files, and provide a
 * gtest fixture that gives each test a fresh ArchiveStoreCore in its own temporary folder.
 */
#include "StoreTestSupport.h"

#include "Database/SQLiteStatement.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

namespace StoreTestSupport {

QString messagesMetadata(qint64 rowID, const std::optional<QString>& guid)
{
    // The object always has the import source and row id; the GUID is added only when one is
    // given.
    QJsonObject object{{QStringLiteral("import_source"), QStringLiteral("messagesMac")},
                       {QStringLiteral("messages_rowid"), rowID}};
    if (guid)
        object.insert(QStringLiteral("messages_guid"), *guid);
    // Compact JSON, so the text matches what the duplicate-key helpers read in the tests above.
    return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
}

ParsedArchivePayload payload(const QString& archiveID, const QString& title, const QList<ImportedMessage>& messages,
                             ImportSourceKind kind)
{
    ParsedArchivePayload result;
    result.archive.id = archiveID;
    result.archive.title = title;
    result.archive.participants = {{QStringLiteral("ann"), QStringLiteral("Ann")},
                                   {QStringLiteral("you"), QStringLiteral("You")}};
    result.archive.messages = messages;
    // The raw data mirrors the archive id and title as a small JSON object.
    result.rawData = QStringLiteral("{\"id\":\"%1\",\"title\":\"%2\"}").arg(archiveID, title).toUtf8();
    result.sourceKind = kind;
    return result;
}

qint64 scalar(SQLiteDatabase& database, const QString& sql)
{
    SQLiteStatement statement(database, sql);
    return statement.step() ? statement.int64(0) : 0;
}

QString textScalar(SQLiteDatabase& database, const QString& sql)
{
    SQLiteStatement statement(database, sql);
    // Gives an empty string when the query returns no row.
    return statement.step() ? statement.text(0) : QString();
}

QList<QString> column(SQLiteDatabase& database, const QString& sql)
{
    SQLiteStatement statement(database, sql);
    QList<QString> values;
    while (statement.step())
        values.append(statement.text(0));
    return values;
}

void runScript(const QString& databasePath, const QString& script)
{
    // Opening with libraryFlags creates the file if needed. The connection closes when the
    // function returns.
    SQLiteDatabase database(databasePath, SQLiteDatabase::libraryFlags);
    database.execute(script);
}

QByteArray readFile(const QString& path)
{
    QFile file(path);
    // A file that can't be opened reads as an empty array, not an error.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void StoreTest::SetUp()
{
    // A failed ASSERT in SetUp stops the test before it touches a missing folder.
    ASSERT_TRUE(m_folder.isValid());
    m_store = std::make_unique<ArchiveStoreCore>(QDir(m_folder.path()).filePath(QStringLiteral("Morrowlark")));
}

qint64 StoreTest::count(const QString& table)
{
    // The table name is pasted into the SQL, so callers must pass a plain table name.
    return scalar(database(), QStringLiteral("SELECT COUNT(*) FROM ") + table);
}

QList<QString> StoreTest::threadIDs()
{
    // Sorted by id, so comparisons don't depend on the order threads were inserted.
    return column(database(), QStringLiteral("SELECT id FROM threads ORDER BY id;"));
}

} // namespace StoreTestSupport
