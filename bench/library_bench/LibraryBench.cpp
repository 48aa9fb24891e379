// Measures the library store on a generated library of one million messages, each figure beside the bare
// SQL that selects (or writes) the same rows on the same file in the same run.

#include "Database/ArchiveStoreCore.h"
#include "Database/LibrarySchema.h"
#include "Database/SQLiteDatabase.h"
#include "Database/SQLiteStatement.h"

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

constexpr quint64 seed = 20240310;
constexpr int conversationCount = 10000;
constexpr qint64 totalMessages = 1000000;
constexpr qint64 largestConversation = 100000;
constexpr qint64 deletedConversation = 10000;
const QString rareWord = QStringLiteral("quetzalcoatl");
constexpr int rareWordOccurrences = 6;

struct Options {
    QString libraryDirectory;
    bool verbose = false;
    int runs = 7;
    int conversations = conversationCount;
};

// Common words first, so Zipf ranks give realistic frequencies; the tail is made of syllables.
QStringList vocabulary()
{
    QStringList words =
        QStringLiteral(
            "the to you i and a it is that of in for me my on have be was this just so but not can we what "
            "are do at with it's your all get like know if there out up no about he they think one good will "
            "time see how go now love yeah going today back when too then some want really ok lol tomorrow "
            "night got come here need call home work from more did day been them thanks did would right dinner "
            "make still well sure could people here's much over let said great tonight week morning later "
            "thing things think thought through thank weekend there's they're their these those other mom dad "
            "happy pick picture pizza party place play please phone plan plans maybe meet meeting movie "
            "school soon sorry sounds start stop store talk text tell trip wait watch weather wednesday")
            .split(u' ', Qt::SkipEmptyParts);
    const QStringList syllables =
        QStringLiteral("ka lo mi ne ru sa te vo pi da fe gu ho ji ba ze ri mo tu le na so wi cy").split(u' ');
    std::mt19937_64 random(seed);
    while (words.size() < 30000) {
        QString word;
        const int length = 2 + static_cast<int>(random() % 3);
        for (int index = 0; index < length; ++index)
            word += syllables.at(static_cast<qsizetype>(random() % syllables.size()));
        words.append(word);
    }
    return words;
}

class Generator {
public:
    Generator() : m_words(vocabulary())
    {
        // Zipf weights with exponent 1.07, as message text roughly follows.
        std::vector<double> weights;
        for (qsizetype rank = 1; rank <= m_words.size(); ++rank)
            weights.push_back(1.0 / std::pow(static_cast<double>(rank), 1.07));
        m_zipf = std::discrete_distribution<int>(weights.begin(), weights.end());
        m_sizes = conversationSizes();
    }

    const std::vector<qint64>& sizes() const { return m_sizes; }

    static QString conversationID(int index) { return QStringLiteral("bench-%1").arg(index, 5, 10, QLatin1Char('0')); }

    // The same payload every time for the same index.
    ParsedArchivePayload payload(int index)
    {
        std::mt19937_64 random(seed + static_cast<quint64>(index) * 7919);
        ParsedArchivePayload payload;
        ImportedConversationArchive& archive = payload.archive;
        archive.id = conversationID(index);
        const int others = 1 + static_cast<int>(random() % 3);
        archive.participants.append({QStringLiteral("you"), QStringLiteral("You")});
        QStringList names;
        for (int other = 0; other < others; ++other) {
            const QString name = capitalised(word(random)) + u' ' + capitalised(word(random));
            names.append(name);
            archive.participants.append({QStringLiteral("p%1").arg(other), name});
        }
        archive.title = names.join(QStringLiteral(", "));
        const qint64 count = m_sizes.at(static_cast<size_t>(index));
        double time = 1420070400.0 + static_cast<double>(random() % 280000000);
        QByteArray snapshot;
        for (qint64 number = 0; number < count; ++number) {
            ImportedMessage message;
            message.id = QString::number(number);
            const bool outgoing = random() % 2 == 0;
            const int sender = static_cast<int>(random() % static_cast<quint64>(others));
            message.senderID = outgoing ? QStringLiteral("you") : QStringLiteral("p%1").arg(sender);
            message.senderDisplayName = outgoing ? QStringLiteral("You") : names.at(sender);
            message.isOutgoing = outgoing;
            const int length = 3 + static_cast<int>(random() % 16);
            QStringList text;
            for (int position = 0; position < length; ++position)
                text.append(word(random));
            if (index % 997 == 1 && index < 997 * rareWordOccurrences && number == count / 2)
                text.append(rareWord);
            message.bodyText = text.join(u' ');
            time += 30.0 + static_cast<double>(random() % 7200);
            message.timestamp = QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(time * 1000), QTimeZone::utc());
            message.service = random() % 5 == 0 ? ServiceKind::sms : ServiceKind::iMessage;
            const qint64 rowID = static_cast<qint64>(index) * 1000000 + number + 1;
            message.metadataJSON =
                QStringLiteral("{\"import_source\":\"messagesMac\",\"messages_guid\":\"%1\",\"messages_rowid\":%2}")
                    .arg(QStringLiteral("%1-%2").arg(random(), 16, 16, QLatin1Char('0')).arg(rowID).toUpper())
                    .arg(rowID);
            if (number % 50 == 7) {
                const QString attachmentID = QStringLiteral("a%1").arg(number);
                archive.attachments.append({attachmentID, AttachmentKind::image,
                                            QStringLiteral("IMG_%1.jpg").arg(number), std::nullopt,
                                            QStringLiteral("image/jpeg"), std::nullopt, std::nullopt});
                message.attachmentIDs.append(attachmentID);
            }
            if (number % 40 == 3)
                message.reactions.append(
                    {QStringLiteral("you"), QStringLiteral("You"), QStringLiteral("❤️"), QStringLiteral("love")});
            snapshot += message.bodyText.toUtf8();
            snapshot += "\",\"sender\":\"x\",\"timestamp\":\"2024-01-01T00:00:00Z\"},{\"text\":\"";
            archive.messages.append(std::move(message));
        }
        payload.rawData = snapshot;
        payload.sourceKind = ImportSourceKind::jsonArchive;
        return payload;
    }

private:
    QString word(std::mt19937_64& random) { return m_words.at(m_zipf(random)); }
    static QString capitalised(const QString& text) { return text.left(1).toUpper() + text.mid(1); }

    // One conversation of 100,000 messages, one of 10,000, the rest log-normally skewed down to one message.
    static std::vector<qint64> conversationSizes()
    {
        std::mt19937_64 random(seed);
        std::lognormal_distribution<double> skew(0.0, 1.4);
        std::vector<double> weights;
        double sum = 0;
        for (int index = 2; index < conversationCount; ++index) {
            weights.push_back(skew(random));
            sum += weights.back();
        }
        const qint64 rest = totalMessages - largestConversation - deletedConversation;
        std::vector<qint64> sizes{largestConversation, deletedConversation};
        qint64 assigned = 0;
        for (const double weight : weights) {
            const qint64 size =
                std::max<qint64>(1, std::min<qint64>(9000, std::llround(weight / sum * static_cast<double>(rest))));
            sizes.push_back(size);
            assigned += size;
        }
        // Spread the rounding difference over the larger conversations so the total is exact.
        qint64 difference = rest - assigned;
        for (size_t index = 2; difference != 0; index = index + 1 < sizes.size() ? index + 1 : 2) {
            if (difference > 0) {
                ++sizes[index];
                --difference;
            } else if (sizes[index] > 1) {
                --sizes[index];
                ++difference;
            }
        }
        return sizes;
    }

    QStringList m_words;
    std::discrete_distribution<int> m_zipf;
    std::vector<qint64> m_sizes;
};

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.at(values.size() / 2);
}

double elapsedMs(const std::function<void()>& work)
{
    QElapsedTimer timer;
    timer.start();
    work();
    return static_cast<double>(timer.nsecsElapsed()) / 1e6;
}

// Steps a statement to its end, reading every column, as a consumer of the rows would.
qint64 drain(SQLiteDatabase& database, const QString& sql, const std::function<void(SQLiteStatement&)>& bind)
{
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
    std::printf("%s: %.1f ms (baseline: %.1f ms, ratio %.2fx)\n", name, store, baseline,
                baseline > 0 ? store / baseline : 0.0);
    if (options.verbose)
        std::printf("  baseline SQL: %s\n", qPrintable(sql));
    std::fflush(stdout);
}

void compare(const char* name, const Options& options, const std::function<void()>& store, const QString& sql,
             SQLiteDatabase& database, const std::function<void(SQLiteStatement&)>& bind)
{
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
        database.execute(QStringLiteral("BEGIN IMMEDIATE TRANSACTION;"));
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
                    reaction.bindText(3, prefix + QStringLiteral("participant::") + item.senderID.value_or(QString()));
                    reaction.bindText(4, item.senderDisplayName);
                    reaction.bindText(5, item.emoji);
                    reaction.bindText(6, item.type);
                    reaction.stepDone();
                }
            }
        }
        database.execute(QStringLiteral("COMMIT;"));
    });
}

// Imports the generated payloads through the batched import (generation untimed); returns the store and bare times.
std::pair<double, double> generateLibrary(ArchiveStoreCore& store, Generator& generator, const QString& scratchFolder,
                                          int conversations)
{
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
        std::fprintf(stderr, "\rgenerated %lld messages", static_cast<long long>(done));
    }
    std::fprintf(stderr, "\n");
    return {storeMs, bareMs};
}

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
        else if (argument == u"--runs" && index + 1 < argc)
            options.runs = std::max(1, QString::fromLocal8Bit(argv[++index]).toInt());
        else {
            std::fprintf(stderr, "usage: library_bench [--library DIR] [--runs N] [--conversations N] [--verbose]\n");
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
    const bool reuse = !options.libraryDirectory.isEmpty() &&
                       QFileInfo::exists(QDir(options.libraryDirectory).filePath(QStringLiteral("morrowlark.sqlite")));
    if (options.libraryDirectory.isEmpty())
        options.libraryDirectory = temporary.filePath(QStringLiteral("Morrowlark"));

    Generator generator;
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
        std::printf("  import rate: %.0f messages/s (bare: %.0f messages/s)\n",
                    static_cast<double>(imported) / storeMs * 1000, static_cast<double>(imported) / bareMs * 1000);
    } else {
        std::printf("import of 1,000,000 messages: skipped (reused library)\n");
    }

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
    compare(
        "list with keyword \"weather\"", options,
        [&] {
            store.loadThreadSummaries({keyword, {}, {}, {}, false});
        },
        QStringLiteral("SELECT t.id, t.title, t.end_date, t.message_count, c.n FROM threads t JOIN (SELECT thread_id, "
                       "COUNT(*) AS n "
                       "FROM message_fts WHERE message_fts MATCH ?1 GROUP BY thread_id) c ON c.thread_id = t.id "
                       "ORDER BY COALESCE(t.end_date, t.imported_at) DESC, t.title COLLATE NOCASE;"),
        database,
        [&](SQLiteStatement& statement) { statement.bindText(1, *ArchiveStoreCore::ftsExpression(keyword)); });

    const QString librarySearchSQL = QStringLiteral(
        "SELECT m.thread_id, m.id, t.title, m.sender_display_name, m.timestamp, m.body_text FROM messages m "
        "JOIN threads t ON t.id = m.thread_id WHERE m.rowid IN (SELECT rowid FROM message_fts WHERE message_fts MATCH "
        "?1) "
        "ORDER BY m.timestamp DESC, m.id DESC LIMIT 250;");
    for (const QString& query : {QStringLiteral("th"), rareWord}) {
        const QByteArray name = (QStringLiteral("library search \"") + query + u'"').toUtf8();
        std::printf(
            "  (\"%s\" matches %lld messages)\n", qPrintable(query),
            static_cast<long long>(drain(
                database, QStringLiteral("SELECT rowid FROM message_fts WHERE message_fts MATCH ?1;"),
                [&](SQLiteStatement& statement) { statement.bindText(1, *ArchiveStoreCore::ftsExpression(query)); })));
        compare(
            name.constData(), options, [&] { store.searchLibrary(query); }, librarySearchSQL, database,
            [&](SQLiteStatement& statement) { statement.bindText(1, *ArchiveStoreCore::ftsExpression(query)); });
    }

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

    // Deleting is measured on fresh copies of the 10,000-message conversation, put back before every run.
    const QString victim = Generator::conversationID(1);
    const ParsedArchivePayload victimPayload = generator.payload(1);
    const QString bareDelete = QStringLiteral(
        "BEGIN IMMEDIATE; DELETE FROM message_fts WHERE rowid IN (SELECT rowid FROM messages WHERE thread_id = ?1); "
        "DELETE FROM threads WHERE id = ?1; COMMIT;");
    // The bare deletion removes a copy without Messages identities, so the store's identity cache stays true.
    ParsedArchivePayload baselineCopy = victimPayload;
    baselineCopy.archive.id = QStringLiteral("bench-baseline-copy");
    for (ImportedMessage& message : baselineCopy.archive.messages)
        message.metadataJSON.reset();
    std::vector<double> storeTimes;
    std::vector<double> baselineTimes;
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
    store.importArchive(victimPayload);
    const qint64 victimMessages = drain(database, QStringLiteral("SELECT 1 FROM messages WHERE thread_id = ?1;"),
                                        [&](SQLiteStatement& statement) { statement.bindText(1, victim); });
    if (victimMessages != deletedConversation)
        std::printf("  warning: the deleted conversation held %lld messages\n", static_cast<long long>(victimMessages));
    report("delete a 10,000-message conversation", median(storeTimes), median(baselineTimes), options, bareDelete);
    return 0;
}
