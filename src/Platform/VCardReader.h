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

    // What a read takes in; what passes a limit is skipped with one problem line. Each limit lies far above what real
    // address books hold, so that only crafted cards reach one; tests and the fuzz target give smaller limits, so that
    // small inputs reach them too.
    struct Limits {
        // One logical line with its folds joined, other than a photo's: the longest lines of real cards are notes,
        // at most tens of kilobytes even when a whole letter is pasted in.
        qsizetype lineBytes = 1024 * 1024;
        // A photo's logical line: any encoding of the largest photo fits, percent-encoding's three characters a byte
        // included.
        qsizetype photoLineBytes = 4 * maximumPhotoBytes;
        // Parameters of one line: writers give a few (types, a charset, an encoding).
        qsizetype parameters = 100;
        // Items of a value read as a list (N, NICKNAME, ORG), its components and their comma-separated items
        // together: a full name has a handful.
        qsizetype listItems = 1000;
        // Properties of one card, every line between its BEGIN and END: a full card has a few dozen.
        qsizetype cardProperties = 1000;
        // What one load keeps, all its files together: the largest address books hold some thousands of cards (the
        // common services stop at 25,000 to 50,000 contacts) with a few dozen properties each, of which a card keeps
        // the values of a handful. A file whose kept cards would pass these is skipped whole.
        qsizetype cards = 100000;
        qsizetype properties = 1000000;
        // Characters of the text values kept (identifiers, names, nicknames, organisations, numbers and addresses),
        // counted as they are read: a full contact keeps some hundreds, the largest address books some millions in
        // all. This holds a load's most cards at over three hundred characters each, and what it keeps beside the
        // file's bytes stays within 80 MiB (64 MiB of UTF-16, and a quarter more of room left by the decoder).
        qsizetype textCharacters = 32 * 1024 * 1024;
        // Problem lines of one load; the rest are only counted, so that a file of broken cards cannot swamp the log.
        qsizetype problems = 1000;
    };

    struct Result {
        QList<VCardContact> contacts;
        // One line per skipped card or line or dropped value; they name the source and the card's position only.
        QList<QString> problems;
        // Problems past the limit, counted and not written.
        qsizetype unreportedProblems = 0;
        // What the read counts against a load's limits, of the cards kept only: a card never ended or skipped, and a
        // line whose value is not kept, cost nothing once read. Cards; properties whose value a card keeps; text
        // characters; and the bytes the photos hold, never more than the bytes read, which the caller holds to a
        // budget of its own.
        qsizetype cards = 0;
        qsizetype properties = 0;
        qsizetype textCharacters = 0;
        qsizetype photoBytes = 0;
        // A limit of the load that the bytes would pass; reading stopped there, and the caller skips the whole read.
        enum class Overflow { none, cards, properties, textCharacters };
        Overflow overflow = Overflow::none;
        // Parameters examined. Each is examined once, whatever the line holds; checks of the reader's cost count on it.
        qsizetype parametersExamined = 0;
    };

    // sourceName names the file: cards without a UID are identified by it and their position ("name#3").
    static Result read(QByteArrayView bytes, const QString& sourceName);
    static Result read(QByteArrayView bytes, const QString& sourceName, const Limits& limits);
};

// Limits that inputs of a few hundred bytes pass, each by the same path as the real ones: the reader's tests write
// their crafted cards for them as seeds of its fuzz target, which reads with them besides the real ones.
inline constexpr VCardReader::Limits smallVCardLimits{.lineBytes = 256,
                                                      .photoLineBytes = 1024,
                                                      .parameters = 4,
                                                      .listItems = 8,
                                                      .cardProperties = 16,
                                                      .cards = 8,
                                                      .properties = 64,
                                                      .textCharacters = 1024,
                                                      .problems = 8};
