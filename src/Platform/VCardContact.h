#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

// One card of a vCard file, with the properties that name a person and reach them.
struct VCardContact {
    QString identifier;
    QString formattedName;
    QString familyName;
    QString givenName;
    QString additionalNames;
    QString honorificPrefixes;
    QString honorificSuffixes;
    QString nickname;
    QString organizationName;
    QList<QString> phoneNumbers;
    QList<QString> emailAddresses;
    QByteArray imageData;

    // The full name as a contact formatter writes it: the card's own formatted name, else its name parts in
    // reading order; empty when the card has neither.
    QString fullName() const;

    friend bool operator==(const VCardContact&, const VCardContact&) = default;
};
