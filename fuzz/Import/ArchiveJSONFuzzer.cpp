// Feeds arbitrary bytes to the archive parser. A document that parses must also survive being
// written again and read back unchanged, since every archive that validation produces is writable,
// and must be accepted by the library store, since validation is the only gate before it.

#include "Database/ArchiveStoreCore.h"
#include "Import/ArchiveParser.h"
#include "Models/ConversationArchiveWriter.h"
#include "Utilities/MorrowlarkError.h"

#include <QDir>
#include <QTemporaryDir>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    ParsedArchivePayload first;
    try {
        first = ArchiveParser::parse(bytes, QStringLiteral("fuzz.json"));
    } catch (const MorrowlarkError&) {
        return 0;
    }
    const ParsedArchivePayload snapshot = ParsedArchivePayload::snapshot(first.archive, ImportSourceKind::jsonArchive);
    const ParsedArchivePayload second = ArchiveParser::parse(snapshot.rawData, QStringLiteral("fuzz.json"));
    const ImportedConversationArchive& a = first.archive;
    const ImportedConversationArchive& b = second.archive;
    if (a.id != b.id || a.title != b.title || a.participants != b.participants || a.messages != b.messages ||
        a.attachments != b.attachments || !b.warnings.isEmpty())
        std::abort();

    // One library for the whole run, emptied after each input, keeps the target fast and the inputs independent.
    static QTemporaryDir folder;
    static ArchiveStoreCore store(QDir(folder.path()).filePath(QStringLiteral("Morrowlark")));
    try {
        store.importArchive(first);
    } catch (const MorrowlarkError&) {
        std::abort();
    }
    store.deleteAllData();
    return 0;
}
