#pragma once

#include "Platform/UpdateVersion.h"

#include <QByteArrayView>
#include <QString>
#include <QUrl>
#include <optional>

// Reads the update feed: an RSS 2.0 document whose items each name a release by a "version" element in the
// appcast namespace and its release page by "link".
class UpdateFeed {
public:
    struct Release {
        UpdateVersion version;
        // Always an "https://" address.
        QUrl releasePage;
    };

    // Larger documents are refused before parsing.
    static constexpr qsizetype maximumSize = 1024 * 1024;

    static const QString& appcastNamespace();

    // The address when the text starts exactly with "https://" and parses strictly with a host.
    static std::optional<QUrl> httpsAddress(const QString& text);

    // The newest valid item; items without exactly one valid version and one valid link are skipped. Throws
    // UpdateFeedError for a document that is not well-formed RSS 2.0, has a document type declaration, is
    // larger than maximumSize or has no valid item.
    static Release newestRelease(QByteArrayView document);
};
