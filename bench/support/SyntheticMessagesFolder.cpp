/*
 * Builds a SQLite file named chat.db in the given folder, replacing any existing one, with a fixed
 * table layout filled with generated handles, chats, messages and attachments. Every insert runs
 * in one transaction through prepared statements held by Statement. Each statement is bound, then
 * run, which steps it, resets it and clears its bindings, so the next row starts with every
 * parameter NULL. The random generator has a fixed seed, so equal counts give an identical
 * database. A failing SQLite call throws std::runtime_error with SQLite's message, and inside the
 * transaction the connection is closed before the exception goes on.
 */
#include "support/SyntheticMessagesFolder.h"

#include "support/ArchivedBodyEncoder.h"

#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QStringList>
#include <sqlite3.h>
#include <stdexcept>

namespace {

// The inserts below set every ROWID explicitly, so ids start at 1 and match the loop counters; the
// join tables' unique keys reject a repeated pair.
const char* const schemaSQL = R"SQL(
CREATE TABLE handle (ROWID INTEGER PRIMARY KEY AUTOINCREMENT UNIQUE, id TEXT NOT NULL, country TEXT,
    service TEXT NOT NULL, uncanonicalized_id TEXT, person_centric_id TEXT, UNIQUE (id, service));
CREATE TABLE chat (ROWID INTEGER PRIMARY KEY AUTOINCREMENT, guid TEXT UNIQUE NOT NULL, style INTEGER,
    chat_identifier TEXT, service_name TEXT, display_name TEXT);
CREATE TABLE message (ROWID INTEGER PRIMARY KEY AUTOINCREMENT, guid TEXT UNIQUE NOT NULL, text TEXT,
    handle_id INTEGER DEFAULT 0, attributedBody BLOB, service TEXT, date INTEGER, date_read INTEGER,
    is_from_me INTEGER DEFAULT 0, associated_message_guid TEXT, cache_has_attachments INTEGER DEFAULT 0);
CREATE TABLE attachment (ROWID INTEGER PRIMARY KEY AUTOINCREMENT, guid TEXT UNIQUE NOT NULL, filename TEXT,
    uti TEXT, mime_type TEXT, transfer_name TEXT, total_bytes INTEGER DEFAULT 0);
CREATE TABLE chat_message_join (chat_id INTEGER, message_id INTEGER, message_date INTEGER DEFAULT 0,
    PRIMARY KEY (chat_id, message_id));
CREATE TABLE chat_handle_join (chat_id INTEGER, handle_id INTEGER, UNIQUE(chat_id, handle_id));
CREATE TABLE message_attachment_join (message_id INTEGER, attachment_id INTEGER, UNIQUE(message_id, attachment_id));
CREATE INDEX chat_message_join_idx_message_id_only ON chat_message_join(message_id);
)SQL";

// Twenty-six words; body words are drawn from them uniformly.
const char* const words[] = {"dinner", "tonight", "meeting", "tomorrow", "photo",  "running", "late",
                             "coffee", "weekend", "train",   "birthday", "thanks", "great",   "see",
                             "you",    "soon",    "call",    "later",    "movie",  "park",    "lunch",
                             "office", "home",    "weather", "garden",   "book"};

void check(sqlite3* database, int result)
{
    // SQLITE_DONE and SQLITE_ROW are success results of sqlite3_step, so one check serves open,
    // prepare, exec and step alike.
    if (result != SQLITE_OK && result != SQLITE_DONE && result != SQLITE_ROW)
        throw std::runtime_error(sqlite3_errmsg(database));
}

struct Statement {
    // Prepares on construction and throws if that fails; finalizes on destruction, and
    // sqlite3_close needs every statement finalized.
    Statement(sqlite3* database, const char* sql) : m_database(database)
    {
        check(database, sqlite3_prepare_v2(database, sql, -1, &m_statement, nullptr));
    }
    ~Statement() { sqlite3_finalize(m_statement); }
    void run()
    {
        check(m_database, sqlite3_step(m_statement));
        // Reset and clear after every step, so the statement can run again. A parameter left
        // unbound for the next row is then NULL, not the previous row's value, and the chat and
        // message inserts rely on that.
        sqlite3_reset(m_statement);
        sqlite3_clear_bindings(m_statement);
    }
    sqlite3* m_database;
    sqlite3_stmt* m_statement = nullptr;
};

void bindText(sqlite3_stmt* statement, int index, const QByteArray& text)
{
    // SQLITE_TRANSIENT makes SQLite copy the bytes at once, so callers can pass temporaries; the
    // explicit length means no terminator is needed.
    sqlite3_bind_text(statement, index, text.constData(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
}

} // namespace

void writeSyntheticMessagesFolder(const QString& folder, qint64 messageCount, qint64 chatCount)
{
    // mkpath also creates missing parents. Removing the old file means the schema is created in an
    // empty database, where CREATE TABLE cannot meet existing tables.
    QDir().mkpath(folder);
    const QString path = QDir(folder).filePath(QStringLiteral("chat.db"));
    QFile::remove(path);
    sqlite3* database = nullptr;
    check(database, sqlite3_open(QFile::encodeName(path).constData(), &database));
    QRandomGenerator random(20261214);
    try {
        // No syncing and no rollback journal, for write speed; the function always starts from a
        // removed file.
        check(database, sqlite3_exec(database, "PRAGMA synchronous = OFF; PRAGMA journal_mode = OFF;", nullptr, nullptr,
                                     nullptr));
        check(database, sqlite3_exec(database, schemaSQL, nullptr, nullptr, nullptr));
        // One transaction around every insert. The statements live in the inner block, so they are
        // finalized before COMMIT and, on a throw, before the catch closes the connection.
        check(database, sqlite3_exec(database, "BEGIN;", nullptr, nullptr, nullptr));
        {
            Statement handle(database, "INSERT INTO handle (ROWID, id, service) VALUES (?1, ?2, 'iMessage');");
            Statement chat(database, "INSERT INTO chat (ROWID, guid, chat_identifier, service_name, display_name) "
                                     "VALUES (?1, ?2, ?3, ?4, ?5);");
            Statement chatHandle(database, "INSERT INTO chat_handle_join (chat_id, handle_id) VALUES (?1, ?2);");
            Statement message(database,
                              "INSERT INTO message (ROWID, guid, text, handle_id, attributedBody, service, date, "
                              "is_from_me) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8);");
            Statement chatMessage(
                database, "INSERT INTO chat_message_join (chat_id, message_id, message_date) VALUES (?1, ?2, ?3);");
            Statement attachment(database, "INSERT INTO attachment (ROWID, guid, filename, mime_type, transfer_name) "
                                           "VALUES (?1, ?2, ?3, 'image/jpeg', ?4);");
            Statement messageAttachment(
                database, "INSERT INTO message_attachment_join (message_id, attachment_id) VALUES (?1, ?2);");

            // Two handles per chat and at least one: 10 chats give handles "+15551000001" to
            // "+15551000020".
            const qint64 handleCount = std::max<qint64>(1, chatCount * 2);
            for (qint64 h = 1; h <= handleCount; ++h) {
                sqlite3_bind_int64(handle.m_statement, 1, h);
                bindText(handle.m_statement, 2, QByteArray("+1555") + QByteArray::number(1000000 + h));
                handle.run();
            }
            for (qint64 c = 1; c <= chatCount; ++c) {
                // c % 3 gives one to three handles: chat 1 gets 2, chat 2 gets 3 and chat 3 gets
                // 1. Only chats with more than one get a display_name; the others keep NULL from
                // the cleared bindings. Every fifth chat names SMS as its service.
                const qint64 handles = 1 + c % 3;
                sqlite3_bind_int64(chat.m_statement, 1, c);
                bindText(chat.m_statement, 2, QByteArray("iMessage;-;chat") + QByteArray::number(c));
                bindText(chat.m_statement, 3, QByteArray("chat") + QByteArray::number(c));
                bindText(chat.m_statement, 4, QByteArray(c % 5 == 0 ? "SMS" : "iMessage"));
                if (handles > 1)
                    bindText(chat.m_statement, 5, QByteArray("Group ") + QByteArray::number(c));
                chat.run();
                for (qint64 k = 0; k < handles; ++k) {
                    sqlite3_bind_int64(chatHandle.m_statement, 1, c);
                    // Handle 1 + (2c + k) mod handleCount: with 20 handles, chat 1 joins handles 3
                    // and 4.
                    sqlite3_bind_int64(chatHandle.m_statement, 2, 1 + (c * 2 + k) % handleCount);
                    chatHandle.run();
                }
            }
            qint64 attachmentID = 0;
            // Dates rise by 30·10⁹ per message from this base, so they follow ROWID order.
            // chat_message_join gets the same value.
            const qint64 baseDate = 600000000LL * 1000000000LL;
            for (qint64 m = 1; m <= messageCount; ++m) {
                // Messages go to chats in turn: with 3 chats, messages 1, 2, 3 and 4 go to chats
                // 1, 2, 3 and 1.
                const qint64 chatID = 1 + (m - 1) % chatCount;
                QStringList body;
                // Three to twenty-seven words.
                const int wordCount = 3 + static_cast<int>(random.bounded(25));
                for (int w = 0; w < wordCount; ++w)
                    body.append(QString::fromLatin1(words[random.bounded(static_cast<int>(std::size(words)))]));
                const QString text = body.join(QLatin1Char(' '));
                // About 7 in 10 bodies go only into attributedBody as the encoder's blob, leaving
                // text NULL; the rest go only into text. About 4 in 10 messages are marked as from
                // me.
                const bool archived = random.bounded(10) < 7;
                const bool outgoing = random.bounded(10) < 4;
                sqlite3_bind_int64(message.m_statement, 1, m);
                bindText(message.m_statement, 2, QByteArray("GUID-") + QByteArray::number(m));
                if (archived) {
                    const QByteArray blob = ArchivedBodyEncoder::typedStreamAttributedString(text);
                    sqlite3_bind_blob(message.m_statement, 5, blob.constData(), static_cast<int>(blob.size()),
                                      SQLITE_TRANSIENT);
                } else {
                    bindText(message.m_statement, 3, text.toUtf8());
                }
                // Outgoing messages have handle 0. Incoming ones use 1 + (2·chatID) mod
                // handleCount, the chat's first handle (k = 0 above).
                sqlite3_bind_int64(message.m_statement, 4, outgoing ? 0 : 1 + (chatID * 2) % handleCount);
                bindText(message.m_statement, 6, QByteArray("iMessage"));
                const qint64 date = baseDate + m * 30LL * 1000000000LL;
                sqlite3_bind_int64(message.m_statement, 7, date);
                sqlite3_bind_int(message.m_statement, 8, outgoing ? 1 : 0);
                message.run();
                sqlite3_bind_int64(chatMessage.m_statement, 1, chatID);
                sqlite3_bind_int64(chatMessage.m_statement, 2, m);
                sqlite3_bind_int64(chatMessage.m_statement, 3, date);
                chatMessage.run();
                // Every 50th message gets one attachment and one join row: message 50 gets
                // attachment 1, named IMG_1.jpeg, with guid ATT-1.
                if (m % 50 == 0) {
                    ++attachmentID;
                    const QByteArray name = QByteArray("IMG_") + QByteArray::number(attachmentID) + ".jpeg";
                    sqlite3_bind_int64(attachment.m_statement, 1, attachmentID);
                    bindText(attachment.m_statement, 2, QByteArray("ATT-") + QByteArray::number(attachmentID));
                    bindText(attachment.m_statement, 3, QByteArray("~/Library/Messages/Attachments/") + name);
                    bindText(attachment.m_statement, 4, name);
                    attachment.run();
                    sqlite3_bind_int64(messageAttachment.m_statement, 1, m);
                    sqlite3_bind_int64(messageAttachment.m_statement, 2, attachmentID);
                    messageAttachment.run();
                }
            }
        }
        check(database, sqlite3_exec(database, "COMMIT;", nullptr, nullptr, nullptr));
    } catch (...) {
        // Closed before rethrowing so the handle does not leak; the statements were already
        // finalized when their block was left.
        sqlite3_close(database);
        throw;
    }
    sqlite3_close(database);
}
