#include "Database/ArchiveStore.h"
#include "Platform/SingleInstance.h"

#include <QCoreApplication>
#include <QDateTime>

#include <cstdio>
#include <iostream>
#include <string>

// Stands in for a window process whose window has gone while it still imports into its library: it takes the
// library as the window does and says that it is closing; once a line comes on its standard input it imports a
// conversation and ends. Arguments: the library folder and the runtime folder.
int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    const QStringList arguments = QCoreApplication::arguments();
    if (arguments.size() != 3)
        return 2;
    SingleInstance instance(arguments.at(1), arguments.at(2));
    if (instance.claim() != SingleInstance::Claim::primary)
        return 3;
    ArchiveStore store(arguments.at(1));
    instance.beginClosing();
    std::puts("closing");
    std::fflush(stdout);
    std::string line;
    std::getline(std::cin, line);

    ImportedConversationArchive archive;
    archive.id = QStringLiteral("chat-closing");
    archive.title = QStringLiteral("Imported while closing");
    archive.participants = {{QStringLiteral("you"), QStringLiteral("You")}};
    ImportedMessage message;
    message.id = QStringLiteral("m1");
    message.senderID = QStringLiteral("you");
    message.senderDisplayName = QStringLiteral("You");
    message.isOutgoing = true;
    message.bodyText = QStringLiteral("the last write");
    message.timestamp = QDateTime::fromSecsSinceEpoch(1'700'000'000, Qt::UTC);
    archive.messages = {message};
    store.importArchive(ParsedArchivePayload::snapshot(archive, ImportSourceKind::jsonArchive)).waitForFinished();
    return 0;
}
