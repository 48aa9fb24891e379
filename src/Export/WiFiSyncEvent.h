#pragma once

#include <QMetaType>
#include <QString>

// What the sync engine tells its owner; a plain value that may cross threads. Only the fields of the kind are set.
struct WiFiSyncEvent {
    enum class Kind { pairing, preparing, sending, finished, failed, waitingForPhone };

    Kind kind = Kind::waitingForPhone;
    QString deviceName{};
    QString code{};
    // preparing: done of total; sending: sent of total; finished: count, with skipped conversations left out.
    int done = 0;
    int total = 0;
    int sent = 0;
    QString currentTitle{};
    int count = 0;
    int skipped = 0;
    QString message{};

    static WiFiSyncEvent pairing(const QString& deviceName, const QString& code)
    {
        return {.kind = Kind::pairing, .deviceName = deviceName, .code = code};
    }
    static WiFiSyncEvent preparing(int done, int total)
    {
        return {.kind = Kind::preparing, .done = done, .total = total};
    }
    static WiFiSyncEvent sending(int sent, int total, const QString& currentTitle)
    {
        return {.kind = Kind::sending, .total = total, .sent = sent, .currentTitle = currentTitle};
    }
    static WiFiSyncEvent finished(int count, int skipped)
    {
        return {.kind = Kind::finished, .count = count, .skipped = skipped};
    }
    static WiFiSyncEvent failed(const QString& message) { return {.kind = Kind::failed, .message = message}; }
    static WiFiSyncEvent waitingForPhone() { return {}; }

    bool operator==(const WiFiSyncEvent&) const = default;
};
Q_DECLARE_METATYPE(WiFiSyncEvent)
