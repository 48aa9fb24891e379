// Imports every chat of a Messages folder into a library the way the import sheet does, and measures it
// against the bare insert of the same messages and full-text rows into an empty library schema.
#include "support/SyntheticMessagesFolder.h"

#include "Database/ArchiveStore.h"
#include "Database/LibrarySchema.h"
#include "Database/SQLiteDatabase.h"
#include "Database/SQLiteStatement.h"
#include "Import/MessagesStoreImporter.h"
#include "Utilities/MorrowlarkError.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <cstdio>
#include <sys/resource.h>
#include <vector>

namespace {

// Processor time of the whole process (every thread, user and system), which a loaded machine changes much less
// than the elapsed time.
double processorSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const auto seconds = [](const timeval& value) {
        return static_cast<double>(value.tv_sec) + static_cast<double>(value.tv_usec) / 1e6;
    };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

struct StoredMessage {
    QByteArray id, threadID, senderID, senderName, body, service, metadata;
    qint64 isOutgoing = 0;
    double timestamp = 0;
};

void bindUtf8(SQLiteStatement& statement, int index, const QByteArray& text)
{
    sqlite3_bind_text(statement.handle(), index, text.constData(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
}

struct Timing {
    double elapsed = 0;
    double processor = 0;
};

// The ceiling: the same rows inserted with prepared statements into a fresh schema in one transaction.
Timing measureBaseline(const QString& libraryDatabase)
{
    std::vector<StoredMessage> rows;
    QList<QByteArray> threadIDs;
    {
        SQLiteDatabase source(libraryDatabase, SQLiteDatabase::readOnlyFlags);
        SQLiteStatement threads(source, QStringLiteral("SELECT id FROM threads;"));
        while (threads.step())
            threadIDs.append(threads.text(0).toUtf8());
        SQLiteStatement messages(source,
                                 QStringLiteral("SELECT id, thread_id, sender_id, sender_display_name, body_text, "
                                                "service, metadata_json, is_outgoing, timestamp FROM messages;"));
        while (messages.step()) {
            const auto bytes = [&](int column) {
                return QByteArray(reinterpret_cast<const char*>(sqlite3_column_text(messages.handle(), column)),
                                  sqlite3_column_bytes(messages.handle(), column));
            };
            rows.push_back({bytes(0), bytes(1), bytes(2), bytes(3), bytes(4), bytes(5), bytes(6), messages.int64(7),
                            messages.real(8)});
        }
    }

    QTemporaryDir folder;
    SQLiteDatabase database(folder.filePath(QStringLiteral("baseline.sqlite")), SQLiteDatabase::libraryFlags);
    LibrarySchema::initializeSchema(database);
    QElapsedTimer timer;
    timer.start();
    const double processorAtStart = processorSeconds();
    LibrarySchema::inImmediateTransaction(database, [&] {
        SQLiteStatement thread(database,
                               QStringLiteral("INSERT INTO threads (id, title, participant_count, message_count, "
                                              "attachment_count, imported_at) VALUES (?1, ?1, 0, 0, 0, 0);"));
        for (const QByteArray& id : threadIDs) {
            thread.reset();
            bindUtf8(thread, 1, id);
            thread.stepDone();
        }
        SQLiteStatement message(
            database,
            QStringLiteral(
                "INSERT INTO messages (id, thread_id, sender_id, sender_display_name, is_outgoing, body_text, "
                "timestamp, "
                "service, reply_to_message_id, metadata_json) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, NULL, ?9);"));
        SQLiteStatement fts(database, QStringLiteral("INSERT INTO message_fts (rowid, body_text, sender_display_name, "
                                                     "message_id, thread_id, message_timestamp) "
                                                     "VALUES (?1, ?2, ?3, ?4, ?5, ?6);"));
        for (const StoredMessage& row : rows) {
            message.reset();
            bindUtf8(message, 1, row.id);
            bindUtf8(message, 2, row.threadID);
            bindUtf8(message, 3, row.senderID);
            bindUtf8(message, 4, row.senderName);
            message.bindInt64(5, row.isOutgoing);
            bindUtf8(message, 6, row.body);
            message.bindDouble(7, row.timestamp);
            bindUtf8(message, 8, row.service);
            bindUtf8(message, 9, row.metadata);
            message.stepDone();
            fts.reset();
            fts.bindInt64(1, sqlite3_last_insert_rowid(database.handle()));
            bindUtf8(fts, 2, row.body);
            bindUtf8(fts, 3, row.senderName);
            bindUtf8(fts, 4, row.id);
            bindUtf8(fts, 5, row.threadID);
            fts.bindDouble(6, row.timestamp);
            fts.stepDone();
        }
    });
    return {static_cast<double>(timer.nsecsElapsed()) / 1e9, processorSeconds() - processorAtStart};
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("import_bench"));
    QCommandLineParser parser;
    parser.addHelpOption();
    const QCommandLineOption messagesFolder(QStringLiteral("messages-folder"), QStringLiteral("The Messages folder."),
                                            QStringLiteral("DIR"));
    const QCommandLineOption library(
        QStringLiteral("library"), QStringLiteral("The library folder (created when missing)."), QStringLiteral("DIR"));
    const QCommandLineOption generate(QStringLiteral("generate"),
                                      QStringLiteral("First write a Messages folder of N messages."),
                                      QStringLiteral("N"));
    const QCommandLineOption chats(QStringLiteral("chats"), QStringLiteral("Chats of the generated folder."),
                                   QStringLiteral("C"), QStringLiteral("1000"));
    parser.addOptions({messagesFolder, library, generate, chats});
    parser.process(application);
    if (!parser.isSet(messagesFolder) || !parser.isSet(library)) {
        std::fprintf(stderr, "usage: import_bench [--generate N --chats C] --messages-folder DIR --library DIR\n");
        return 2;
    }
    const QString folder = QDir(parser.value(messagesFolder)).absolutePath();
    const QString libraryFolder = QDir(parser.value(library)).absolutePath();

    try {
        if (parser.isSet(generate)) {
            const qint64 messageCount = parser.value(generate).toLongLong();
            const qint64 chatCount = std::max<qint64>(1, parser.value(chats).toLongLong());
            QElapsedTimer generation;
            generation.start();
            writeSyntheticMessagesFolder(folder, messageCount, chatCount);
            std::printf("generated %lld messages in %lld chats in %.2f s\n", static_cast<long long>(messageCount),
                        static_cast<long long>(chatCount), static_cast<double>(generation.elapsed()) / 1000.0);
        }

        QDir().mkpath(libraryFolder);
        ArchiveStore store(libraryFolder);
        const MessagesStoreImporter importer;
        QElapsedTimer timer;
        timer.start();
        const double processorAtStart = processorSeconds();
        QList<qint64> ids;
        for (const MessagesChatCandidate& candidate : importer.loadChatCandidates(folder, false))
            ids.append(candidate.id);
        const double listing = static_cast<double>(timer.nsecsElapsed()) / 1e9;
        const MessagesBulkImportResult result = importer.importChats(ids, folder, false, nullptr, store);
        const double elapsed = static_cast<double>(timer.nsecsElapsed()) / 1e9;
        const double processor = processorSeconds() - processorAtStart;
        const qint64 messageCount =
            store
                .run([](ArchiveStoreCore& core) {
                    SQLiteStatement count(core.database(), QStringLiteral("SELECT COUNT(*) FROM messages;"));
                    return count.step() ? count.int64(0) : qint64(0);
                })
                .result();
        if (!result.failures.isEmpty()) {
            std::fprintf(stderr, "%d of %d chats failed; first: %s\n", static_cast<int>(result.failures.size()),
                         result.requestedCount, qPrintable(result.failures.first().errorDescription));
            return 1;
        }
        const QString databasePath = store.databasePath();

        const Timing measured = measureBaseline(databasePath);
        const double baseline = measured.elapsed;
        const double baselineProcessor = measured.processor;
        std::printf(
            "chats: %lld\nmessages: %lld\nlisting: %.2f s\nimport elapsed: %.2f s\nimport rate: %.0f messages/s\n"
            "baseline elapsed: %.2f s\nbaseline rate: %.0f messages/s\nratio: "
            "%.2f\nprocessor time: %.2f s (baseline: %.2f s, ratio %.2f)\n",
            static_cast<long long>(ids.size()), static_cast<long long>(messageCount), listing, elapsed,
            static_cast<double>(messageCount) / elapsed, baseline, static_cast<double>(messageCount) / baseline,
            elapsed / baseline, processor, baselineProcessor, processor / baselineProcessor);
        return 0;
    } catch (const MorrowlarkError& error) {
        std::fprintf(stderr, "%s\n", qPrintable(error.errorDescription()));
    } catch (const std::exception& error) {
        std::fprintf(stderr, "%s\n", error.what());
    }
    return 1;
}
