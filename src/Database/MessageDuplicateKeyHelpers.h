#pragma once

#include "Models/MessageMetadataJSON.h"

#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringDecoder>
#include <optional>

// One stored message as the duplicate cleanup sees it.
struct StoredMessageIdentityCandidate {
    QString id;
    QString threadID;
    std::optional<QString> metadataJSON;

    friend bool operator==(const StoredMessageIdentityCandidate&, const StoredMessageIdentityCandidate&) = default;
};

// Everything the import needs from one metadata text, read with a single JSON parse.
struct MessageSourceInfo {
    std::optional<QString> guid;
    std::optional<qint64> rowID;
    QList<QString> sourceMessageIDs;

    // The identities that decide whether the message is already stored: its GUID one when it has a GUID,
    // else its row-id one, because row ids restart on another Mac or after a restore.
    QList<QString> matchingSourceMessageIDs() const;
};

// Reads the Messages origin (row id and GUID) of a message from its metadata JSON text.
namespace MessageDuplicateKeyHelpers {

inline const QString rowIDPrefix = QStringLiteral("messages-rowid:");
inline const QString guidPrefix = QStringLiteral("messages-guid:");

QList<QString> sourceMessageIDs(const std::optional<QString>& metadataJSON);
std::optional<QString> messagesGUID(const std::optional<QString>& metadataJSON);
std::optional<qint64> messagesRowID(const std::optional<QString>& metadataJSON);
std::optional<QJsonObject> topLevelMetadataObject(const std::optional<QString>& metadataJSON, const QString& key);

// Identities come from the top-level keys alone: metadata may quote another message's GUID in a nested object.
MessageSourceInfo sourceInfo(const std::optional<QString>& metadataJSON);
// The same reading through a full JSON parse, which sourceInfo skips whenever the quick scan is sure.
MessageSourceInfo parsedSourceInfo(const std::optional<QString>& metadataJSON);
// Only the GUID and row id of the top-level object, which is all the duplicate key needs.
MessageSourceInfo duplicateKeyInfo(const std::optional<QString>& metadataJSON);

// The key under which one message is kept per source: GUID, else row id, else the message id.
QString duplicateKey(const QString& id, const std::optional<QString>& guid, const std::optional<qint64>& rowID);

// One element per duplicate key, in the given order; the lowest Messages row id wins, the earlier on ties.
// `identify` gives an element's id and optional metadata text.
// The same rule over precomputed source information, for callers that already parsed the metadata.
QList<qsizetype> deduplicatedPositions(const QList<QString>& ids, const QList<MessageSourceInfo>& infos);

// Drops a message whose matching identity is stored already (in `existing` but not in `ignored`) or was
// taken by an earlier message of the list.
QList<qsizetype> positionsSkippingExistingSourceDuplicates(const QList<MessageSourceInfo>& infos,
                                                           const QSet<QString>& existing,
                                                           const QSet<QString>& ignored = {});

template <typename T, typename Identify>
QList<T> deduplicatedBySourceIdentity(const QList<T>& elements, Identify identify)
{
    QList<QString> ids;
    QList<MessageSourceInfo> infos;
    ids.reserve(elements.size());
    infos.reserve(elements.size());
    for (const T& element : elements) {
        const auto [id, metadata] = identify(element);
        ids.append(id);
        infos.append(duplicateKeyInfo(metadata));
    }
    QList<T> result;
    for (const qsizetype position : deduplicatedPositions(ids, infos))
        result.append(elements.at(position));
    return result;
}

// Hashes of the keys `duplicateKey` makes, read straight from stored metadata bytes: equal keys give equal hashes,
// so distinct hashes prove distinct keys. Its buffers serve one message after another, so a long conversation is
// hashed without an allocation per message.
class DuplicateKeyHasher {
public:
    size_t hash(const QString& id, const MessageMetadataJSON& metadataJSON);

private:
    QStringDecoder m_decoder{QStringConverter::Utf8};
    QString m_text;
    QString m_guid;
};

} // namespace MessageDuplicateKeyHelpers
