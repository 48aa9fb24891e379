#pragma once

#include <QString>
#include <QUrl>

// Whether the Messages database may be opened at all.
struct FullDiskAccessStatus {
    enum class Kind { granted, denied, messagesLibraryMissing, unknown };

    Kind kind = Kind::unknown;
    qint32 errnoValue = 0; // meaningful for unknown only

    static FullDiskAccessStatus granted() { return {Kind::granted, 0}; }
    static FullDiskAccessStatus denied() { return {Kind::denied, 0}; }
    static FullDiskAccessStatus messagesLibraryMissing() { return {Kind::messagesLibraryMissing, 0}; }
    static FullDiskAccessStatus unknown(qint32 errnoValue) { return {Kind::unknown, errnoValue}; }

    friend bool operator==(const FullDiskAccessStatus&, const FullDiskAccessStatus&) = default;
};

namespace FullDiskAccessProbe {

// The settings link to the Full Disk Access list; kept as the product gives it.
const QUrl& systemSettingsURL();

// Opens "Library/Messages/chat.db" under the home folder read-only and classifies the outcome.
FullDiskAccessStatus currentStatus(const QString& homeDirectory);

} // namespace FullDiskAccessProbe
