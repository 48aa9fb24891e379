#include "Database/ArchiveStore.h"
#include "Database/SQLiteDatabase.h"
#include "StoreTestSupport.h"

#include <QDir>
#include <QStringList>
#include <QTemporaryDir>
#include <future>
#include <gtest/gtest.h>
#include <thread>

using StoreTestSupport::message;
using StoreTestSupport::messagesMetadata;
using StoreTestSupport::payload;

namespace {

QString libraryIn(const QTemporaryDir& folder)
{
    return QDir(folder.path()).filePath(QStringLiteral("Morrowlark"));
}

template <typename Result> QList<QString> hitIDs(const QList<Result>& results)
{
    QList<QString> ids;
    for (const Result& result : results)
        ids.append(result.id);
    return ids;
}

} // namespace

TEST(ArchiveStoreSearchTest, LibrarySearchDropsRepeatsAndCutsSnippets)
{
    QTemporaryDir folder;
    ArchiveStoreCore store(libraryIn(folder));
    const QString longText = QString(60, u'x') + QStringLiteral(" Crème brûlée 🍮 ") + QString(60, u'y');
    auto a = payload(QStringLiteral("a"), QStringLiteral("A"),
                     {message(QStringLiteral("1"), QStringLiteral("dessert tonight"), 100.9,
                              messagesMetadata(1, QStringLiteral("G"))),
                      message(QStringLiteral("2"), QStringLiteral("Dessert   TONIGHT"), 100),
                      message(QStringLiteral("3"), longText, 50)});
    a.archive.participants.append({QStringLiteral("dr"), QStringLiteral("Smith, John")});
    store.importArchive(a);
    store.importArchive(payload(QStringLiteral("b"), QStringLiteral("B"),
                                {message(QStringLiteral("9"), QStringLiteral("dessert [[tonight]], again"), 200,
                                         messagesMetadata(7, QStringLiteral("H")))}));
    // The same Messages message stored a second time in b, as a library written before the filter may hold.
    store.database().execute(QStringLiteral(
        "INSERT INTO messages SELECT 'b::message::dup', 'b', sender_id, sender_display_name, is_outgoing, 'other words "
        "dessert', "
        "timestamp - 1, service, NULL, metadata_json FROM messages WHERE id = 'a::message::1';"
        "INSERT INTO message_fts (rowid, body_text, sender_display_name, message_id, thread_id, message_timestamp) "
        "SELECT rowid, body_text, sender_display_name, id, thread_id, timestamp FROM messages WHERE id = "
        "'b::message::dup';"));

    const QList<LibrarySearchResult> hits = store.searchLibrary(QStringLiteral("dessert"));
    // Message 2 repeats message 1's content; the copy in b repeats its source.
    EXPECT_EQ(hitIDs(hits), (QList<QString>{QStringLiteral("fts-b::message::9"), QStringLiteral("fts-a::message::1")}));
    EXPECT_EQ(hits.at(0).snippet, u"dessert tonight, again");
    EXPECT_EQ(hits.at(1).participantNames.size(), 3);
    EXPECT_TRUE(hits.at(1).participantNames.contains(QStringLiteral("Smith, John")));

    // No token begins with "ulee", so LIKE answers; the snippet folds accents and counts UTF-16 units.
    const QList<LibrarySearchResult> accented = store.searchLibrary(QStringLiteral("ûlée 🍮"));
    ASSERT_EQ(accented.size(), 1);
    EXPECT_TRUE(accented.at(0).id.startsWith(u"like-"));
    EXPECT_EQ(accented.at(0).snippet, QStringLiteral("…") + longText.mid(29, 87) + QStringLiteral("…"));
    EXPECT_TRUE(store.searchLibrary(QStringLiteral("   ")).isEmpty());
}

TEST(ArchiveStoreSearchTest, SnippetCountsUTF16UnitsAroundTheMatch)
{
    const QString text = QString(100, u'a') + QStringLiteral("Éclair") + QString(394, u'b');
    EXPECT_EQ(ArchiveStoreCore::snippet(text, QStringLiteral("eclair")),
              QStringLiteral("…") + text.mid(60, 40 + 6 + 40) + QStringLiteral("…"));
    EXPECT_EQ(ArchiveStoreCore::snippet(QStringLiteral("short"), QStringLiteral("missing")), u"short");
    EXPECT_EQ(ArchiveStoreCore::ftsExpression(QStringLiteral("he said \"hi\"")),
              QStringLiteral("\"he\"* AND \"said\"* AND \"hi\"*"));
    EXPECT_EQ(ArchiveStoreCore::ftsExpression(QStringLiteral("?! 🎉")), std::nullopt);
}

TEST(ArchiveStoreSearchTest, SearchInThreadStaysInTheConversation)
{
    QTemporaryDir folder;
    ArchiveStoreCore store(libraryIn(folder));
    store.importArchive(payload(QStringLiteral("a"), QStringLiteral("A"),
                                {message(QStringLiteral("1"), QStringLiteral("pizza later"), 100),
                                 message(QStringLiteral("2"), QStringLiteral("pizza now"), 50),
                                 message(QStringLiteral("3"), QStringLiteral("100_% sure"), 60)}));
    store.importArchive(
        payload(QStringLiteral("b"), QStringLiteral("B"), {message(QStringLiteral("1"), QStringLiteral("pizza"), 10)}));
    EXPECT_EQ(hitIDs(store.searchInThread(QStringLiteral("a"), QStringLiteral("piz"))),
              (QList<QString>{QStringLiteral("fts-a::message::2"), QStringLiteral("fts-a::message::1")}));
    EXPECT_EQ(hitIDs(store.searchInThread(QStringLiteral("a"), QStringLiteral("_%"))),
              QList<QString>{QStringLiteral("like-a::message::3")});
    EXPECT_TRUE(store.searchInThread(QStringLiteral("a"), QStringLiteral("%%")).isEmpty());
    // Sender names are in the full-text index but not in the conversation's LIKE search.
    EXPECT_EQ(store.searchInThread(QStringLiteral("a"), QStringLiteral("ann")).size(), 3);
}

TEST(ArchiveStoreSearchTest, PastedPageOfTwentyThousandWordsIsSearchedByItsStart)
{
    QTemporaryDir folder;
    ArchiveStoreCore store(libraryIn(folder));
    QStringList words;
    for (int index = 0; index < 20000; ++index)
        words.append(QStringLiteral("w%1").arg(index));
    const QString page = words.join(u' ');
    store.importArchive(payload(QStringLiteral("a"), QStringLiteral("A"),
                                {message(QStringLiteral("1"), words.mid(0, 400).join(u' '), 100),
                                 message(QStringLiteral("2"), QStringLiteral("w1 w2 w3"), 90)}));
    store.importArchive(
        payload(QStringLiteral("b"), QStringLiteral("B"), {message(QStringLiteral("1"), QStringLiteral("w0"), 10)}));

    // Only the message that holds the page's first thousand characters has every word of them.
    EXPECT_EQ(hitIDs(store.searchLibrary(page)), QList<QString>{QStringLiteral("fts-a::message::1")});
    EXPECT_EQ(hitIDs(store.searchInThread(QStringLiteral("a"), page)),
              QList<QString>{QStringLiteral("fts-a::message::1")});
    const QList<ThreadSummary> listed = store.loadThreadSummaries(LibraryFilters{page, {}, {}, {}, false});
    ASSERT_EQ(listed.size(), 1);
    EXPECT_EQ(listed.at(0).id, u"a");
    EXPECT_EQ(listed.at(0).matchCount, 1);

    // Without a word for the full-text index the cut query goes to LIKE, which would refuse the whole page.
    const QString punctuation = QStringList(20000, QStringLiteral("?!")).join(u' ');
    EXPECT_TRUE(store.searchLibrary(punctuation).isEmpty());
    EXPECT_TRUE(store.searchInThread(QStringLiteral("a"), punctuation).isEmpty());
    EXPECT_TRUE(store.loadThreadSummaries(LibraryFilters{punctuation, {}, {}, {}, false}).isEmpty());
}

TEST(ArchiveStoreSearchTest, SupersededSearchEndsAsCancelled)
{
    QTemporaryDir folder;
    {
        ArchiveStoreCore core(libraryIn(folder));
        // Enough text that a LIKE scan takes a while.
        core.database().execute(QStringLiteral(
            "INSERT INTO threads (id, title, participant_count, message_count, attachment_count, imported_at) "
            "VALUES ('big', 'Big', 0, 0, 0, 0);"
            "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 300000) "
            "INSERT INTO messages (id, thread_id, sender_id, sender_display_name, is_outgoing, body_text, timestamp, "
            "service) "
            "SELECT 'm' || i, 'big', 's', 'S', 0, printf('%0200d', i), i, 'SMS' FROM n;"));

        std::atomic_bool flag = false;
        std::thread canceller([&flag] {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            flag = true;
        });
        EXPECT_THROW(core.searchLibrary(QStringLiteral("~~"), &flag), SearchCancelled);
        canceller.join();
        EXPECT_EQ(core.searchLibrary(QStringLiteral("~~")).size(), 0) << "the connection works after an interruption";
    }

    ArchiveStore store(libraryIn(folder));
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    QFuture<void> blocker = store.run([released](ArchiveStoreCore&) { released.wait(); });
    QFuture<QList<LibrarySearchResult>> older = store.searchLibrary(QStringLiteral("00001"));
    QFuture<QList<LibrarySearchResult>> newer = store.searchLibrary(QStringLiteral("00002"));
    release.set_value();
    newer.waitForFinished();
    EXPECT_TRUE(older.isCanceled());
    EXPECT_EQ(older.resultCount(), 0);
    EXPECT_FALSE(newer.isCanceled());
    EXPECT_EQ(newer.result().size(), 250);
}
