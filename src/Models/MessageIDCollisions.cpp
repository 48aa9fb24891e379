#include "Models/MessageIDCollisions.h"

#include <QHash>
#include <QSet>
#include <algorithm>
#include <limits>
#include <numeric>

QString messageIDCollisionKey(const QString& id)
{
    return QString(id).replace(u':', u'-').trimmed().normalized(QString::NormalizationForm_C);
}

void suffixCollidingMessageIDs(QList<ImportedMessage>& messages,
                               const std::function<std::optional<qint64>(const ImportedMessage&)>& rowIDOf)
{
    QHash<QString, QList<qsizetype>> positionsByKey;
    QList<QString> collidingKeys;
    for (qsizetype position = 0; position < messages.size(); ++position) {
        QList<qsizetype>& positions = positionsByKey[messageIDCollisionKey(messages.at(position).id)];
        positions.append(position);
        if (positions.size() == 2)
            collidingKeys.append(messageIDCollisionKey(messages.at(position).id));
    }
    if (collidingKeys.isEmpty())
        return;

    QSet<QString> takenKeys;
    for (auto entry = positionsByKey.cbegin(); entry != positionsByKey.cend(); ++entry)
        takenKeys.insert(entry.key());
    QHash<qsizetype, QString> renamed;
    for (const QString& key : collidingKeys) {
        QList<qsizetype> positions = positionsByKey.value(key);
        QList<qint64> rowIDs;
        for (const qsizetype position : positions)
            rowIDs.append(rowIDOf(messages.at(position)).value_or(std::numeric_limits<qint64>::max()));
        QList<qsizetype> order(positions.size());
        std::iota(order.begin(), order.end(), 0);
        std::stable_sort(order.begin(), order.end(),
                         [&rowIDs](qsizetype a, qsizetype b) { return rowIDs.at(a) < rowIDs.at(b); });
        for (qsizetype rank = 1; rank < order.size(); ++rank) {
            const qsizetype position = positions.at(order.at(rank));
            const QString& id = messages.at(position).id;
            QString candidate;
            for (qint64 number = 2;; ++number) {
                candidate = id + u'-' + QString::number(number);
                if (!takenKeys.contains(messageIDCollisionKey(candidate)))
                    break;
            }
            takenKeys.insert(messageIDCollisionKey(candidate));
            renamed.insert(position, candidate);
        }
    }

    // A reply can follow its target only when exactly one message had the id it names.
    QHash<QString, qsizetype> positionByID;
    QSet<QString> repeatedIDs;
    for (qsizetype position = 0; position < messages.size(); ++position) {
        const QString& id = messages.at(position).id;
        if (positionByID.contains(id))
            repeatedIDs.insert(id);
        positionByID.insert(id, position);
    }
    for (ImportedMessage& message : messages) {
        if (!message.replyToMessageID || repeatedIDs.contains(*message.replyToMessageID))
            continue;
        const auto target = positionByID.constFind(*message.replyToMessageID);
        if (target == positionByID.cend())
            continue;
        const auto newID = renamed.constFind(*target);
        if (newID != renamed.cend())
            message.replyToMessageID = *newID;
    }
    for (auto entry = renamed.cbegin(); entry != renamed.cend(); ++entry)
        messages[entry.key()].id = entry.value();
}
