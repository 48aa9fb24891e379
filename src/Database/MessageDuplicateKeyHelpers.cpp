/*
 * Reads a message's source identity, a GUID under "messages_guid" and a row ID under
 * "messages_rowid", from its metadata JSON and uses it to drop duplicate messages. A top-level key
 * scanner answers first, and when it returns nothing the text is parsed fully with QJsonDocument.
 * sourceInfo and parsedSourceInfo build the prefixed identity strings that are compared against
 * stored ones. duplicateKeyInfo, DuplicateKeyHasher and deduplicatedPositions rank the keys as
 * GUID over row ID over message id, matching duplicateKey. GUIDs are trimmed and lower-cased
 * before use, so case and surrounding whitespace never separate two copies.
 */
#include "Database/MessageDuplicateKeyHelpers.h"

#include "Database/TopLevelKeyScanner.h"

#include <QJsonDocument>
#include <QJsonValue>
#include <algorithm>
#include <cmath>
#include <limits>

namespace {

void appendUnique(QList<QString>& list, const QString& value)
{
    if (!list.contains(value))
        list.append(value);
}

// Taken by value so that a caller's temporary is trimmed and lower-cased in place, without another copy.
std::optional<QString> normalisedGUID(QString raw)
{
    // A GUID that is empty after trimming counts as absent, so whitespace alone never becomes a
    // key.
    QString trimmed = std::move(raw).trimmed();
    if (trimmed.isEmpty())
        return std::nullopt;
    return std::move(trimmed).toLower();
}

std::optional<QJsonObject> parseObject(const QString& text)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(text.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    return document.object();
}

std::optional<QString> guidIn(const QJsonObject& object)
{
    const QJsonValue value = object.value(QStringLiteral("messages_guid"));
    if (!value.isString())
        return std::nullopt;
    return normalisedGUID(value.toString());
}

std::optional<qint64> exactRowIDIn(const QJsonObject& object)
{
    const QJsonValue value = object.value(QStringLiteral("messages_rowid"));
    if (value.isDouble()) {
        const double number = value.toDouble();
        // Only finite, integral doubles under 9.2e18 in magnitude convert, which keeps the cast
        // within qint64 (whose maximum is about 9.22e18); 12.5 or 1e19 give no row ID.
        if (std::isfinite(number) && number == std::trunc(number) && std::fabs(number) < 9.2e18)
            return static_cast<qint64>(number);
        return std::nullopt;
    }
    if (value.isString())
        return TopLevelKeyScanner::strictDecimal(value.toString());
    return std::nullopt;
}

MessageSourceInfo infoFromKeys(const TopLevelKeyScanner::Keys& keys)
{
    MessageSourceInfo info;
    if (keys.guid)
        info.guid = normalisedGUID(*keys.guid);
    info.rowID = keys.rowID;
    return info;
}

} // namespace

QList<QString> MessageSourceInfo::matchingSourceMessageIDs() const
{
    using MessageDuplicateKeyHelpers::guidPrefix;
    // When any identity carries the GUID prefix, only GUID identities are returned, and row IDs
    // count only for messages without a GUID; identities rowIDPrefix+"5" and guidPrefix+"abc" give
    // just the second.
    const bool hasGUID = std::any_of(sourceMessageIDs.cbegin(), sourceMessageIDs.cend(),
                                     [](const QString& identity) { return identity.startsWith(guidPrefix); });
    const QString& prefix = hasGUID ? guidPrefix : MessageDuplicateKeyHelpers::rowIDPrefix;
    QList<QString> result;
    for (const QString& identity : sourceMessageIDs) {
        if (identity.startsWith(prefix))
            result.append(identity);
    }
    return result;
}

namespace MessageDuplicateKeyHelpers {

std::optional<QJsonObject> topLevelMetadataObject(const std::optional<QString>& metadataJSON, const QString& key)
{
    if (!metadataJSON)
        return std::nullopt;
    // The substring test skips parsing metadata that cannot hold the key; a nested key of that
    // name also passes it, but the lookup afterwards reads only the top level.
    if (!metadataJSON->contains(u'"' + key + u'"'))
        return std::nullopt;
    return parseObject(*metadataJSON);
}

std::optional<QString> messagesGUID(const std::optional<QString>& metadataJSON)
{
    const auto object = topLevelMetadataObject(metadataJSON, QStringLiteral("messages_guid"));
    return object ? guidIn(*object) : std::nullopt;
}

std::optional<qint64> messagesRowID(const std::optional<QString>& metadataJSON)
{
    const auto object = topLevelMetadataObject(metadataJSON, QStringLiteral("messages_rowid"));
    return object ? exactRowIDIn(*object) : std::nullopt;
}

MessageSourceInfo sourceInfo(const std::optional<QString>& metadataJSON)
{
    if (!metadataJSON)
        return {};
    // When the scan is sure, its values are exactly what the full parse would read.
    const std::optional<TopLevelKeyScanner::Keys> keys = TopLevelKeyScanner(*metadataJSON).scan();
    // The scanner returned nothing, so the full parse decides.
    if (!keys)
        return parsedSourceInfo(metadataJSON);
    MessageSourceInfo info = infoFromKeys(*keys);
    // The row-ID identity goes before the GUID one, the same order parsedSourceInfo appends them
    // in.
    if (info.rowID)
        info.sourceMessageIDs.append(rowIDPrefix + QString::number(*info.rowID));
    if (info.guid)
        info.sourceMessageIDs.append(guidPrefix + *info.guid);
    return info;
}

MessageSourceInfo parsedSourceInfo(const std::optional<QString>& metadataJSON)
{
    MessageSourceInfo info;
    if (!metadataJSON)
        return info;
    const QString& text = *metadataJSON;
    const std::optional<QJsonObject> object = parseObject(text);
    if (!object)
        return info;
    const QJsonValue rowValue = object->value(QStringLiteral("messages_rowid"));
    // A fractional number still yields an identity here, by truncation (5.7 gives row 5), while
    // info.rowID below comes from exactRowIDIn, which gives nothing for it.
    if (rowValue.isDouble()) {
        const double number = rowValue.toDouble();
        if (std::isfinite(number) && std::fabs(number) < 9.2e18)
            appendUnique(info.sourceMessageIDs, rowIDPrefix + QString::number(static_cast<qint64>(number)));
    } else if (rowValue.isString()) {
        if (const auto rowID = TopLevelKeyScanner::strictDecimal(rowValue.toString()))
            appendUnique(info.sourceMessageIDs, rowIDPrefix + QString::number(*rowID));
    }
    if (const auto guid = guidIn(*object))
        appendUnique(info.sourceMessageIDs, guidPrefix + *guid);
    // The guid and rowID fields are filled only when the quoted key appears in the text, the same
    // test topLevelMetadataObject applies.
    if (text.contains(QStringLiteral("\"messages_guid\"")))
        info.guid = guidIn(*object);
    if (text.contains(QStringLiteral("\"messages_rowid\"")))
        info.rowID = exactRowIDIn(*object);
    return info;
}

MessageSourceInfo duplicateKeyInfo(const std::optional<QString>& metadataJSON)
{
    MessageSourceInfo info;
    if (!metadataJSON)
        return info;
    // The scanner's values are used as they are; otherwise the text is parsed only if at least one
    // quoted key appears, and a failed parse leaves both fields empty.
    if (const std::optional<TopLevelKeyScanner::Keys> keys = TopLevelKeyScanner(*metadataJSON).scan())
        return infoFromKeys(*keys);
    static const QString guidKey = QStringLiteral("\"messages_guid\"");
    static const QString rowIDKey = QStringLiteral("\"messages_rowid\"");
    const bool hasGUIDKey = metadataJSON->contains(guidKey);
    const bool hasRowIDKey = metadataJSON->contains(rowIDKey);
    if (!hasGUIDKey && !hasRowIDKey)
        return info;
    if (const auto object = parseObject(*metadataJSON)) {
        if (hasGUIDKey)
            info.guid = guidIn(*object);
        if (hasRowIDKey)
            info.rowID = exactRowIDIn(*object);
    }
    return info;
}

// Seeds 1, 2 and 3 hash GUID, row ID and message id apart, in the same precedence duplicateKey
// uses, so equal keys hash equally.
size_t DuplicateKeyHasher::hash(const QString& id, const MessageMetadataJSON& metadataJSON)
{
    // Each kind of key is seeded apart, as duplicateKey prefixes each kind apart.
    if (!metadataJSON)
        return qHash(id, 3);
    // m_text and m_decoder are members reused across calls, so each call decodes into an existing
    // buffer instead of building a new QString.
    const QByteArrayView bytes = metadataJSON.utf8();
    // UTF-8 never takes fewer bytes than the UTF-16 units it decodes to.
    m_text.resize(bytes.size());
    const QChar* end = m_decoder.appendToBuffer(m_text.data(), bytes);
    // Resetting the decoder keeps an unfinished byte sequence at the end of this text from
    // carrying into the next call.
    m_decoder.resetState();
    m_text.truncate(end - m_text.constData());

    std::optional<qint64> rowID;
    if (const std::optional<TopLevelKeyScanner::KeyViews> keys = TopLevelKeyScanner(m_text).scanViews()) {
        rowID = keys->rowID;
        const QStringView guid = keys->guid ? keys->guid->trimmed() : QStringView();
        if (!guid.isEmpty()) {
            // GUIDs are ASCII; lower-casing them in place spares toLower's new text.
            m_guid.resize(guid.size());
            QChar* lowered = m_guid.data();
            for (const QChar character : guid) {
                // A non-ASCII character falls back to a full toLower of the whole GUID, replacing
                // the partly filled buffer.
                if (character.unicode() >= 0x80) {
                    m_guid = guid.toString().toLower();
                    break;
                }
                *lowered++ = character.toLower();
            }
            return qHash(QStringView(m_guid), 1);
        }
    } else {
        // The scanner could not decide, so a copy of the text goes through duplicateKeyInfo, which
        // scans again and then parses.
        const MessageSourceInfo info = duplicateKeyInfo(std::optional<QString>(m_text));
        if (info.guid)
            return qHash(*info.guid, 1);
        rowID = info.rowID;
    }
    if (rowID)
        return qHash(*rowID, 2);
    return qHash(id, 3);
}

QList<QString> sourceMessageIDs(const std::optional<QString>& metadataJSON)
{
    return sourceInfo(metadataJSON).sourceMessageIDs;
}

// A GUID wins over a row ID, and a row ID over the id; guid "abc" with row ID 7 gives "guid:abc".
QString duplicateKey(const QString& id, const std::optional<QString>& guid, const std::optional<qint64>& rowID)
{
    if (guid)
        return QStringLiteral("guid:") + *guid;
    if (rowID)
        return QStringLiteral("rowid:") + QString::number(*rowID);
    return QStringLiteral("id:") + id;
}

// Returns ascending positions, one per key. Among duplicates, the smallest row ID is kept, a
// missing row ID counts as the maximum, and ties keep the earliest; with one GUID and row IDs 9,
// none, 4, position 0 is kept, then 1 loses, then 2 replaces 0, giving [2].
QList<qsizetype> deduplicatedPositions(const QList<QString>& ids, const QList<MessageSourceInfo>& infos)
{
    // The three kinds of duplicateKey never equal one another, so each gets its own table and no key text is built.
    QHash<QString, qsizetype> keptByGUID;
    QHash<qint64, qsizetype> keptByRowID;
    QHash<QString, qsizetype> keptByID;
    keptByGUID.reserve(ids.size());
    QList<bool> kept(ids.size(), false);
    const auto rowIDAt = [&infos](qsizetype position) {
        return infos.at(position).rowID.value_or(std::numeric_limits<qint64>::max());
    };
    for (qsizetype index = 0; index < ids.size(); ++index) {
        const MessageSourceInfo& info = infos.at(index);
        qsizetype* found = nullptr;
        bool inserted = false;
        // One hash look-up per message: a new key shows as a grown table.
        const auto take = [&](auto& table, const auto& key) {
            const qsizetype sizeBefore = table.size();
            // operator[] inserts a slot holding 0 when the key is new; the size check tells that
            // case apart from an existing entry.
            qsizetype& slot = table[key];
            inserted = table.size() != sizeBefore;
            if (inserted)
                slot = index;
            found = &slot;
        };
        if (info.guid)
            take(keptByGUID, *info.guid);
        else if (info.rowID)
            take(keptByRowID, *info.rowID);
        else
            take(keptByID, ids.at(index));
        if (inserted) {
            kept[index] = true;
        } else if (rowIDAt(index) < rowIDAt(*found)) {
            kept[*found] = false;
            kept[index] = true;
            *found = index;
        }
    }
    QList<qsizetype> positions;
    positions.reserve(ids.size());
    for (qsizetype index = 0; index < ids.size(); ++index) {
        if (kept.at(index))
            positions.append(index);
    }
    return positions;
}

// Keeps the positions whose matching identities were neither kept earlier in this batch nor
// already stored; an identity in `ignored` is not counted as stored.
QList<qsizetype> positionsSkippingExistingSourceDuplicates(const QList<MessageSourceInfo>& infos,
                                                           const QSet<QString>& existing, const QSet<QString>& ignored)
{
    QSet<QString> taken;
    QList<qsizetype> positions;
    for (qsizetype index = 0; index < infos.size(); ++index) {
        const MessageSourceInfo& info = infos.at(index);
        bool alreadyStored = false;
        for (const QString& identity : info.matchingSourceMessageIDs()) {
            if (taken.contains(identity) || (existing.contains(identity) && !ignored.contains(identity))) {
                alreadyStored = true;
                break;
            }
        }
        if (alreadyStored)
            continue;
        positions.append(index);
        // Every identity is recorded, not only the matching ones, so a later message without a
        // GUID that shares this row ID is skipped.
        for (const QString& identity : info.sourceMessageIDs)
            taken.insert(identity);
    }
    return positions;
}

} // namespace MessageDuplicateKeyHelpers
