#pragma once

#include <QDateTime>
#include <QHashFunctions>
#include <QString>
#include <QUuid>

// The first screen, decided once at start-up.
enum class InitialAppFlow { determining, welcome, library };

// The one application-wide alert; every alert gets a new id, so an equal text shows again.
struct AppAlertInfo {
    QUuid id = QUuid::createUuid();
    QString title;
    QString message;

    friend bool operator==(const AppAlertInfo&, const AppAlertInfo&) = default;
};

// The transient banner at the foot of the window.
struct ActivityStatusBanner {
    QString message;
    bool showsProgress = false;

    friend bool operator==(const ActivityStatusBanner&, const ActivityStatusBanner&) = default;
};

// Where the transcript scrolls: a message, or the start of a day.
struct TranscriptScrollTarget {
    enum class Kind { message, day };

    Kind kind = Kind::message;
    QString messageID;
    QDateTime day;

    static TranscriptScrollTarget forMessage(const QString& id) { return {Kind::message, id, QDateTime()}; }
    static TranscriptScrollTarget forDay(const QDateTime& start) { return {Kind::day, QString(), start}; }

    friend bool operator==(const TranscriptScrollTarget& a, const TranscriptScrollTarget& b)
    {
        if (a.kind != b.kind)
            return false;
        return a.kind == Kind::message ? a.messageID == b.messageID : a.day == b.day;
    }
};

inline size_t qHash(const TranscriptScrollTarget& target, size_t seed = 0)
{
    if (target.kind == TranscriptScrollTarget::Kind::message)
        return qHashMulti(seed, 0, target.messageID);
    return qHashMulti(seed, 1, target.day.toMSecsSinceEpoch());
}

// One scroll of the transcript; each request has a new id, so asking twice for one target scrolls twice.
struct MessageScrollRequest {
    QUuid id = QUuid::createUuid();
    TranscriptScrollTarget target;
    bool animated = false;

    static MessageScrollRequest toMessage(const QString& messageID, bool animated)
    {
        return {QUuid::createUuid(), TranscriptScrollTarget::forMessage(messageID), animated};
    }

    friend bool operator==(const MessageScrollRequest&, const MessageScrollRequest&) = default;
};

// Wi-Fi send
// What one send to the phone covers: the stored conversations with the given ids, or every stored conversation.
struct WiFiSyncScope {
    enum class Kind { threads, entireLibrary };

    Kind kind = Kind::entireLibrary;
    QList<QString> threadIDs;

    static WiFiSyncScope threads(QList<QString> ids) { return {Kind::threads, std::move(ids)}; }
    static WiFiSyncScope entireLibrary() { return {}; }

    friend bool operator==(const WiFiSyncScope&, const WiFiSyncScope&) = default;
};
