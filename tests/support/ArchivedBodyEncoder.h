#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <variant>

// Writes message bodies in the two archived forms of the Messages database (the legacy typedstream and
// the keyed archive as a binary property list) from readable descriptions, so that fixtures are generated.
class ArchivedBodyEncoder {
public:
    // The non-mutable chain is NSAttributedString/NSString; the mutable one NSMutableAttributedString/NSMutableString.
    enum class ClassChain { immutable, mutableChain };

    using AttributeValue = std::variant<QString, qint64>;
    struct Attribute {
        QString name;
        AttributeValue value;
    };
    // A run covers `length` UTF-16 units of the text, as the archivers count.
    struct Run {
        qsizetype length = 0;
        QList<Attribute> attributes;
    };
    // Widths in bytes of the property list's offsets and object references; 0 picks the smallest that fits.
    struct PlistLayout {
        int offsetSize;
        int referenceSize;
    };

    // The runs the Messages app writes: a message part number on every run, and each attachment marker
    // (U+FFFC) in a run of its own with a file-transfer GUID.
    static QList<Run> messageRuns(const QString& text);

    // Empty runs mean messageRuns(text).
    static QByteArray typedStreamAttributedString(const QString& text, ClassChain chain = ClassChain::immutable,
                                                  const QList<Run>& runs = {});
    static QByteArray typedStreamString(const QString& text, ClassChain chain = ClassChain::immutable);
    // A root that is neither kind of string.
    static QByteArray typedStreamNumber(qint64 value);

    static QByteArray keyedArchiveAttributedString(const QString& text, ClassChain chain = ClassChain::immutable,
                                                   const QList<Run>& runs = {}, PlistLayout layout = {0, 0});
    static QByteArray keyedArchiveString(const QString& text, PlistLayout layout = {0, 0});
    static QByteArray keyedArchiveNumber(qint64 value);
    // Broken archives that no archiver writes: a "$top" root UID that may point past "$objects", and a
    // mutable string whose "NS.string" is a UID of itself.
    static QByteArray keyedArchiveWithRootUid(qint64 rootUid);
    static QByteArray keyedArchiveSelfReferencingString();
};
