#include "Database/MessageDuplicateKeyHelpers.h"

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

std::optional<QString> normalisedGUID(const QString& raw)
{
    const QString trimmed = raw.trimmed();
    if (trimmed.isEmpty())
        return std::nullopt;
    return trimmed.toLower();
}

// A decimal integer with an optional sign and nothing else, within 64 bits.
std::optional<qint64> strictDecimal(const QString& text)
{
    if (text.isEmpty())
        return std::nullopt;
    qsizetype start = (text.front() == u'+' || text.front() == u'-') ? 1 : 0;
    if (start == text.size())
        return std::nullopt;
    for (qsizetype index = start; index < text.size(); ++index) {
        if (text.at(index) < u'0' || text.at(index) > u'9')
            return std::nullopt;
    }
    bool ok = false;
    const qint64 value = text.toLongLong(&ok, 10);
    return ok ? std::optional<qint64>(value) : std::nullopt;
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
        if (std::isfinite(number) && number == std::trunc(number) && std::fabs(number) < 9.2e18)
            return static_cast<qint64>(number);
        return std::nullopt;
    }
    if (value.isString())
        return strictDecimal(value.toString());
    return std::nullopt;
}

// Position just after `"key"` and its colon, or -1.
qsizetype valueStart(const QString& key, const QString& text)
{
    const QString quoted = u'"' + key + u'"';
    const qsizetype keyAt = text.indexOf(quoted);
    if (keyAt < 0)
        return -1;
    const qsizetype colon = text.indexOf(u':', keyAt + quoted.size());
    if (colon < 0)
        return -1;
    qsizetype position = colon + 1;
    while (position < text.size() && text.at(position).isSpace())
        ++position;
    return position;
}

}  // namespace

QList<QString> MessageSourceInfo::matchingSourceMessageIDs() const
{
    using MessageDuplicateKeyHelpers::guidPrefix;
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

std::optional<qint64> fastJSONIntValue(const QString& key, const QString& text)
{
    qsizetype position = valueStart(key, text);
    if (position < 0)
        return std::nullopt;
    const qsizetype start = position;
    while (position < text.size() && text.at(position).isNumber())
        ++position;
    const QString run = text.mid(start, position - start);
    if (run.isEmpty())
        return std::nullopt;
    for (const QChar character : run) {
        if (character < u'0' || character > u'9')
            return std::nullopt;
    }
    bool ok = false;
    const qint64 value = run.toLongLong(&ok, 10);
    return ok ? std::optional<qint64>(value) : std::nullopt;
}

std::optional<QString> fastJSONStringValue(const QString& key, const QString& text)
{
    const qsizetype position = valueStart(key, text);
    if (position < 0 || position >= text.size() || text.at(position) != u'"')
        return std::nullopt;
    bool escaped = false;
    for (qsizetype index = position + 1; index < text.size(); ++index) {
        const QChar character = text.at(index);
        if (character == u'"' && !escaped)
            return text.mid(position + 1, index - position - 1);
        escaped = character == u'\\' ? !escaped : false;
    }
    return std::nullopt;
}

MessageSourceInfo sourceInfo(const std::optional<QString>& metadataJSON)
{
    MessageSourceInfo info;
    if (!metadataJSON)
        return info;
    const QString& text = *metadataJSON;
    if (const auto rowID = fastJSONIntValue(QStringLiteral("messages_rowid"), text))
        appendUnique(info.sourceMessageIDs, rowIDPrefix + QString::number(*rowID));
    if (const auto raw = fastJSONStringValue(QStringLiteral("messages_guid"), text)) {
        if (const auto guid = normalisedGUID(*raw))
            appendUnique(info.sourceMessageIDs, guidPrefix + *guid);
    }
    if (const auto object = parseObject(text)) {
        const QJsonValue rowValue = object->value(QStringLiteral("messages_rowid"));
        if (rowValue.isDouble()) {
            const double number = rowValue.toDouble();
            if (std::isfinite(number) && std::fabs(number) < 9.2e18)
                appendUnique(info.sourceMessageIDs, rowIDPrefix + QString::number(static_cast<qint64>(number)));
        } else if (rowValue.isString()) {
            if (const auto rowID = strictDecimal(rowValue.toString()))
                appendUnique(info.sourceMessageIDs, rowIDPrefix + QString::number(*rowID));
        }
        if (const auto guid = guidIn(*object))
            appendUnique(info.sourceMessageIDs, guidPrefix + *guid);
        if (text.contains(QStringLiteral("\"messages_guid\"")))
            info.guid = guidIn(*object);
        if (text.contains(QStringLiteral("\"messages_rowid\"")))
            info.rowID = exactRowIDIn(*object);
    }
    return info;
}

MessageSourceInfo duplicateKeyInfo(const std::optional<QString>& metadataJSON)
{
    MessageSourceInfo info;
    if (!metadataJSON)
        return info;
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

QList<QString> sourceMessageIDs(const std::optional<QString>& metadataJSON)
{
    return sourceInfo(metadataJSON).sourceMessageIDs;
}

QString duplicateKey(const QString& id, const std::optional<QString>& guid, const std::optional<qint64>& rowID)
{
    if (guid)
        return QStringLiteral("guid:") + *guid;
    if (rowID)
        return QStringLiteral("rowid:") + QString::number(*rowID);
    return QStringLiteral("id:") + id;
}

QList<qsizetype> deduplicatedPositions(const QList<QString>& ids, const QList<MessageSourceInfo>& infos)
{
    QHash<QString, qsizetype> keptPositionByKey;
    QList<bool> kept(ids.size(), false);
    const auto rowIDAt = [&infos](qsizetype position) {
        return infos.at(position).rowID.value_or(std::numeric_limits<qint64>::max());
    };
    for (qsizetype index = 0; index < ids.size(); ++index) {
        const MessageSourceInfo& info = infos.at(index);
        const QString key = duplicateKey(ids.at(index), info.guid, info.rowID);
        const auto found = keptPositionByKey.find(key);
        if (found == keptPositionByKey.end()) {
            keptPositionByKey.insert(key, index);
            kept[index] = true;
        } else if (rowIDAt(index) < rowIDAt(*found)) {
            kept[*found] = false;
            kept[index] = true;
            *found = index;
        }
    }
    QList<qsizetype> positions;
    for (qsizetype index = 0; index < ids.size(); ++index) {
        if (kept.at(index))
            positions.append(index);
    }
    return positions;
}

QList<qsizetype> positionsSkippingExistingSourceDuplicates(const QList<MessageSourceInfo>& infos,
                                                           const QSet<QString>& existing,
                                                           const QSet<QString>& ignored)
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
        for (const QString& identity : info.sourceMessageIDs)
            taken.insert(identity);
    }
    return positions;
}

}  // namespace MessageDuplicateKeyHelpers
