/*
 * Tests library-wide and per-conversation search on an ArchiveStoreCore built in a temporary
 * folder. It covers dropping repeated messages, cutting snippets, falling back from the full-text
 * index to LIKE, and checking that two query plans agree. It also covers searching with a very
 * long query and cancelling a search once a newer one supersedes it. Hit ids begin with "fts-" or
 * "like-", which shows which path answered. Each test opens its own library with libraryIn,
 * imports payloads from StoreTestSupport and compares ordered id lists gathered by hitIDs.
 */
#include "Database/ArchiveStore.h"
#include "Database/LibrarySearch.h"
#include "Database/SQLiteDatabase.h"
#include "StoreTestSupport.h"
#include "TestMessages.h"

#include <QDir>
#include <QStringList>
#include <QTemporaryDir>
#include <future>
#include <gtest/gtest.h>
#include <random>
#include <sqlite3.h>

using StoreTestSupport::messagesMetadata;
using StoreTestSupport::payload;
using TestMessages::Message;

namespace {

// Every test opens its library under the same name inside its own QTemporaryDir, so no two tests
// share library files.
QString libraryIn(const QTemporaryDir& folder)
{
    return QDir(folder.path()).filePath(QStringLiteral("Morrowlark"));
}

// Works for any result type with an `id` member and keeps the result order, so comparing the lists
// also checks ranking.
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
    // The text is 60 x's, then " Crème brûlée 🍮 ", then 60 y's. That puts "û" at index 69 and the
    // custard emoji at 74–75, since it takes two UTF-16 units.
    const QString longText = QString(60, u'x') + QStringLiteral(" Crème brûlée 🍮 ") + QString(60, u'y');
    // Messages 1 and 2 hold the same words in different case and spacing. Only message 1 carries
    // Messages metadata, with row id 1 and GUID "G".
    auto a = payload(
        QStringLiteral("a"), QStringLiteral("A"),
        {Message("1").body("dessert tonight").atSeconds(100.9).metadata(messagesMetadata(1, QStringLiteral("G"))),
         Message("2").body("Dessert   TONIGHT").atSeconds(100), Message("3").body(longText).atSeconds(50)});
    // A third participant whose name holds a comma; the assertions below check it survives as one
    // name.
    a.archive.participants.append({QStringLiteral("dr"), QStringLiteral("Smith, John")});
    store.importArchive(a);
    store.importArchive(payload(QStringLiteral("b"), QStringLiteral("B"),
                                {Message("9")
                                     .body("dessert [[tonight]], again")
                                     .atSeconds(200)
                                     .metadata(messagesMetadata(7, QStringLiteral("H")))}));
    // The same Messages message stored a second time in b, as a library written before the filter may hold.
    store.database().execute(QStringLiteral(
        "INSERT INTO messages SELECT 'b::message::dup', 'b', sender_id, sender_display_name, is_outgoing, 'other words "
        "dessert', "
        "timestamp - 1, service, NULL, metadata_json FROM messages WHERE id = 'a::message::1';"
        "INSERT INTO message_fts (rowid, body_text, sender_display_name, message_id, thread_id, message_timestamp) "
        "SELECT rowid, body_text, sender_display_name, id, thread_id, timestamp FROM messages WHERE id = "
        "'b::message::dup';"));

    // Library search lists hits newest first: b's message 9 at 200 seconds, then a's message 1 at
    // 100.9.
    const QList<LibrarySearchResult> hits = store.searchLibrary(QStringLiteral("dessert"));
    // Message 2 repeats message 1's content; the copy in b repeats its source.
    EXPECT_EQ(hitIDs(hits), (QList<QString>{QStringLiteral("fts-b::message::9"), QStringLiteral("fts-a::message::1")}));
    // The body "dessert [[tonight]], again" comes back with its double brackets removed from the
    // snippet.
    EXPECT_EQ(hits.at(0).snippet, u"dessert tonight, again");
    // Three names: the payload's Ann and You plus the added "Smith, John".
    EXPECT_EQ(hits.at(1).participantNames.size(), 3);
    EXPECT_TRUE(hits.at(1).participantNames.contains(QStringLiteral("Smith, John")));

    // No token begins with "ulee", so LIKE answers; the snippet folds accents and counts UTF-16 units.
    const QList<LibrarySearchResult> accented = store.searchLibrary(QStringLiteral("ûlée 🍮"));
    ASSERT_EQ(accented.size(), 1);
    EXPECT_TRUE(accented.at(0).id.startsWith(u"like-"));
    // The match "ûlée 🍮" starts at 69 and spans 7 units. The snippet therefore starts 40 units
    // earlier at 29 and takes 40 + 7 + 40 = 87 units. Text remains on both sides, so both ellipses
    // appear.
    EXPECT_EQ(accented.at(0).snippet, QStringLiteral("…") + longText.mid(29, 87) + QStringLiteral("…"));
    // A query of only spaces returns no hits rather than matching everything.
    EXPECT_TRUE(store.searchLibrary(QStringLiteral("   ")).isEmpty());
}

TEST(ArchiveStoreSearchTest, SnippetCountsUTF16UnitsAroundTheMatch)
{
    // 100 a's, then "Éclair" at index 100, then b's, for 500 units in all.
    const QString text = QString(100, u'a') + QStringLiteral("Éclair") + QString(394, u'b');
    // The lowercase, unaccented query still finds "Éclair". The snippet keeps 40 units on each
    // side: it starts at 100 − 40 = 60 and is 86 units long.
    EXPECT_EQ(ArchiveStoreCore::snippet(text, QStringLiteral("eclair")),
              QStringLiteral("…") + text.mid(60, 40 + 6 + 40) + QStringLiteral("…"));
    // When the query is not found, a short text comes back whole with no ellipses.
    EXPECT_EQ(ArchiveStoreCore::snippet(QStringLiteral("short"), QStringLiteral("missing")), u"short");
    // Each word is quoted and given a prefix star, the words are joined with AND, and the user's
    // own double quotes are dropped.
    EXPECT_EQ(ArchiveStoreCore::ftsExpression(QStringLiteral("he said \"hi\"")),
              QStringLiteral("\"he\"* AND \"said\"* AND \"hi\"*"));
    // Punctuation and emoji leave no word, so there is no full-text expression at all.
    EXPECT_EQ(ArchiveStoreCore::ftsExpression(QStringLiteral("?! 🎉")), std::nullopt);
}

// Four conversations of mixed words (accents, decomposed marks, other scripts, digits, punctuation) whose times
// collide across conversations, with repeated Messages sources and repeated contents, and one rare word.
void importGeneratedLibrary(ArchiveStoreCore& store)
{
    // Prefix-sharing words ("the", "then", "they"…), folded forms, a decomposed "é", CJK, digits
    // with punctuation and a sender surname, mixed into random bodies.
    const QStringList words = {QStringLiteral("the"),          QStringLiteral("then"),  QStringLiteral("they"),
                               QStringLiteral("thing"),        QStringLiteral("think"), QStringLiteral("this"),
                               QStringLiteral("pizza"),        QStringLiteral("party"), QStringLiteral("plan"),
                               QStringLiteral("café"),         QStringLiteral("Crème"), QStringLiteral("brûlée"),
                               QStringLiteral("NAÏVE"),        QStringLiteral("über"),  QStringLiteral("東京"),
                               QStringLiteral("e\u0301clair"), QStringLiteral("12:30"), QStringLiteral("3pm"),
                               QStringLiteral("[[tonight]]"),  QStringLiteral("🎉"),     QStringLiteral("don't"),
                               QStringLiteral("o'clock"),      QStringLiteral("x2"),    QStringLiteral("Tharp")};
    const QStringList senders = {QStringLiteral("Ann Tharp"), QStringLiteral("Bob"), QStringLiteral("Théo")};
    // A fixed seed gives the same library on every run, so a failing query can be reproduced.
    std::mt19937 random(7);
    for (int conversation = 0; conversation < 4; ++conversation) {
        QList<ImportedMessage> messages;
        // Four conversations of 250 messages each, 1000 in all.
        for (int index = 0; index < 250; ++index) {
            QStringList text;
            // Each body has 1 to 6 words.
            const int length = 1 + int(random() % 6);
            for (int word = 0; word < length; ++word)
                text.append(words.at(qsizetype(random() % quint32(words.size()))));
            // The only message holding this word, in conversation c3, used below as the rare term.
            if (conversation == 3 && index == 200)
                text.append(QStringLiteral("quetzalcoatl"));
            // Every second minute is shared by all conversations, so ties are ordered by id.
            const double time = 1'700'000'000.0 + index * 60.0 + (index % 2 ? conversation : 0);
            std::optional<QString> metadata;
            // Indices 5, 102 and 199 carry metadata whose row id and GUID depend only on the
            // index. Each conversation therefore repeats the same Messages sources.
            if (index % 97 == 5)
                metadata = StoreTestSupport::messagesMetadata(index, QStringLiteral("G%1").arg(index));
            Message built = Message(QString::number(index)).body(text.join(u' ')).atSeconds(time).metadata(metadata);
            // Every third message is outgoing. Only incoming ones draw a random sender, so the
            // random stream depends on this pattern.
            if (index % 3 == 0)
                built.outgoing();
            ImportedMessage item = built;
            if (!item.isOutgoing)
                item.senderDisplayName = senders.at(qsizetype(random() % 3));
            // Indices 2, 52, 102, 152 and 202 in conversations c1–c3 get identical text from Bob,
            // giving repeated contents across conversations.
            if (index % 50 == 2 && conversation > 0) {
                item.bodyText = QStringLiteral("same words each time");
                item.senderDisplayName = QStringLiteral("Bob");
            }
            messages.append(item);
        }
        // Conversations are imported as c0 to c3, all titled "C".
        store.importArchive(payload(QStringLiteral("c%1").arg(conversation), QStringLiteral("C"), messages));
    }
}

TEST(ArchiveStoreSearchTest, NewestFirstWalkFindsWhatSortingEveryMatchFinds)
{
    QTemporaryDir folder;
    ArchiveStoreCore store(libraryIn(folder));
    importGeneratedLibrary(store);
    // A LibrarySearch over the same connection, so the plan can be forced and the last plan used
    // can be read back.
    LibrarySearch search(store.database());
    // Prefixes most messages hold, folded case and accents, marks apart from their letters, other scripts,
    // digits, words cut at punctuation, names only senders hold, repeats, a rare word and no match at all.
    const QStringList queries = {QStringLiteral("t"),        QStringLiteral("th"),           QStringLiteral("PIZZA"),
                                 QStringLiteral("th pi"),    QStringLiteral("cafe"),         QStringLiteral("brulee"),
                                 QStringLiteral("naive"),    QStringLiteral("東"),           QStringLiteral("東京"),
                                 QStringLiteral("eclair"),   QStringLiteral("e\u0301"),      QStringLiteral("3pm"),
                                 QStringLiteral("30"),       QStringLiteral("tonight"),      QStringLiteral("don t"),
                                 QStringLiteral("x"),        QStringLiteral("tharp"),        QStringLiteral("theo"),
                                 QStringLiteral("bob same"), QStringLiteral("quetzalcoatl"), QStringLiteral("zzz")};
    for (const QString& query : queries) {
        const QList<LibrarySearchResult> sorted =
            search.searchLibrary(query, nullptr, LibrarySearchPlan::allMatchesSorted);
        const QList<LibrarySearchResult> walked =
            search.searchLibrary(query, nullptr, LibrarySearchPlan::newestFirstWalk);
        // Forcing either plan must give identical lists, order included, for each query.
        EXPECT_EQ(walked, sorted) << qPrintable(query);
        // lastPlan is checked only when the full-text index answered; queries that fall back to
        // LIKE are not held to the forced plan.
        if (!sorted.isEmpty() && sorted.first().id.startsWith(u"fts-")) {
            EXPECT_EQ(search.lastPlan(), LibrarySearchPlan::newestFirstWalk) << qPrintable(query);
        }
        // Without a forced plan, the search must return the same list as the sorted plan.
        EXPECT_EQ(search.searchLibrary(query, nullptr), sorted) << qPrintable(query);
    }

    // The estimate walks for a term most messages hold and sorts the few matches of a rare one.
    search.searchLibrary(QStringLiteral("th"), nullptr);
    // Read right after the default-plan search for the common prefix "th".
    EXPECT_EQ(search.lastPlan(), LibrarySearchPlan::newestFirstWalk);
    EXPECT_EQ(search.searchLibrary(QStringLiteral("quetzalcoatl"), nullptr).size(), 1);
    EXPECT_EQ(search.lastPlan(), LibrarySearchPlan::allMatchesSorted);
}

// Search within one conversation must ignore other conversations and treat LIKE wildcards as plain
// characters.
TEST(ArchiveStoreSearchTest, SearchInThreadStaysInTheConversation)
{
    QTemporaryDir folder;
    ArchiveStoreCore store(libraryIn(folder));
    // Message 3's body holds "_" and "%", which LIKE would read as wildcards unless they are
    // escaped.
    store.importArchive(
        payload(QStringLiteral("a"), QStringLiteral("A"),
                {Message("1").body("pizza later").atSeconds(100), Message("2").body("pizza now").atSeconds(50),
                 Message("3").body("100_% sure").atSeconds(60)}));
    store.importArchive(payload(QStringLiteral("b"), QStringLiteral("B"), {Message("1").body("pizza").atSeconds(10)}));
    // b's "pizza" is left out. Within the conversation, hits run oldest first: message 2 at 50
    // before message 1 at 100.
    EXPECT_EQ(hitIDs(store.searchInThread(QStringLiteral("a"), QStringLiteral("piz"))),
              (QList<QString>{QStringLiteral("fts-a::message::2"), QStringLiteral("fts-a::message::1")}));
    // "_%" gives the full-text index no word, so LIKE answers, and only the literal "_%" in
    // message 3 matches.
    EXPECT_EQ(hitIDs(store.searchInThread(QStringLiteral("a"), QStringLiteral("_%"))),
              QList<QString>{QStringLiteral("like-a::message::3")});
    // "%%" finds nothing, which shows "%" is matched as a character and not as "any text".
    EXPECT_TRUE(store.searchInThread(QStringLiteral("a"), QStringLiteral("%%")).isEmpty());
    // Sender names are in the full-text index but not in the conversation's LIKE search.
    EXPECT_EQ(store.searchInThread(QStringLiteral("a"), QStringLiteral("ann")).size(), 3);
}

TEST(ArchiveStoreSearchTest, PastedPageOfTwentyThousandWordsIsSearchedByItsStart)
{
    QTemporaryDir folder;
    ArchiveStoreCore store(libraryIn(folder));
    QStringList words;
    // The words run w0 to w19999, joined by single spaces into one long query.
    for (int index = 0; index < 20000; ++index)
        words.append(QStringLiteral("w%1").arg(index));
    const QString page = words.join(u' ');
    store.importArchive(payload(
        QStringLiteral("a"), QStringLiteral("A"),
        {Message("1").body(words.mid(0, 400).join(u' ')).atSeconds(100), Message("2").body("w1 w2 w3").atSeconds(90)}));
    store.importArchive(payload(QStringLiteral("b"), QStringLiteral("B"), {Message("1").body("w0").atSeconds(10)}));

    // Only the message that holds the page's first thousand characters has every word of them.
    EXPECT_EQ(hitIDs(store.searchLibrary(page)), QList<QString>{QStringLiteral("fts-a::message::1")});
    // The conversation search cuts the long query the same way as the library search.
    EXPECT_EQ(hitIDs(store.searchInThread(QStringLiteral("a"), page)),
              QList<QString>{QStringLiteral("fts-a::message::1")});
    // The thread list filtered by the page keeps only conversation a, with its one matching
    // message.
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
        // The inner scope closes this core before the ArchiveStore below opens the same library.
        ArchiveStoreCore core(libraryIn(folder));
        // Enough text that a LIKE scan takes a while.
        core.database().execute(QStringLiteral(
            "INSERT INTO threads (id, title, participant_count, message_count, attachment_count, imported_at) "
            "VALUES ('big', 'Big', 0, 0, 0, 0);"
            "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 300000) "
            "INSERT INTO messages (id, thread_id, sender_id, sender_display_name, is_outgoing, body_text, timestamp, "
            "service) "
            "SELECT 'm' || i, 'big', 's', 'S', 0, printf('%0200d', i), i, 'SMS' FROM n;"));

        // The flag is set as the search's statement starts running, as a newer search would while it runs.
        std::atomic_bool flag = false;
        // SQLITE_TRACE_STMT fires as each statement begins, so the flag turns true once the
        // search's query starts.
        sqlite3_trace_v2(
            core.database().handle(), SQLITE_TRACE_STMT,
            [](unsigned, void* context, void*, void*) {
                static_cast<std::atomic_bool*>(context)->store(true);
                return 0;
            },
            &flag);
        // "~~" holds no word for the full-text index, so this is the LIKE scan over 300000 rows.
        // Seeing the flag set, it throws SearchCancelled instead of returning.
        EXPECT_THROW(core.searchLibrary(QStringLiteral("~~"), &flag), SearchCancelled);
        // The trace is removed so the next search is not marked superseded as it starts.
        sqlite3_trace_v2(core.database().handle(), 0, nullptr, nullptr);
        EXPECT_EQ(core.searchLibrary(QStringLiteral("~~")).size(), 0) << "the connection works after an interruption";
    }

    ArchiveStore store(libraryIn(folder));
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    // This task holds the store's work until release, so both searches below queue behind it.
    QFuture<void> blocker = store.run([released](ArchiveStoreCore&) { released.wait(); });
    QFuture<QList<LibrarySearchResult>> older = store.searchLibrary(QStringLiteral("00001"));
    // Queued after "00001", this search supersedes it.
    QFuture<QList<LibrarySearchResult>> newer = store.searchLibrary(QStringLiteral("00002"));
    release.set_value();
    newer.waitForFinished();
    // The superseded search ends cancelled with no result, while the newer one runs to completion.
    EXPECT_TRUE(older.isCanceled());
    EXPECT_EQ(older.resultCount(), 0);
    EXPECT_FALSE(newer.isCanceled());
    EXPECT_EQ(newer.result().size(), 250);
}
