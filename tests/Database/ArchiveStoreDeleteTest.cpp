/*
 * Tests deleting from the archive store. deleteThread removes one conversation's rows, search
 * entries, thread-scoped participants and snapshot file. deleteAllData empties every data table
 * and the imports folder. The fixture stores chats "a" and "b", each with one message of its own
 * GUID. After a deletion, the same messages can be imported again. A stored path that lies outside
 * the imports folder, or that is a link, keeps its target: neither the link's target nor an
 * outside file is removed.
 */
#include "Database/ArchiveStoreCore.h"
#include "Database/SQLiteDatabase.h"
#include "StoreTestSupport.h"
#include "TestMessages.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using StoreTestSupport::messagesMetadata;
using StoreTestSupport::payload;
using StoreTestSupport::scalar;
using TestMessages::Message;

namespace {

class ArchiveStoreDeleteTest : public StoreTestSupport::StoreTest {
protected:
    void SetUp() override
    {
        // Stops here if the base setup failed, before importing into a store that may not exist.
        ASSERT_NO_FATAL_FAILURE(StoreTest::SetUp());
        m_store->importArchive(
            payload(QStringLiteral("a"), QStringLiteral("A"),
                    {Message("1").body("apple").atSeconds(10).metadata(messagesMetadata(1, QStringLiteral("G1")))}));
        m_store->importArchive(
            payload(QStringLiteral("b"), QStringLiteral("B"),
                    {Message("1").body("banana").atSeconds(20).metadata(messagesMetadata(2, QStringLiteral("G2")))}));
    }

    // Only builds the path; whether the file exists is for the caller to check.
    QString snapshot(const QString& name) const { return QDir(m_store->importsDirectoryPath()).filePath(name); }
};

} // namespace

TEST_F(ArchiveStoreDeleteTest, DeletingOneConversationRemovesItsRowsAndSnapshot)
{
    m_store->deleteThread(QStringLiteral("a"));
    EXPECT_EQ(count(QStringLiteral("threads")), 1);
    EXPECT_EQ(count(QStringLiteral("messages WHERE thread_id = 'a'")), 0);
    // "b"'s message is still indexed.
    EXPECT_EQ(count(QStringLiteral("message_fts")), 1);
    // Participant ids are scoped by the thread id, so "a"'s all begin with "a::".
    EXPECT_EQ(count(QStringLiteral("participants WHERE id LIKE 'a::%'")), 0);
    EXPECT_FALSE(QFileInfo::exists(snapshot(QStringLiteral("a.json"))));
    EXPECT_TRUE(QFileInfo::exists(snapshot(QStringLiteral("b.json"))));
    EXPECT_EQ(m_store->searchLibrary(QStringLiteral("apple")).size(), 0);

    // Not stored any more: succeeds and changes nothing; the same chat can be imported again in full.
    m_store->deleteThread(QStringLiteral("a"));
    // Same row id and GUID as the deleted message, under a new id. It is stored, so the deletion
    // also dropped that identity. The total of 2 is "b"'s message plus this one.
    m_store->importArchive(
        payload(QStringLiteral("again"), QStringLiteral("A"),
                {Message("1").body("apple").atSeconds(10).metadata(messagesMetadata(1, QStringLiteral("G1")))}));
    EXPECT_EQ(count(QStringLiteral("messages")), 2);
}

TEST_F(ArchiveStoreDeleteTest, StoredPathsOutsideImportedArchivesAreLeftAlone)
{
    // m_folder is the test's temporary folder, outside the imports folder.
    const QString outside = m_folder.filePath(QStringLiteral("precious.txt"));
    QFile file(outside);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    const QString link = snapshot(QStringLiteral("link.json"));
    ASSERT_TRUE(QFile::link(outside, link));
    // Points "a" at a file outside the imports folder, and "b" at a link inside it whose target is
    // outside.
    m_store->database().execute(QStringLiteral("UPDATE threads SET raw_archive_path = '%1' WHERE id = 'a';"
                                               "UPDATE threads SET raw_archive_path = '%2' WHERE id = 'b';")
                                    .arg(outside, link));
    m_store->deleteThread(QStringLiteral("a"));
    m_store->deleteThread(QStringLiteral("b"));
    EXPECT_TRUE(QFileInfo::exists(outside));
    EXPECT_TRUE(QFileInfo(link).isSymLink());
    // Both rows are deleted even though neither file was removed.
    EXPECT_EQ(count(QStringLiteral("threads")), 0);
}

TEST_F(ArchiveStoreDeleteTest, DeletingEverythingEmptiesTablesAndSnapshotFolder)
{
    // Nested folders show that the imports folder is emptied recursively.
    QDir(m_store->importsDirectoryPath()).mkpath(QStringLiteral("nested/deeper"));
    const QString outside = m_folder.filePath(QStringLiteral("kept"));
    QDir().mkpath(outside);
    ASSERT_TRUE(QFile::link(outside, snapshot(QStringLiteral(".hidden-link"))));

    m_store->deleteAllData();
    for (const char* table : {"threads", "participants", "thread_participants", "attachments", "messages",
                              "message_attachments", "message_reactions", "message_fts"})
        EXPECT_EQ(count(QString::fromLatin1(table)), 0) << table;
    EXPECT_TRUE(QDir(m_store->importsDirectoryPath())
                    .isEmpty(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot));
    // The link was removed without its target being followed.
    EXPECT_TRUE(QFileInfo(outside).isDir());
    // The schema's user_version stays as the store set it; only data is cleared.
    EXPECT_EQ(scalar(m_store->database(), QStringLiteral("PRAGMA user_version;")), 5);

    m_store->importArchive(
        payload(QStringLiteral("a"), QStringLiteral("A"),
                {Message("1").body("apple").atSeconds(10).metadata(messagesMetadata(1, QStringLiteral("G1")))}));
    EXPECT_EQ(count(QStringLiteral("messages")), 1);
}
