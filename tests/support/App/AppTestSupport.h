#pragma once

#include "Models/ImportedConversationArchive.h"
#include "support/TestSupport.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFuture>
#include <QString>

#include <gtest/gtest.h>

namespace AppTestSupport {

// Runs the event loop until nothing more is queued right now (continuations, queued selection loads).
inline void settle()
{
    for (int round = 0; round < 20; ++round)
        QCoreApplication::processEvents(QEventLoop::AllEvents);
}

// Runs the event loop until the future finishes (short of a hang), then settles.
template <typename T> bool waitFor(const QFuture<T>& future)
{
    const QDeadlineTimer deadline(TestSupport::hangGuardMilliseconds);
    while (!future.isFinished() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    settle();
    return future.isFinished();
}

// A conversation of the user with the people named by their labels (phone numbers, addresses, names).
ParsedArchivePayload conversation(const QString& id, const QString& title, const QList<QString>& otherLabels,
                                  const QList<ImportedMessage>& messages);

// Forgets the settings and the contacts folder of the private home.
void resetSettingsAndContacts();
// Copies tests/fixtures/contacts into the contacts folder and grants access to it.
void installFixtureContacts();

} // namespace AppTestSupport
