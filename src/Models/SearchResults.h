#pragma once

#include "Models/ValueHash.h"

#include <QDateTime>
#include <QList>
#include <QString>

struct LibrarySearchResult {
    QString id;
    QString threadID;
    QString messageID;
    QString threadTitle;
    QList<QString> participantNames;
    QString senderDisplayName;
    QDateTime timestamp;
    QString snippet;

    friend bool operator==(const LibrarySearchResult&, const LibrarySearchResult&) = default;
};

struct ThreadSearchResult {
    QString id;
    QString messageID;
    QString senderDisplayName;
    QDateTime timestamp;
    QString snippet;

    friend bool operator==(const ThreadSearchResult&, const ThreadSearchResult&) = default;
};

inline size_t qHash(const LibrarySearchResult& value, size_t seed = 0)
{
    return qHashMulti(seed, value.id, value.threadID, value.messageID, value.threadTitle, value.participantNames,
                      value.senderDisplayName, value.timestamp, value.snippet);
}

inline size_t qHash(const ThreadSearchResult& value, size_t seed = 0)
{
    return qHashMulti(seed, value.id, value.messageID, value.senderDisplayName, value.timestamp, value.snippet);
}
