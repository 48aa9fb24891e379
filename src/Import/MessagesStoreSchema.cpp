#include "Import/MessagesStoreSchema.h"

#include "Database/SQLiteDatabase.h"
#include "Database/SQLiteStatement.h"

namespace {

QString quotedIdentifier(const QString& name)
{
    QString escaped = name;
    escaped.replace(QLatin1Char('"'), QStringLiteral("\"\""));
    return QLatin1Char('"') + escaped + QLatin1Char('"');
}

} // namespace

bool MessagesStoreSchema::hasColumn(const QString& table, const QString& column) const
{
    const auto found = columnsByTable.constFind(table);
    return found != columnsByTable.constEnd() && found->contains(column);
}

QString MessagesStoreSchema::handleDisplayExpression() const
{
    if (hasColumn(QStringLiteral("handle"), QStringLiteral("uncanonicalized_id")))
        return QStringLiteral("COALESCE(handle.uncanonicalized_id, handle.id)");
    if (hasColumn(QStringLiteral("handle"), QStringLiteral("id")))
        return QStringLiteral("handle.id");
    return QStringLiteral("NULL");
}

MessagesStoreSchema MessagesStoreSchema::load(SQLiteDatabase& database)
{
    MessagesStoreSchema schema;
    SQLiteStatement tables(database, QStringLiteral("SELECT name FROM sqlite_master WHERE type='table';"));
    while (tables.step()) {
        const QString table = tables.text(0);
        // A table name comes from the file, so it is quoted as an identifier, never spliced in raw.
        SQLiteStatement columns(database,
                                QStringLiteral("PRAGMA table_info(") + quotedIdentifier(table) + QStringLiteral(");"));
        QSet<QString> names;
        while (columns.step()) {
            if (!columns.isNull(1))
                names.insert(columns.text(1));
        }
        schema.columnsByTable.insert(table, names);
    }
    return schema;
}
