#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <functional>

// One file for the phone: its name in the "archive" message and its bytes, sent unchanged.
struct WiFiSyncArchive {
    QString name;
    QByteArray data;

    bool operator==(const WiFiSyncArchive&) const = default;
};

// What an archives provider delivers: the files in sending order and how many conversations it had to leave out.
struct WiFiSyncArchives {
    QList<WiFiSyncArchive> files;
    int skipped = 0;

    bool operator==(const WiFiSyncArchives&) const = default;
};

// Reports (done, total) from any thread.
using WiFiSyncProgress = std::function<void(int done, int total)>;
// True once the session that asked for the files has ended; the provider stops at its next conversation.
using WiFiSyncCancellation = std::function<bool()>;
// Builds the files for a paired phone on a pool thread; a thrown error ends the session with its description.
using WiFiSyncArchivesProvider =
    std::function<WiFiSyncArchives(const WiFiSyncProgress& progress, const WiFiSyncCancellation& isCancelled)>;
