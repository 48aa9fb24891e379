#pragma once

#include "support/TestSupport.h"

#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <sqlite3.h>

// A test whose home, cache, configuration and data folders are temporary, with helpers that build
// Messages folders from the SQL scripts in tests/fixtures/messages.
class MessagesStoreTestCase : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    QString homeFolder() const;
    QString cacheFolder() const;
    // "Library/Messages" in the temporary home folder.
    QString defaultMessagesFolder() const;

    // Writes <folder>/chat.db from the named scripts (file names under tests/fixtures/messages) and returns folder.
    QString makeMessagesFolder(const QString& folder, const QStringList& scripts) const;
    QString makeMessagesFolder(const QStringList& scripts) const
    {
        return makeMessagesFolder(defaultMessagesFolder(), scripts);
    }

    // Private copies left in the cache folder.
    QStringList leftoverCopies() const;

    // Opens a database with the archived-body SQL functions registered; the caller closes it.
    static sqlite3* openFixtureDatabase(const QString& path);
    static void runScript(sqlite3* database, const QString& scriptName);

private:
    QTemporaryDir m_root;
    QByteArray m_savedHome;
};
