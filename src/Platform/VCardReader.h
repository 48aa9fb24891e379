#pragma once

#include "Platform/VCardContact.h"

#include <QByteArrayView>
#include <QList>
#include <QString>

// Reads vCard 2.1, 3.0 and 4.0 text: folded lines, quoted-printable and base64 values, and the properties
// UID, FN, N, NICKNAME, ORG, TEL, EMAIL and PHOTO (inline base64 or data URI). Works on untrusted bytes.
class VCardReader {
public:
    // The most bytes a photo may hold once decoded; a larger one is dropped. A contact photo is a small picture, and a
    // phone camera's full-size JPEG still fits.
    static constexpr qsizetype maximumPhotoBytes = 4 * 1024 * 1024;

    struct Result {
        QList<VCardContact> contacts;
        // One line per skipped card or dropped value; they name the source and the card's position only.
        QList<QString> problems;
    };

    // sourceName names the file: cards without a UID are identified by it and their position ("name#3").
    static Result read(QByteArrayView bytes, const QString& sourceName);
};
