#pragma once

#include "App/AppViewModelTypes.h"
#include "Export/WiFiSyncArchives.h"
#include "Export/WiFiSyncFrameDecoder.h"

#include <QByteArray>
#include <QFuture>
#include <functional>
#include <memory>

class ArchiveStoreInterface;

// Builds the archives provider of a send to the phone: on a pool thread it lists the stored conversations, keeps
// those of the scope in the store's order and builds one mobile archive file each, several at once, kept in order.
class WiFiSyncArchivesSource {
public:
    using Exporter = std::function<QFuture<QByteArray>(ArchiveStoreInterface& store, const QString& threadID)>;

    struct Options {
        // The store operation that builds one file; replaceable in tests.
        Exporter exporter;
        // The phone refuses larger frames, so larger files are left out and counted as skipped.
        qsizetype maximumArchiveSize = WiFiSyncFrameDecoder::defaultPayloadLimit;
    };

    WiFiSyncArchivesSource() = delete;

    static Options defaultOptions();
    // The provider keeps the store alive and nothing of the view model, so it may outlive the session.
    static WiFiSyncArchivesProvider make(std::shared_ptr<ArchiveStoreInterface> store, WiFiSyncScope scope,
                                         Options options = defaultOptions());
    // "Morrowlark-" + the slug of the stored title + ".morrowlarkarchive", the slug cut to fit a file name.
    static QString transferName(const QString& storedTitle);
};
