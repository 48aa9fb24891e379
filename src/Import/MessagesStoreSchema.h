#pragma once

#include <QHash>
#include <QSet>
#include <QString>

class SQLiteDatabase;

// The tables and columns of one Messages database; a table absent from the map is missing with all its columns.
struct MessagesStoreSchema {
    QHash<QString, QSet<QString>> columnsByTable;

    bool hasTable(const QString& table) const { return columnsByTable.contains(table); }
    bool hasColumn(const QString& table, const QString& column) const;

    // The SQL expression that yields a handle's text.
    QString handleDisplayExpression() const;

    // Throws the database's errors; a prepare failure is a SQLiteDatabaseError of kind prepareFailed.
    static MessagesStoreSchema load(SQLiteDatabase& database);

    friend bool operator==(const MessagesStoreSchema&, const MessagesStoreSchema&) = default;
};
