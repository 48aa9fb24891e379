#pragma once

#include "Platform/VCardContact.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>
#include <optional>

// Collects contacts into lookup maps keyed by canonical phone key or e-mail key; a key that two contacts
// claim is left out of every map.
class ContactIndexBuilder {
public:
    struct Indexes {
        QHash<QString, QString> phoneIndex;             // phone key → display name
        QHash<QString, QString> emailIndex;             // e-mail key → display name
        QHash<QString, QString> contactIdentifierIndex; // phone or e-mail key → contact identifier
        QHash<QString, QByteArray> imageIndex;          // phone or e-mail key → image data

        // Lookups by handle: an e-mail address by its e-mail key, anything else by its phone key.
        std::optional<QString> contactName(const QString& handle) const;
        std::optional<QString> contactIdentifier(const QString& handle) const;

        friend bool operator==(const Indexes&, const Indexes&) = default;
    };

    void add(const QString& contactIdentifier, const QString& displayName, const QList<QString>& phoneNumbers,
             const QList<QString>& emailAddresses, const std::optional<QByteArray>& image);

    Indexes finalize() const;

    // Every contact with a non-blank display name, in order, with its photo when images are wanted.
    static Indexes indexContacts(const QList<VCardContact>& contacts, bool includeImages);

private:
    struct Claim {
        QString contactIdentifier;
        QString displayName;
        std::optional<QByteArray> image;
        bool isAmbiguous = false;
    };

    QHash<QString, Claim> m_claims;
};
