#include "MessagesStoreTestCase.h"

#include "support/ArchivedBodyEncoder.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>

namespace {

const char* const isolatedVariables[] = {"HOME", "XDG_CACHE_HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME"};

void archivedBodyFunction(sqlite3_context* context, int argumentCount, sqlite3_value** arguments, bool keyed)
{
    if (argumentCount != 1 || sqlite3_value_type(arguments[0]) == SQLITE_NULL) {
        sqlite3_result_null(context);
        return;
    }
    const auto* text = reinterpret_cast<const char*>(sqlite3_value_text(arguments[0]));
    const QString body = QString::fromUtf8(text, sqlite3_value_bytes(arguments[0]));
    const QByteArray bytes = keyed ? ArchivedBodyEncoder::keyedArchiveAttributedString(body)
                                   : ArchivedBodyEncoder::typedStreamAttributedString(body);
    sqlite3_result_blob(context, bytes.constData(), static_cast<int>(bytes.size()), SQLITE_TRANSIENT);
}

void typedstreamBody(sqlite3_context* context, int argumentCount, sqlite3_value** arguments)
{
    archivedBodyFunction(context, argumentCount, arguments, false);
}

void keyedBody(sqlite3_context* context, int argumentCount, sqlite3_value** arguments)
{
    archivedBodyFunction(context, argumentCount, arguments, true);
}

} // namespace

void MessagesStoreTestCase::SetUp()
{
    ASSERT_TRUE(m_root.isValid());
    m_savedHome = qgetenv("HOME");
    for (const char* name : isolatedVariables) {
        const QString path = m_root.filePath(QString::fromLatin1(name).toLower());
        QDir().mkpath(path);
        qputenv(name, QFile::encodeName(path));
    }
}

void MessagesStoreTestCase::TearDown()
{
    qputenv("HOME", m_savedHome);
}

QString MessagesStoreTestCase::homeFolder() const
{
    return m_root.filePath(QStringLiteral("home"));
}

QString MessagesStoreTestCase::cacheFolder() const
{
    return m_root.filePath(QStringLiteral("xdg_cache_home"));
}

QString MessagesStoreTestCase::defaultMessagesFolder() const
{
    return homeFolder() + QStringLiteral("/Library/Messages");
}

QString MessagesStoreTestCase::makeMessagesFolder(const QString& folder, const QStringList& scripts) const
{
    QDir().mkpath(folder);
    sqlite3* database = openFixtureDatabase(QDir(folder).filePath(QStringLiteral("chat.db")));
    for (const QString& script : scripts)
        runScript(database, script);
    sqlite3_close(database);
    return folder;
}

QStringList MessagesStoreTestCase::leftoverCopies() const
{
    QStringList found;
    QDirIterator iterator(cacheFolder(), {QStringLiteral("MorrowlarkMessagesImport-*")},
                          QDir::Dirs | QDir::Files | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (iterator.hasNext())
        found.append(iterator.next());
    return found;
}

sqlite3* MessagesStoreTestCase::openFixtureDatabase(const QString& path)
{
    sqlite3* database = nullptr;
    const QByteArray encoded = QFile::encodeName(path);
    if (sqlite3_open(encoded.constData(), &database) != SQLITE_OK) {
        ADD_FAILURE() << "cannot open " << encoded.constData();
        return database;
    }
    // Fixtures are throwaway files; syncing each statement to disk only slows the tests.
    sqlite3_exec(database, "PRAGMA synchronous = OFF;", nullptr, nullptr, nullptr);
    sqlite3_create_function(database, "typedstream_body", 1, SQLITE_UTF8, nullptr, typedstreamBody, nullptr, nullptr);
    sqlite3_create_function(database, "keyed_body", 1, SQLITE_UTF8, nullptr, keyedBody, nullptr, nullptr);
    return database;
}

void MessagesStoreTestCase::runScript(sqlite3* database, const QString& scriptName)
{
    const QByteArray sql = TestSupport::readFixture(QStringLiteral("messages/") + scriptName);
    ASSERT_FALSE(sql.isEmpty()) << scriptName.toStdString();
    char* error = nullptr;
    if (sqlite3_exec(database, sql.constData(), nullptr, nullptr, &error) != SQLITE_OK) {
        ADD_FAILURE() << scriptName.toStdString() << ": " << (error ? error : "?");
        sqlite3_free(error);
    }
}
