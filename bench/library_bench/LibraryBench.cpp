// Measures the library store on a generated library of one million messages, each figure beside the bare
// SQL that selects (or writes) the same rows on the same file in the same run.

#include "Database/ArchiveStoreCore.h"
#include "Database/LibrarySchema.h"
#include "Database/SQLiteDatabase.h"
#include "Database/SQLiteStatement.h"
#include "support/BenchReport.h"
#include "support/LibraryGenerator.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStringList>
#include <QTemporaryDir>
#include <QTimeZone>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <numeric>
#include <random>

namespace {

using BenchReport::elapsedMs;
using BenchReport::median;
using Generator = LibraryGenerator;
// Both constants and the word are taken from the generator, so the figures and the generated
// library agree on conversation counts and on which conversation index stands for what.
constexpr int conversationCount = LibraryGenerator::conversationCount;
constexpr qint64 deletedConversation = LibraryGenerator::deletedConversation;
const QString& rareWord = LibraryGenerator::rareWord;

// Command-line settings; the defaults are seven timed runs per figure and every conversation the
// generator defines.
struct Options {
    QString libraryDirectory;
    bool verbose = false;
    int runs = 7;
    int conversations = conversationCount;
    // Only the figures whose name contains this text run (all when empty), to profile one of them.
    QString only;

    // The match is a case-sensitive substring test, so --only search selects both "library search
    // …" figures and "search inside the 100,000-message conversation".
    bool wants(const char* name) const { return only.isEmpty() || QString::fromUtf8(name).contains(only); }
};

// Steps a statement to its end, reading every column, as a consumer of the rows would.
qint64 drain(SQLiteDatabase& database, const QString& sql, const std::function<void(SQLiteStatement&)>& bind)
{
    // The statement is prepared on every call, so preparation cost falls inside each baseline
    // timing, just as it does for the store call.
    SQLiteStatement statement(database, sql);
    bind(statement);
    qint64 rows = 0;
    while (statement.step()) {
        const int columns = sqlite3_column_count(statement.handle());
        for (int column = 0; column < columns; ++column)
            (void)sqlite3_column_text(statement.handle(), column);
        ++rows;
    }
    return rows;
}

void report(const char* name, double store, double baseline, const Options& options, const QString& sql)
{
    BenchReport::figure(name, store, baseline);
    if (options.verbose)
        std::printf("  baseline SQL: %s\n", qPrintable(sql));
    // Flushing after each figure keeps the output current when stdout is piped, because a full run
    // takes a long time.
    std::fflush(stdout);
}

// A figure filtered out by --only runs nothing. Otherwise each side runs once untimed to warm
// caches, then the store and the bare SQL alternate within each run, and the medians are reported.
void compare(const char* name, const Options& options, const std::function<void()>& store, const QString& sql,
             SQLiteDatabase& database, const std::function<void(SQLiteStatement&)>& bind)
{
    if (!options.wants(name))
        return;
    store();
    drain(database, sql, bind);
    std::vector<double> storeTimes;
    std::vector<double> baselineTimes;
    for (int run = 0; run < options.runs; ++run) {
        storeTimes.push_back(elapsedMs(store));
        baselineTimes.push_back(elapsedMs([&] { drain(database, sql, bind); }));
    }
    report(name, median(storeTimes), median(baselineTimes), options, sql);
}

// The same rows the import writes, inserted bare: prepared once, one transaction.
double bareInsert(SQLiteDatabase& database, const QList<ParsedArchivePayload>& payloads)
{
    return elapsedMs([&] {
        // IMMEDIATE takes the write lock at the start, so the transaction cannot fail later while
        // trying to upgrade a read lock.
        database.execute(QStringLiteral("BEGIN IMMEDIATE TRANSACTION;"));
        // Only the id, title and message count vary per thread; the dates, the other counts and
        // the flags are written as 0, and the source kind is fixed.
        SQLiteStatement thread(database,
                               QStringLiteral("INSERT INTO threads (id, title, start_date, end_date, "
                                              "participant_count, message_count, attachment_count, "
                                              "has_attachments, imported_at, raw_archive_path, import_source_kind) "
                                              "VALUES (?1, ?2, 0, 0, 0, ?3, 0, 0, 0, NULL, 'jsonArchive');"));
        SQLiteStatement participant(database,
                                    QStringLiteral("INSERT INTO participants (id, display_name) VALUES (?1, ?2);"));
        SQLiteStatement link(
            database, QStringLiteral("INSERT INTO thread_participants (thread_id, participant_id) VALUES (?1, ?2);"));
        SQLiteStatement attachment(database, QStringLiteral("INSERT INTO attachments (id, thread_id, type, filename, "
                                                            "mime_type) VALUES (?1, ?2, 'image', ?3, ?4);"));
        SQLiteStatement message(
            database,
            QStringLiteral(
                "INSERT INTO messages (id, thread_id, sender_id, sender_display_name, is_outgoing, body_text, "
                "timestamp, "
                "service, reply_to_message_id, metadata_json) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, NULL, ?9);"));
        // last_insert_rowid() takes the rowid of the message row inserted just before, so this
        // statement must step directly after the message insert; the full-text row then shares the
        // message's rowid, which the searches and the bare delete depend on.
        SQLiteStatement fts(database, QStringLiteral("INSERT INTO message_fts (rowid, body_text, sender_display_name, "
                                                     "message_id, thread_id, message_timestamp) "
                                                     "VALUES (last_insert_rowid(), ?1, ?2, ?3, ?4, ?5);"));
        SQLiteStatement messageAttachment(
            database, QStringLiteral(
                          "INSERT INTO message_attachments (message_id, attachment_id, position) VALUES (?1, ?2, 0);"));
        SQLiteStatement reaction(
            database,
            QStringLiteral(
                "INSERT INTO message_reactions (thread_id, message_id, sender_id, sender_display_name, emoji, type) "
                "VALUES (?1, ?2, ?3, ?4, ?5, ?6);"));
        for (const ParsedArchivePayload& payload : payloads) {
            const ImportedConversationArchive& archive = payload.archive;
            const QString prefix = archive.id + QStringLiteral("::");
            thread.reset();
            thread.bindText(1, archive.id);
            thread.bindText(2, archive.title);
            thread.bindInt64(3, archive.messages.size());
            thread.stepDone();
            for (const ImportedParticipant& person : archive.participants) {
                participant.reset();
                participant.bindText(1, prefix + QStringLiteral("participant::") + person.id);
                participant.bindText(2, person.displayName);
                participant.stepDone();
                link.reset();
                link.bindText(1, archive.id);
                link.bindText(2, prefix + QStringLiteral("participant::") + person.id);
                link.stepDone();
            }
            for (const ImportedAttachment& item : archive.attachments) {
                attachment.reset();
                attachment.bindText(1, prefix + QStringLiteral("attachment::") + item.id);
                attachment.bindText(2, archive.id);
                attachment.bindText(3, item.filename);
                attachment.bindText(4, item.mimeType);
                attachment.stepDone();
            }
            for (const ImportedMessage& row : archive.messages) {
                const QString id = prefix + QStringLiteral("message::") + row.id;
                // The time is computed once and written to both the message row and its full-text
                // row, so both stay equal.
                const double time = secondsSince1970(row.timestamp);
                message.reset();
                message.bindText(1, id);
                message.bindText(2, archive.id);
                message.bindText(3, prefix + QStringLiteral("participant::") + row.senderID);
                message.bindText(4, row.senderDisplayName);
                message.bindFlag(5, row.isOutgoing);
                message.bindText(6, row.bodyText);
                message.bindDouble(7, time);
                message.bindText(8, rawValue(row.service));
                message.bindText(9, row.metadataJSON);
                message.stepDone();
                fts.reset();
                fts.bindText(1, row.bodyText);
                fts.bindText(2, row.senderDisplayName);
                fts.bindText(3, id);
                fts.bindText(4, archive.id);
                fts.bindDouble(5, time);
                fts.stepDone();
                for (const QString& attachmentID : row.attachmentIDs) {
                    messageAttachment.reset();
                    messageAttachment.bindText(1, id);
                    messageAttachment.bindText(2, prefix + QStringLiteral("attachment::") + attachmentID);
                    messageAttachment.stepDone();
                }
                for (const ImportedReaction& item : row.reactions) {
                    reaction.reset();
                    reaction.bindText(1, archive.id);
                    reaction.bindText(2, id);
                    // A reaction without a sender gets the archive's participant prefix with
                    // nothing after it.
                    reaction.bindText(3, prefix + QStringLiteral("participant::") + item.senderID.value_or(QString()));
                    reaction.bindText(4, item.senderDisplayName);
                    reaction.bindText(5, item.emoji);
                    reaction.bindText(6, item.type);
                    reaction.stepDone();
                }
            }
        }
        // If a step throws before this point, COMMIT is never reached and the transaction remains
        // open on the connection.
        database.execute(QStringLiteral("COMMIT;"));
    });
}

// Imports the generated payloads through the batched import (generation untimed); returns the store and bare times.
std::pair<double, double> generateLibrary(ArchiveStoreCore& store, Generator& generator, const QString& scratchFolder,
                                          int conversations)
{
    // A second store in its own folder receives the bare inserts, so both paths write the same ids
    // without colliding.
    ArchiveStoreCore scratch(scratchFolder);
    double storeMs = 0;
    double bareMs = 0;
    constexpr int batch = 250;
    qint64 done = 0;
    for (int first = 0; first < conversations; first += batch) {
        QList<ParsedArchivePayload> payloads;
        for (int index = first; index < std::min(conversations, first + batch); ++index)
            payloads.append(generator.payload(index));
        storeMs += elapsedMs([&] {
            for (const BatchImportOutcome& outcome : store.importArchives(payloads)) {
                if (!outcome.imported())
                    std::rethrow_exception(outcome.error);
            }
        });
        for (const ParsedArchivePayload& payload : payloads)
            done += payload.archive.messages.size();
        bareMs += bareInsert(scratch.database(), payloads);
        // The carriage return overwrites the progress line in place, and the newline after the
        // loop ends it.
        std::fprintf(stderr, "\rgenerated %lld messages", static_cast<long long>(done));
    }
    std::fprintf(stderr, "\n");
    return {storeMs, bareMs};
}

// An unknown flag, or a flag missing its value, prints the usage and exits with 2. The
// conversation count is clamped to at least 2, so conversations 0 and 1, which the later figures
// use, are always generated.
Options parse(int argc, char** argv)
{
    Options options;
    for (int index = 1; index < argc; ++index) {
        const QString argument = QString::fromLocal8Bit(argv[index]);
        if (argument == u"--library" && index + 1 < argc)
            options.libraryDirectory = QString::fromLocal8Bit(argv[++index]);
        else if (argument == u"--verbose")
            options.verbose = true;
        else if (argument == u"--conversations" && index + 1 < argc)
            options.conversations = std::clamp(QString::fromLocal8Bit(argv[++index]).toInt(), 2, conversationCount);
        else if (argument == u"--only" && index + 1 < argc)
            options.only = QString::fromLocal8Bit(argv[++index]);
        else if (argument == u"--runs" && index + 1 < argc)
            options.runs = std::max(1, QString::fromLocal8Bit(argv[++index]).toInt());
        else {
            std::fprintf(
                stderr,
                "usage: library_bench [--library DIR] [--runs N] [--conversations N] [--only NAME] [--verbose]\n");
            std::exit(2);
        }
    }
    return options;
}

} // namespace

int main(int argc, char** argv)
{
    Options options = parse(argc, argv);
    QTemporaryDir temporary;
    // A library folder that already contains the database is reused as it is, which skips
    // generation and the import figure; otherwise the library is generated, in the temporary
    // folder when no --library is given.
    const bool reuse = !options.libraryDirectory.isEmpty() &&
                       QFileInfo::exists(QDir(options.libraryDirectory).filePath(QStringLiteral("morrowlark.sqlite")));
    if (options.libraryDirectory.isEmpty())
        options.libraryDirectory = temporary.filePath(QStringLiteral("Morrowlark"));

    Generator generator;
    // The store opens the library, and every baseline query runs on the store's own connection, so
    // both sides read the same file through the same connection.
    ArchiveStoreCore store(options.libraryDirectory);
    SQLiteDatabase& database = store.database();
    if (!reuse) {
        const auto [storeMs, bareMs] =
            generateLibrary(store, generator, temporary.filePath(QStringLiteral("Bare")), options.conversations);
        const qint64 imported =
            std::accumulate(generator.sizes().begin(), generator.sizes().begin() + options.conversations, qint64(0));
        const QByteArray name = QStringLiteral("import of %1 messages").arg(imported).toUtf8();
        report(name.constData(), storeMs, bareMs, options,
               QStringLiteral("one transaction of prepared INSERTs into threads, participants, thread_participants, "
                              "attachments, messages, message_fts, message_attachments, message_reactions"));
        // The rate is messages divided by milliseconds, times 1000; for example, 1,000,000
        // messages in 20,000 ms gives 50,000 messages/s.
        std::printf("  import rate: %.0f messages/s (bare: %.0f messages/s)\n",
                    static_cast<double>(imported) / storeMs * 1000, static_cast<double>(imported) / bareMs * 1000);
    } else {
        std::printf("import of 1,000,000 messages: skipped (reused library)\n");
    }

    // A binder for baseline queries that take no parameters.
    const auto none = [](SQLiteStatement&) {};
    compare(
        "unfiltered list", options, [&] { store.loadThreadSummaries({}); },
        QStringLiteral(
            "SELECT t.id, t.title, t.start_date, t.end_date, t.participant_count, t.message_count, t.attachment_count, "
            "t.has_attachments, t.imported_at, t.raw_archive_path, t.import_source_kind, "
            "(SELECT json_group_array(p.display_name) FROM thread_participants tp JOIN participants p ON p.id = "
            "tp.participant_id "
            "WHERE tp.thread_id = t.id), lm.body_text, lm.timestamp, lm.sender_display_name, lm.is_outgoing FROM "
            "threads t "
            "LEFT JOIN messages lm ON lm.id = (SELECT m.id FROM messages m WHERE m.thread_id = t.id "
            "ORDER BY m.timestamp DESC, m.id DESC LIMIT 1) ORDER BY COALESCE(t.end_date, t.imported_at) DESC, t.title "
            "COLLATE NOCASE;"),
        database, none);

    const QString keyword = QStringLiteral("weather");
    // The keyword figure passes only the keyword to the store, with the other filter fields left
    // empty and the flag set to false.
    compare(
        "list with keyword \"weather\"", options,
        [&] {
            store.loadThreadSummaries({keyword, {}, {}, {}, false});
        },
        // The list row's sixteen columns and the match count, for the matching conversations only, the newest
        // message found as the store finds it.
        QStringLiteral(
            "SELECT t.id, t.title, t.start_date, t.end_date, t.participant_count, t.message_count, t.attachment_count, "
            "t.has_attachments, t.imported_at, t.raw_archive_path, t.import_source_kind, "
            "(SELECT json_group_array(p.display_name) FROM thread_participants tp JOIN participants p ON p.id = "
            "tp.participant_id WHERE tp.thread_id = t.id), lm.body_text, lm.timestamp, lm.sender_display_name, "
            "lm.is_outgoing, c.n FROM threads t JOIN (SELECT thread_id, COUNT(*) AS n FROM message_fts "
            "WHERE message_fts MATCH ?1 GROUP BY thread_id) c ON c.thread_id = t.id "
            "LEFT JOIN messages lm ON lm.rowid = (SELECT m.rowid FROM messages m WHERE m.thread_id = t.id "
            "AND m.timestamp = (SELECT MAX(n.timestamp) FROM messages n WHERE n.thread_id = t.id) "
            "ORDER BY m.id DESC LIMIT 1) "
            "ORDER BY COALESCE(t.end_date, t.imported_at) DESC, t.title COLLATE NOCASE;"),
        database,
        [&](SQLiteStatement& statement) { statement.bindText(1, *ArchiveStoreCore::ftsExpression(keyword)); });

    // Newest matches first, with the message id as a tiebreak, capped at 250 rows like the store's
    // library search.
    const QString librarySearchSQL = QStringLiteral(
        "SELECT m.thread_id, m.id, t.title, m.sender_display_name, m.timestamp, m.body_text FROM messages m "
        "JOIN threads t ON t.id = m.thread_id WHERE m.rowid IN (SELECT rowid FROM message_fts WHERE message_fts MATCH "
        "?1) "
        "ORDER BY m.timestamp DESC, m.id DESC LIMIT 250;");
    // One short query and the generator's rare word, so the library search is timed for both a
    // broad match and a narrow one.
    for (const QString& query : {QStringLiteral("th"), rareWord}) {
        const QByteArray name = (QStringLiteral("library search \"") + query + u'"').toUtf8();
        if (!options.wants(name.constData()))
            continue;
        // The printed match count comes from an extra, untimed drain over the full-text index
        // alone, before the timed comparison.
        std::printf(
            "  (\"%s\" matches %lld messages)\n", qPrintable(query),
            static_cast<long long>(drain(
                database, QStringLiteral("SELECT rowid FROM message_fts WHERE message_fts MATCH ?1;"),
                [&](SQLiteStatement& statement) { statement.bindText(1, *ArchiveStoreCore::ftsExpression(query)); })));
        compare(
            name.constData(), options, [&] { store.searchLibrary(query); }, librarySearchSQL, database,
            [&](SQLiteStatement& statement) { statement.bindText(1, *ArchiveStoreCore::ftsExpression(query)); });
    }

    // Conversation 0 is the one the figure names call the 100,000-message conversation; the search
    // and detail figures both use it.
    const QString largest = Generator::conversationID(0);
    const QString threadQuery = QStringLiteral("pizza");
    compare(
        "search inside the 100,000-message conversation", options, [&] { store.searchInThread(largest, threadQuery); },
        QStringLiteral(
            "SELECT m.id, m.sender_display_name, m.timestamp, m.body_text FROM messages m WHERE m.thread_id = ?2 "
            "AND m.rowid IN (SELECT rowid FROM message_fts WHERE message_fts MATCH ?1) "
            "ORDER BY m.timestamp, m.id LIMIT 250;"),
        database,
        [&](SQLiteStatement& statement) {
            statement.bindText(1, *ArchiveStoreCore::ftsExpression(threadQuery));
            statement.bindText(2, largest);
        });

    compare(
        "detail of the 100,000-message conversation", options, [&] { store.loadThreadDetail(largest); },
        QStringLiteral("SELECT id, sender_id, sender_display_name, is_outgoing, body_text, timestamp, service, "
                       "reply_to_message_id, metadata_json FROM messages WHERE thread_id = ?1 ORDER BY timestamp, id;"),
        database, [&](SQLiteStatement& statement) { statement.bindText(1, largest); });

    // Deletion is the last figure, so filtering it out with --only ends the program here.
    const char* deleteName = "delete a 10,000-message conversation";
    if (!options.wants(deleteName))
        return 0;
    // Deleting is measured on fresh copies of the 10,000-message conversation, put back before every run.
    const QString victim = Generator::conversationID(1);
    // The generator recreates conversation 1's payload, which is reimported before every timed
    // store delete.
    const ParsedArchivePayload victimPayload = generator.payload(1);
    // This text is only shown in the verbose report; the timed baseline below runs the two deletes
    // as separate prepared statements inside one transaction.
    const QString bareDelete = QStringLiteral(
        "BEGIN IMMEDIATE; DELETE FROM message_fts WHERE rowid IN (SELECT rowid FROM messages WHERE thread_id = ?1); "
        "DELETE FROM threads WHERE id = ?1; COMMIT;");
    // The bare deletion removes a copy without Messages identities, so the store's identity cache stays true.
    ParsedArchivePayload baselineCopy = victimPayload;
    // A distinct id keeps the copy from replacing the conversation that the store deletes.
    baselineCopy.archive.id = QStringLiteral("bench-baseline-copy");
    for (ImportedMessage& message : baselineCopy.archive.messages)
        message.metadataJSON.reset();
    std::vector<double> storeTimes;
    std::vector<double> baselineTimes;
    // Each run imports the conversation, times the store's delete of it, then imports the copy and
    // times the bare delete of that; the imports themselves are not timed.
    for (int run = 0; run < options.runs; ++run) {
        store.importArchive(victimPayload);
        storeTimes.push_back(elapsedMs([&] { store.deleteThread(victim); }));
        store.importArchive(baselineCopy);
        baselineTimes.push_back(elapsedMs([&] {
            database.execute(QStringLiteral("BEGIN IMMEDIATE TRANSACTION;"));
            for (const QString& statementText :
                 {QStringLiteral(
                      "DELETE FROM message_fts WHERE rowid IN (SELECT rowid FROM messages WHERE thread_id = ?1);"),
                  QStringLiteral("DELETE FROM threads WHERE id = ?1;")}) {
                SQLiteStatement statement(database, statementText);
                statement.bindText(1, baselineCopy.archive.id);
                statement.stepDone();
            }
            database.execute(QStringLiteral("COMMIT;"));
        }));
    }
    // The conversation is imported once more, so the library ends up complete and a reused library
    // still holds it.
    store.importArchive(victimPayload);
    const qint64 victimMessages = drain(database, QStringLiteral("SELECT 1 FROM messages WHERE thread_id = ?1;"),
                                        [&](SQLiteStatement& statement) { statement.bindText(1, victim); });
    // The count is checked against the generator's figure, and a mismatch only prints a warning.
    if (victimMessages != deletedConversation)
        std::printf("  warning: the deleted conversation held %lld messages\n", static_cast<long long>(victimMessages));
    report(deleteName, median(storeTimes), median(baselineTimes), options, bareDelete);
    return 0;
}
