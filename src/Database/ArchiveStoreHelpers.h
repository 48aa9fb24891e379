#pragma once

#include <QList>
#include <QString>
#include <optional>

// Small pieces shared by the store's import writer, list reads and search.
namespace ArchiveStoreHelpers {

extern const QString untitledThread;

// The participant names of one conversation as a JSON array, so a comma inside a name stays part of it.
extern const QString participantNamesSubquery;

void createOwnerOnlyFolderIfMissing(const QString& path);

QString escapedForLike(const QString& text);

QString searchableText(const QString& query);

QList<QString> namesFromJSONArray(const QString& json);

} // namespace ArchiveStoreHelpers
