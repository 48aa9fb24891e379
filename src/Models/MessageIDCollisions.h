#pragma once

#include "Models/ImportedConversationArchive.h"

#include <QList>
#include <QString>
#include <functional>
#include <optional>

// The form under which two message ids count as one: ":" read as "-", trimmed, canonically composed (NFC).
// Messages GUIDs that differ only by ":" and "-" give one message id, and the archive reader compares ids
// trimmed and composed.
QString messageIDCollisionKey(const QString& id);

// Makes the message ids unique under messageIDCollisionKey: among messages whose ids share a key, the one
// with the lowest row id (`rowIDOf`; messages without one come after, then by position) keeps its id, and
// every other one gains "-2", "-3", … with the first number whose result no other id shares. A reply naming
// a renamed message follows it when its id names that message alone; an ambiguous reply is left as it is.
void suffixCollidingMessageIDs(QList<ImportedMessage>& messages,
                               const std::function<std::optional<qint64>(const ImportedMessage&)>& rowIDOf);
