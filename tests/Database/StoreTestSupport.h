#pragma once

#include "Database/ArchiveStoreCore.h"
#include "Database/SQLiteDatabase.h"
#include "Models/ImportedConversationArchive.h"
#include "support/TestSupport.h"

#include <QDateTime>
#include <QString>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <memory>
#include <optional>

namespace StoreTestSupport {

// Metadata JSON as the Messages importer writes it.
QString messagesMetadata(qint64 rowID, const std::optional<QString>& guid);

// A payload with participants "ann" (Ann) and "you" (You).
ParsedArchivePayload payload(const QString& archiveID, const QString& title, const QList<ImportedMessage>& messages,
                             ImportSourceKind kind = ImportSourceKind::jsonArchive);

// The first column of the first row, as an integer (0 when there is no row).
qint64 scalar(SQLiteDatabase& database, const QString& sql);
QString textScalar(SQLiteDatabase& database, const QString& sql);
QList<QString> column(SQLiteDatabase& database, const QString& sql);

// Runs a readable SQL script on a new database file.
void runScript(const QString& databasePath, const QString& script);

QByteArray readFile(const QString& path);

// A new library in a temporary folder of its own for every test.
class StoreTest : public ::testing::Test {
protected:
    void SetUp() override;

    SQLiteDatabase& database() { return m_store->database(); }
    qint64 count(const QString& table);
    QList<QString> threadIDs();

    QTemporaryDir m_folder;
    std::unique_ptr<ArchiveStoreCore> m_store;
};

} // namespace StoreTestSupport
