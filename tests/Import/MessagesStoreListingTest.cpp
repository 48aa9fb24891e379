#include "MessagesStoreTestCase.h"

#include "Database/SQLiteDatabaseError.h"
#include "Import/MessagesStoreImportError.h"
#include "Import/MessagesStoreImporter.h"
#include "Import/MessagesStorePrivateCopy.h"
#include "Import/PreparedMessagesImportState.h"

#include <QDir>
#include <QFile>
#include <QTimeZone>

namespace {

QDateTime messagesInstant(qint64 secondsSince2001)
{
    return QDateTime(QDate(2001, 1, 1), QTime(0, 0), QTimeZone::utc()).addSecs(secondsSince2001);
}

template <typename Function> QString importErrorText(Function function)
{
    try {
        function();
    } catch (const MorrowlarkError& error) {
        return error.errorDescription();
    }
    return QStringLiteral("(no error)");
}

class MessagesStoreListingTest : public MessagesStoreTestCase {};

TEST_F(MessagesStoreListingTest, ListsImportableChatsNewestFirstWithTitlesParticipantsDatesAndCounts)
{
    const QString folder = makeMessagesFolder({QStringLiteral("current.sql")});
    const QList<MessagesChatCandidate> candidates = MessagesStoreImporter().loadChatCandidates(folder, false);

    ASSERT_EQ(candidates.size(), 5); // chat 5 has only blank messages
    const MessagesChatCandidate& single = candidates[0];
    EXPECT_EQ(single.id, 2);
    EXPECT_EQ(single.title, QStringLiteral("+15551234567"));
    EXPECT_EQ(single.participantNames, QList<QString>{QStringLiteral("+15551234567")});
    EXPECT_EQ(single.serviceName, QStringLiteral("iMessage"));
    EXPECT_EQ(single.startDate, std::nullopt) << "an undated row makes the smallest raw date 0";
    EXPECT_EQ(single.endDate, messagesInstant(700000720));
    EXPECT_EQ(single.messageCount, 8) << "a blank text without body or attachment does not count";

    const MessagesChatCandidate& group = candidates[1];
    EXPECT_EQ(group.id, 1);
    EXPECT_EQ(group.title, QStringLiteral("Family"));
    EXPECT_EQ(group.participantNames,
              (QList<QString>{QStringLiteral("+1 (555) 765-4321"), QStringLiteral("+15551234567"),
                              QStringLiteral("Alice@Example.com")}));
    EXPECT_EQ(group.messageCount, 5) << "three handles must not multiply the messages";
    EXPECT_EQ(group.startDate, messagesInstant(700000000));
    EXPECT_EQ(group.endDate, messagesInstant(700000240));

    const MessagesChatCandidate& blankName = candidates[2];
    EXPECT_EQ(blankName.id, 3);
    EXPECT_EQ(blankName.title, QStringLiteral("bob@example.com")) << "a display name of spaces counts as missing";
    EXPECT_EQ(blankName.participantNames, QList<QString>{QStringLiteral("bob@example.com")});
    EXPECT_EQ(blankName.serviceName, QStringLiteral("SMS"));

    const MessagesChatCandidate& nameless = candidates[3];
    EXPECT_EQ(nameless.id, 4);
    EXPECT_EQ(nameless.title, QStringLiteral("Messages Chat 4"));
    EXPECT_EQ(nameless.participantNames, QList<QString>{QString()});
    EXPECT_EQ(nameless.serviceName, std::nullopt);

    EXPECT_EQ(candidates[4].id, 6);
    EXPECT_EQ(candidates[4].messageCount, 2);
    EXPECT_TRUE(leftoverCopies().isEmpty());
}

TEST_F(MessagesStoreListingTest, ListsOlderAndSmallerSchemas)
{
    const MessagesStoreImporter importer;
    const QList<MessagesChatCandidate> old = importer.loadChatCandidates(
        makeMessagesFolder(homeFolder() + QStringLiteral("/old"), {QStringLiteral("old.sql")}), false);
    ASSERT_EQ(old.size(), 1);
    EXPECT_EQ(old[0].title, QStringLiteral("+447700900123, dave@example.com"));
    EXPECT_EQ(old[0].startDate, messagesInstant(400000000)) << "dates in seconds";
    EXPECT_EQ(old[0].endDate, messagesInstant(10000000000)) << "10,000,000,000 itself is still seconds";
    EXPECT_EQ(old[0].messageCount, 3) << "a message with only an attachment counts";

    const QList<MessagesChatCandidate> minimal = importer.loadChatCandidates(
        makeMessagesFolder(homeFolder() + QStringLiteral("/minimal"), {QStringLiteral("minimal.sql")}), false);
    ASSERT_EQ(minimal.size(), 1);
    EXPECT_EQ(minimal[0].id, 7);
    EXPECT_EQ(minimal[0].title, QStringLiteral("erin@example.com"));
    EXPECT_EQ(minimal[0].serviceName, std::nullopt);

    const QList<MessagesChatCandidate> undated = importer.loadChatCandidates(
        makeMessagesFolder(homeFolder() + QStringLiteral("/undated"), {QStringLiteral("no-date.sql")}), false);
    ASSERT_EQ(undated.size(), 2);
    for (const MessagesChatCandidate& candidate : undated) {
        EXPECT_EQ(candidate.startDate, std::nullopt);
        EXPECT_EQ(candidate.endDate, std::nullopt);
    }
}

TEST_F(MessagesStoreListingTest, ReadsRowsThatAreOnlyInTheWriteAheadLog)
{
    const QString folder = defaultMessagesFolder();
    QDir().mkpath(folder);
    sqlite3* writer = openFixtureDatabase(QDir(folder).filePath(QStringLiteral("chat.db")));
    sqlite3_exec(writer, "PRAGMA journal_mode=WAL; PRAGMA wal_autocheckpoint=0;", nullptr, nullptr, nullptr);
    runScript(writer, QStringLiteral("wal-base.sql"));
    sqlite3_exec(writer, "PRAGMA wal_checkpoint(TRUNCATE);", nullptr, nullptr, nullptr);
    runScript(writer, QStringLiteral("wal-newest.sql"));
    ASSERT_GT(QFileInfo(QDir(folder).filePath(QStringLiteral("chat.db-wal"))).size(), 0);

    const QList<MessagesChatCandidate> candidates = MessagesStoreImporter().loadChatCandidates(folder, false);
    sqlite3_close(writer);
    ASSERT_EQ(candidates.size(), 2);
    EXPECT_EQ(candidates[0].title, QStringLiteral("Newest Chat"));
    EXPECT_EQ(candidates[1].title, QStringLiteral("WAL Chat"));
    EXPECT_EQ(candidates[1].messageCount, 2);
}

TEST_F(MessagesStoreListingTest, DecodesMessagesDates)
{
    EXPECT_EQ(MessagesStoreImporter::decodeMessagesDate(0), std::nullopt);
    const QDateTime expected(QDate(2023, 3, 8), QTime(20, 26, 40), QTimeZone::utc());
    EXPECT_EQ(MessagesStoreImporter::decodeMessagesDate(700000000), expected);
    EXPECT_EQ(MessagesStoreImporter::decodeMessagesDate(700000000000000000), expected);
    EXPECT_EQ(MessagesStoreImporter::decodeMessagesDate(10000000000), messagesInstant(10000000000));
    EXPECT_EQ(MessagesStoreImporter::decodeMessagesDate(-60), messagesInstant(-60));
    EXPECT_TRUE(MessagesStoreImporter::decodeMessagesDate(std::numeric_limits<qint64>::min()).has_value());
}

TEST_F(MessagesStoreListingTest, TitleFallbackNames)
{
    const ResolvedMessagesHandle bare{QStringLiteral("+15551234567"), std::nullopt, std::nullopt};
    const ResolvedMessagesHandle bob{QStringLiteral("+15550000001"), QStringLiteral("bob"), QStringLiteral("C1")};
    const ResolvedMessagesHandle alice{QStringLiteral("alice@example.com"), QStringLiteral(" Alice "),
                                       QStringLiteral("C2")};

    EXPECT_EQ(MessagesStoreImporter::conversationTitleFallbackNames({bare}, std::nullopt),
              QList<QString>{QStringLiteral("+15551234567")});
    EXPECT_EQ(MessagesStoreImporter::conversationTitleFallbackNames({bob}, std::nullopt),
              QList<QString>{QStringLiteral("bob (+15550000001)")});
    EXPECT_EQ(MessagesStoreImporter::conversationTitleFallbackNames({bob, alice}, std::nullopt),
              (QList<QString>{QStringLiteral("Alice"), QStringLiteral("bob")}));
    EXPECT_EQ(MessagesStoreImporter::conversationTitleFallbackNames({bob, bare}, std::nullopt),
              (QList<QString>{QStringLiteral("+15551234567"), QStringLiteral("bob")}));
    EXPECT_EQ(MessagesStoreImporter::conversationTitleFallbackNames({}, bob),
              QList<QString>{QStringLiteral("bob (+15550000001)")});
    EXPECT_TRUE(MessagesStoreImporter::conversationTitleFallbackNames({}, std::nullopt).isEmpty());
}

TEST_F(MessagesStoreListingTest, ErrorCasesCarryTheirExactTexts)
{
    const MessagesStoreImporter importer;
    const QString current = makeMessagesFolder({QStringLiteral("current.sql")});

    QFile other(QDir(current).filePath(QStringLiteral("notes.txt")));
    ASSERT_TRUE(other.open(QIODevice::WriteOnly));
    other.close();
    const QString notDatabase = homeFolder() + QStringLiteral("/garbage");
    QDir().mkpath(notDatabase);
    QFile garbage(notDatabase + QStringLiteral("/chat.db"));
    ASSERT_TRUE(garbage.open(QIODevice::WriteOnly));
    garbage.write(
        QByteArray("This is plainly not a SQLite database, just some text that is long enough.").repeated(20));
    garbage.close();
    const QString empty = homeFolder() + QStringLiteral("/empty");
    QDir().mkpath(empty);
    const QString noChat =
        makeMessagesFolder(homeFolder() + QStringLiteral("/nochat"), {QStringLiteral("no-chat.sql")});
    const QString undated =
        makeMessagesFolder(homeFolder() + QStringLiteral("/undated"), {QStringLiteral("no-date.sql")});

    const struct {
        const char* name;
        std::function<void()> call;
        QString text;
    } cases[] = {
        {"a file that is not chat.db", [&] { importer.loadChatCandidates(other.fileName(), false); },
         QStringLiteral(u"Morrowlark couldn’t open that Messages folder on this Mac.")},
        {"a path that does not exist", [&] { importer.loadChatCandidates(empty + QStringLiteral("/Messages"), false); },
         QStringLiteral(u"Morrowlark couldn’t open that Messages folder on this Mac.")},
        {"a folder without chat.db", [&] { importer.loadChatCandidates(empty, false); },
         QStringLiteral(u"Morrowlark couldn’t find a local Messages archive in the folder you chose.")},
        {"a chat.db that is not a database", [&] { importer.loadChatCandidates(notDatabase, false); },
         QStringLiteral(u"Morrowlark found Messages in that folder, but couldn’t read it yet. Open Messages once, then "
                        u"try again.")},
        {"a chat that is not listed", [&] { importer.importChat(5, current, false); },
         QStringLiteral(u"That conversation wasn’t available from Messages on this Mac.")},
        {"a database without chat", [&] { importer.loadChatCandidates(noChat, false); },
         QStringLiteral("This Messages database is missing the tables Morrowlark expects for chat import.")},
    };
    for (const auto& testCase : cases) {
        EXPECT_EQ(importErrorText(testCase.call), testCase.text) << testCase.name;
        EXPECT_TRUE(leftoverCopies().isEmpty()) << testCase.name;
    }

    const QString failedRead = importErrorText([&] { importer.importChat(1, undated, false); });
    EXPECT_TRUE(failedRead.startsWith(QStringLiteral("Failed to prepare SQL: no such column: message.date\nSELECT")))
        << failedRead.toStdString();
    EXPECT_TRUE(leftoverCopies().isEmpty());
    EXPECT_EQ(
        importErrorText([&] { importer.loadChatCandidates(QDir(current).filePath(QStringLiteral("chat.db")), false); }),
        QStringLiteral("(no error)"))
        << "the chat.db file itself stands for its folder";
}

TEST_F(MessagesStoreListingTest, RemovesCopiesLeftByAnInterruptedRunWithoutFollowingLinks)
{
    const QString folder = makeMessagesFolder({QStringLiteral("minimal.sql")});
    const QString root = MessagesStorePrivateCopy::temporaryRoot();
    QDir().mkpath(root + QStringLiteral("/MorrowlarkMessagesImport-LEFT/inner"));
    const QString outside = homeFolder() + QStringLiteral("/keep");
    QDir().mkpath(outside);
    QFile kept(outside + QStringLiteral("/precious.txt"));
    ASSERT_TRUE(kept.open(QIODevice::WriteOnly));
    kept.close();
    ASSERT_TRUE(QFile::link(outside, root + QStringLiteral("/MorrowlarkMessagesImport-LINK")));

    MessagesStoreImporter().loadChatCandidates(folder, false);

    EXPECT_TRUE(leftoverCopies().isEmpty());
    EXPECT_TRUE(QFile::exists(outside + QStringLiteral("/precious.txt")));
}

} // namespace

namespace {

TEST_F(MessagesStoreListingTest, PreparesAnOwnerOnlyPrivateCopyAndCleansItUpOnce)
{
    const QString folder = makeMessagesFolder({QStringLiteral("minimal.sql")});
    const auto state = MessagesStoreImporter::prepareImportState(folder, false);
    const QString copy = state->tempDirectoryURL();
    EXPECT_TRUE(QFileInfo(copy).fileName().startsWith(QStringLiteral("MorrowlarkMessagesImport-")));
    EXPECT_EQ(QFileInfo(copy).permissions() & 0x0077, QFileDevice::Permissions());
    EXPECT_EQ(QFileInfo(copy).permissions() & QFileDevice::Permissions(0x7700), QFileDevice::Permissions(0x7700));
    const QFileInfo database(QDir(copy).filePath(QStringLiteral("chat.db")));
    EXPECT_TRUE(database.exists());
    EXPECT_EQ(database.permissions() & 0x0077, QFileDevice::Permissions());
    EXPECT_FALSE(QFile::exists(QDir(copy).filePath(QStringLiteral("chat.db-wal"))));
    EXPECT_FALSE(state->schema().hasTable(QStringLiteral("handle")));
    EXPECT_EQ(state->schema().handleDisplayExpression(), QStringLiteral("NULL"));

    state->cleanup();
    EXPECT_FALSE(QFileInfo::exists(copy));
    state->cleanup();
    EXPECT_TRUE(state->hasCleanedUp());
}

} // namespace

namespace {

TEST_F(MessagesStoreListingTest, ReadErrorFailsInsteadOfGivingAShorterResult)
{
    const QString folder = makeMessagesFolder({QStringLiteral("minimal.sql")});
    const QString path = QDir(folder).filePath(QStringLiteral("chat.db"));
    sqlite3* database = openFixtureDatabase(path);
    sqlite3_exec(database,
                 "WITH RECURSIVE n(i) AS (SELECT 100 UNION ALL SELECT i + 1 FROM n WHERE i < 3000) "
                 "INSERT INTO message (ROWID, text, date, is_from_me) SELECT i, printf('filler message %d', i), "
                 "700000000 + i, 0 FROM n;"
                 "INSERT INTO chat_message_join (chat_id, message_id) SELECT 7, ROWID FROM message WHERE ROWID >= 100;",
                 nullptr, nullptr, nullptr);
    sqlite3_close(database);

    // Overwrite a page in the middle of the message table; the schema on the first page stays readable.
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    const qint64 pageSize = 4096;
    ASSERT_GT(file.size(), 8 * pageSize);
    file.seek((file.size() / pageSize / 2) * pageSize);
    file.write(QByteArray(pageSize, '\xA5'));
    file.close();

    try {
        MessagesStoreImporter().importChat(7, folder, false);
        FAIL() << "a damaged database must not load";
    } catch (const SQLiteDatabaseError& error) {
        EXPECT_EQ(error.kind(), SQLiteDatabaseError::Kind::executionFailed);
        EXPECT_FALSE(error.errorDescription().isEmpty());
    }
    EXPECT_TRUE(leftoverCopies().isEmpty());
}

} // namespace

namespace {

TEST_F(MessagesStoreListingTest, AFolderForTheCopyThatCannotBeMadeGivesTheSystemsError)
{
    const QString folder = makeMessagesFolder({QStringLiteral("minimal.sql")});
    const QString blocked = homeFolder() + QStringLiteral("/cache-is-a-file");
    QFile file(blocked);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    qputenv("XDG_CACHE_HOME", QFile::encodeName(blocked));

    const QString text = importErrorText([&] { MessagesStoreImporter().loadChatCandidates(folder, false); });
    EXPECT_TRUE(text.startsWith(QStringLiteral("Could not create the folder “") + blocked)) << text.toStdString();
    EXPECT_TRUE(text.endsWith(QStringLiteral(": Not a directory"))) << text.toStdString();
}

} // namespace

namespace {

TEST_F(MessagesStoreListingTest, CopiesAgainWhenTheSourceChangesDuringTheCopy)
{
    const QString folder = makeMessagesFolder({QStringLiteral("minimal.sql")});
    const QString copy = homeFolder() + QStringLiteral("/copy");
    QDir().mkpath(copy);
    QList<int> attempts;
    MessagesStorePrivateCopy::copyDatabase(folder, copy, [&](int attempt) {
        attempts.append(attempt);
        if (attempt == 1) {
            sqlite3* database = openFixtureDatabase(QDir(folder).filePath(QStringLiteral("chat.db")));
            sqlite3_exec(database, "CREATE TABLE filler (x TEXT); INSERT INTO filler VALUES (printf('%.5000c', 'x'));",
                         nullptr, nullptr, nullptr);
            sqlite3_close(database);
        }
    });
    EXPECT_EQ(attempts, (QList<int>{1, 2}));
    EXPECT_EQ(QFileInfo(QDir(copy).filePath(QStringLiteral("chat.db"))).size(),
              QFileInfo(QDir(folder).filePath(QStringLiteral("chat.db"))).size());

    attempts.clear();
    MessagesStorePrivateCopy::copyDatabase(folder, copy, [&](int attempt) {
        attempts.append(attempt);
        QFile source(QDir(folder).filePath(QStringLiteral("chat.db-wal")));
        source.open(QIODevice::Append);
        source.write("growing");
    });
    EXPECT_EQ(attempts, (QList<int>{1, 2, 3})) << "a source that never settles is copied three times, then used";
}

} // namespace
