#pragma once

#include "Models/ValueHash.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <optional>

// One conversation of the Messages database offered for import.
struct MessagesChatCandidate {
    qint64 id = 0;
    QString title;
    QList<QString> participantNames;
    std::optional<QString> serviceName;
    std::optional<QDateTime> startDate;
    std::optional<QDateTime> endDate;
    int messageCount = 0;

    friend bool operator==(const MessagesChatCandidate&, const MessagesChatCandidate&) = default;
};

inline size_t qHash(const MessagesChatCandidate& value, size_t seed = 0)
{
    return qHashMulti(seed, value.id, value.title, value.participantNames, value.serviceName, value.startDate,
                      value.endDate, value.messageCount);
}
