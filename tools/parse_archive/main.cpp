// Reads a stored snapshot the way the library does and prints the archive it yields, for anyone
// debugging a snapshot file.

#include "Import/ArchiveParser.h"
#include "Models/ConversationArchiveWriter.h"
#include "Utilities/MorrowlarkError.h"

#include <QCoreApplication>
#include <QStringList>
#include <cstdio>

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    const QStringList arguments = QCoreApplication::arguments();
    // Exactly one argument, the snapshot path, is accepted; anything else prints usage and exits
    // with 2.
    if (arguments.size() != 2) {
        std::fputs("usage: parse_archive FILE\n", stderr);
        return 2;
    }
    try {
        const ParsedArchivePayload payload = ArchiveParser::parseFile(arguments.at(1));
        const QByteArray document = ConversationArchiveWriter::encode(ConversationArchiveDTO(payload.archive));
        // Warnings go to stderr so that stdout carries only the source kind line and the encoded
        // document.
        for (const QString& warning : payload.archive.warnings)
            std::fprintf(stderr, "warning: %s\n", warning.toUtf8().constData());
        std::printf("%s\n", rawValue(payload.sourceKind).toUtf8().constData());
        std::fwrite(document.constData(), 1, static_cast<size_t>(document.size()), stdout);
        std::fputs("\n", stdout);
        return 0;
    } catch (const MorrowlarkError& error) {
        std::fprintf(stderr, "%s\n", error.errorDescription().toUtf8().constData());
        return 1;
    }
}
