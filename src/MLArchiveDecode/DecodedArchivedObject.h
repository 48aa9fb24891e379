#pragma once

#include <QString>

// What an archive decoder found at the root: the body decoding treats each outcome differently.
enum class ArchivedObjectKind { nothing, attributedString, plainString, otherObject };

struct DecodedArchivedObject {
    ArchivedObjectKind kind = ArchivedObjectKind::nothing;
    QString text;

    bool operator==(const DecodedArchivedObject&) const = default;
};

// Archives larger than this are refused unread; no message body comes near it.
inline constexpr qsizetype kMaxArchiveBytes = 16 * 1024 * 1024;
