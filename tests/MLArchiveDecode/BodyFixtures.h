#pragma once

#include "MLArchiveDecode/DecodedArchivedObject.h"
#include "support/ArchivedBodyEncoder.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <functional>
#include <ostream>

inline void PrintTo(const DecodedArchivedObject& object, std::ostream* out)
{
    *out << "kind " << static_cast<int>(object.kind) << " text \"" << object.text.toStdString() << '"';
}

// The message bodies every decoder test runs over, and the four ways of archiving an attributed string.
namespace BodyFixtures {

struct Body {
    QString name;
    QString text;
};

// ASCII text of exactly `bytes` UTF-8 bytes that neither starts nor ends with white space.
inline QString textOfLength(qsizetype bytes)
{
    static const QString pattern = QStringLiteral("Meet at the pier, bring 2 lamps; ");
    QString text;
    text.reserve(bytes);
    while (text.size() < bytes)
        text += pattern.at(text.size() % pattern.size());
    if (!text.isEmpty())
        text.back() = QLatin1Char('.');
    return text;
}

inline QList<Body> bodies()
{
    QList<Body> result;
    for (qsizetype bytes : {0, 1, 127, 128, 255, 256, 32767, 32768, 70000})
        result.append({QStringLiteral("ascii-%1").arg(bytes), textOfLength(bytes)});
    result.append({QStringLiteral("astral"), QStringLiteral("Hi 👋🏽 from 𝄞 and 🇫🇷 — café")});
    result.append({QStringLiteral("attachments"), QStringLiteral("Look \uFFFC\uFFFC and this one \uFFFC")});
    // U+2184 is E2 86 84 in UTF-8: the end-of-object and new-object tag bytes inside the text.
    result.append({QStringLiteral("tag-bytes"), QStringLiteral("ↄↄ reversed c ↄ")});
    result.append({QStringLiteral("surrounding-space"), QStringLiteral("  \n padded body \t\n")});
    result.append({QStringLiteral("whitespace-only"), QStringLiteral(" \n\t  \u2028 ")});
    return result;
}

struct Format {
    QString name;
    std::function<QByteArray(const QString&)> encode;
};

inline QList<Format> attributedFormats()
{
    using Encoder = ArchivedBodyEncoder;
    using Chain = ArchivedBodyEncoder::ClassChain;
    return {
        {QStringLiteral("typedstream"), [](const QString& t) { return Encoder::typedStreamAttributedString(t); }},
        {QStringLiteral("typedstream-mutable"),
         [](const QString& t) { return Encoder::typedStreamAttributedString(t, Chain::mutableChain); }},
        {QStringLiteral("keyed"), [](const QString& t) { return Encoder::keyedArchiveAttributedString(t); }},
        {QStringLiteral("keyed-mutable"),
         [](const QString& t) { return Encoder::keyedArchiveAttributedString(t, Chain::mutableChain); }},
    };
}

} // namespace BodyFixtures
