#include "MessagesStoreTestCase.h"

#include "Database/ArchiveStore.h"
#include "Import/ArchiveParser.h"
#include "Import/MessagesStoreImporter.h"
#include "Utilities/MorrowlarkError.h"

#include <QDir>
#include <string>

namespace {

class MessagesStoreSnapshotTest : public MessagesStoreTestCase {};

TEST_F(MessagesStoreSnapshotTest, EverySnapshotOfTheFixturesReadsBack)
{
    // Each entry is one Messages folder built from these scripts, in order.
    const QList<QStringList> folders = {
        {QStringLiteral("current.sql")},           {QStringLiteral("old.sql")},
        {QStringLiteral("minimal.sql")},           {QStringLiteral("wal-base.sql"), QStringLiteral("wal-newest.sql")},
        {QStringLiteral("colliding-handles.sql")}, {QStringLiteral("hostile-attachments.sql")},
        {QStringLiteral("no-chat-guid.sql")},      {QStringLiteral("repeated-guids.sql")},
    };
    const MessagesStoreImporter importer;
    int index = 0;
    for (const QStringList& scripts : folders) {
        const QString folder = makeMessagesFolder(homeFolder() + QStringLiteral("/Messages-%1").arg(++index), scripts);
        const QList<MessagesChatCandidate> candidates = importer.loadChatCandidates(folder, false);
        ASSERT_FALSE(candidates.isEmpty()) << scripts.join(QLatin1Char(' ')).toStdString();
        for (const MessagesChatCandidate& candidate : candidates) {
            const ParsedArchivePayload payload = importer.importChat(candidate.id, folder, false);
            const std::string where = scripts.first().toStdString() + " chat " + std::to_string(candidate.id);
            try {
                const ParsedArchivePayload readBack =
                    ArchiveParser::parse(payload.rawData, payload.archive.sourceFilename);
                EXPECT_EQ(readBack.archive.id, payload.archive.id) << where;
                EXPECT_EQ(readBack.archive.messages.size(), payload.archive.messages.size()) << where;
            } catch (const MorrowlarkError& error) {
                ADD_FAILURE() << where << ": " << error.errorDescription().toStdString();
            }
        }
    }
}

TEST_F(MessagesStoreSnapshotTest, GUIDsDifferingOnlyByColonAndDashKeepBothMessages)
{
    const MessagesStoreImporter importer;
    const QString folder =
        makeMessagesFolder(homeFolder() + QStringLiteral("/Messages"), {QStringLiteral("repeated-guids.sql")});
    const ParsedArchivePayload payload = importer.importChat(1, folder, false);
    QList<QString> ids;
    for (const ImportedMessage& message : payload.archive.messages)
        ids.append(message.id);
    EXPECT_EQ(ids, (QList<QString>{QStringLiteral("R-1"), QStringLiteral("R-1-2"), QStringLiteral("message-3")}));
    EXPECT_EQ(payload.archive.messages[1].replyToMessageID, QStringLiteral("R-1"));

    const QString library = homeFolder() + QStringLiteral("/library");
    QDir().mkpath(library);
    ArchiveStore store(library);
    const QString storedID = store.importArchive(payload).result();
    const std::optional<ThreadDetail> detail = store.loadThreadDetail(storedID).result();
    ASSERT_TRUE(detail.has_value());
    EXPECT_EQ(detail->messages.size(), 3);
}

TEST_F(MessagesStoreSnapshotTest, AChatWithoutAGUIDColumnIsKnownByItsIdentifierAcrossImports)
{
    const MessagesStoreImporter importer;
    const QString first =
        makeMessagesFolder(homeFolder() + QStringLiteral("/first"), {QStringLiteral("no-chat-guid.sql")});
    const QString second =
        makeMessagesFolder(homeFolder() + QStringLiteral("/second"), {QStringLiteral("no-chat-guid.sql")});
    const QString library = homeFolder() + QStringLiteral("/library");
    QDir().mkpath(library);
    ArchiveStore store(library);

    QList<QString> ids;
    for (const QString& folder : {first, second}) {
        const ParsedArchivePayload payload = importer.importChat(1, folder, false);
        EXPECT_EQ(payload.sourceChatGUID, QStringLiteral("frank@example.com"));
        ids.append(payload.archive.id);
        store.importArchive(payload).waitForFinished();
    }
    EXPECT_EQ(ids[0], ids[1]);
    const QList<ThreadSummary> threads = store.loadThreadSummaries(LibraryFilters()).result();
    ASSERT_EQ(threads.size(), 1);
    EXPECT_EQ(threads[0].id, ids[0]);
    EXPECT_EQ(threads[0].messageCount, 2);
}

} // namespace
