#include "MLArchiveDecode/AttributedBodyDecoder.h"

#include "MLArchiveDecode/KeyedArchiveDecoder.h"
#include "MLArchiveDecode/MLTryUnarchive.h"
#include "Utilities/Utf8Validator.h"

#include "Utilities/MorrowlarkLog.h"
#include "Utilities/StringHelpers.h"

#include <algorithm>

namespace {

// Thread-safe one-time initialisation writes the line once per process, however many blobs fail.
void noteUndecodableLegacyArchive()
{
    static const bool undecodableAttributedBodyLogToken = [] {
        qCDebug(MorrowlarkLog::importer,
                "Skipped one or more messages with an undecodable legacy attributedBody archive.");
        return true;
    }();
    Q_UNUSED(undecodableAttributedBodyLogToken);
}

// Bytes an archiver wrote (whole, truncated or damaged) are never message text, however they decode as UTF-8.
bool looksArchivedOrBinary(const QByteArray& bytes)
{
    static const QByteArray signatures[] = {QByteArrayLiteral("\x04\x0bstreamtyped"), QByteArrayLiteral("bplist00")};
    for (const QByteArray& signature : signatures) {
        if (bytes.startsWith(signature) || signature.startsWith(bytes))
            return true;
    }
    return std::any_of(bytes.cbegin(), bytes.cend(), [](char byte) {
        const auto unit = static_cast<unsigned char>(byte);
        return unit < 0x20 && unit != '\t' && unit != '\n' && unit != '\r';
    });
}

} // namespace

std::optional<QString> AttributedBodyDecoder::decodeAttributedBody(const QByteArray& bytes)
{
    if (bytes.isEmpty())
        return std::nullopt;
    try {
        // The secure pass (attributed strings only) and the open pass (also plain strings) read the same
        // keyed archive, and a string found by either is final, even when blank.
        const DecodedArchivedObject keyed = KeyedArchiveDecoder::decode(bytes);
        if (keyed.kind == ArchivedObjectKind::attributedString || keyed.kind == ArchivedObjectKind::plainString)
            return nilIfBlank(keyed.text);

        const MLArchivedObject legacy = MLTryUnarchive(bytes.constData(), static_cast<size_t>(bytes.size()));
        if (legacy.kind == MLArchivedObjectNothing) {
            noteUndecodableLegacyArchive();
        } else if (legacy.kind != MLArchivedObjectOther) {
            return nilIfBlank(QString::fromUtf8(legacy.utf8Text, static_cast<qsizetype>(legacy.utf8Length)));
        }

        const auto* raw = reinterpret_cast<const unsigned char*>(bytes.constData());
        if (looksArchivedOrBinary(bytes) || !Utf8Validator::isValid(raw, static_cast<std::size_t>(bytes.size())))
            return std::nullopt;
        return nilIfBlank(QString::fromUtf8(bytes));
    } catch (...) {
        // Out of memory on one blob must not end an import of thousands.
        return std::nullopt;
    }
}
