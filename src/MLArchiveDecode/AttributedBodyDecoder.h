#pragma once

#include <QByteArray>
#include <QString>
#include <optional>

// Turns the attributedBody blob of a Messages row into its plain text: keyed archive first, then the
// legacy typedstream archive, then the bytes as UTF-8 text when they hold no archive signature and no
// control character other than tab and line breaks.
class AttributedBodyDecoder {
public:
    // No bytes, a blank result and an undecodable blob all give nothing; never throws.
    static std::optional<QString> decodeAttributedBody(const QByteArray& bytes);
};
