#pragma once

#include <QHash>
#include <QString>
#include <optional>

// One handle of a Messages database with the contact found for it.
struct ResolvedMessagesHandle {
    QString identifier; // the handle as first met, trimmed, letter case kept
    std::optional<QString> contactName;
    std::optional<QString> contactIdentifier;

    // "Name (handle)" when a contact name differs from the handle, else the handle alone.
    QString label() const;
    // "contact-" + slug of the contact identifier, else "participant-" + slug of the handle.
    QString participantID() const;

    friend bool operator==(const ResolvedMessagesHandle&, const ResolvedMessagesHandle&) = default;
};

// Handles resolved once per prepared import, keyed by the trimmed, lower-cased handle.
using ResolvedHandleCache = QHash<QString, ResolvedMessagesHandle>;
