#include "Contacts/ContactAccessRequestCoordinator.h"

#include "Contacts/MessagesContactAccess.h"
#include "Platform/AppNotifications.h"
#include "Platform/ContactsAuthorization.h"
#include "Utilities/MainThreadFuture.h"

#include <QCoreApplication>
#include <QPromise>

#include <memory>
#include <utility>

ContactAccessRequestCoordinator& ContactAccessRequestCoordinator::shared()
{
    static ContactAccessRequestCoordinator coordinator;
    return coordinator;
}

QFuture<MessagesContactAccessState> ContactAccessRequestCoordinator::requestIfNeeded(bool enabled)
{
    if (m_waiters.isEmpty())
        return start(enabled, MessagesContactAccess::currentContactAccessState(enabled));
    return join();
}

QFuture<MessagesContactAccessState> ContactAccessRequestCoordinator::requestAgain()
{
    if (!m_waiters.isEmpty())
        return join();
    // Compared with the refusal, so that dropping it counts as a change even when nobody could be asked now.
    const MessagesContactAccessState before = MessagesContactAccess::currentContactAccessState(true);
    ContactsAuthorization::forgetRefusal();
    return start(true, before);
}

QFuture<MessagesContactAccessState> ContactAccessRequestCoordinator::join()
{
    // Each caller gets a future of its own: a future takes only one continuation.
    auto waiter = std::make_shared<QPromise<MessagesContactAccessState>>();
    waiter->start();
    m_waiters.append(waiter);
    return waiter->future();
}

QFuture<MessagesContactAccessState> ContactAccessRequestCoordinator::start(bool enabled,
                                                                           MessagesContactAccessState before)
{
    QFuture<MessagesContactAccessState> future = join();
    if (!QCoreApplication::instance()) {
        finish(before, MessagesContactAccess::currentContactAccessState(enabled));
        return future;
    }
    // Never inside the caller's own call: an owner that refreshes again on the announcement must not re-enter the
    // refresh that asked. No Qt context, so that a question still open when the application object goes asserts
    // nothing.
    MessagesContactAccess::requestContactAccessIfNeeded(enabled).then([this, before](MessagesContactAccessState state) {
        postToMainThread([this, before, state] { finish(before, state); });
    });
    return future;
}

void ContactAccessRequestCoordinator::finish(MessagesContactAccessState before, MessagesContactAccessState state)
{
    const QList<std::shared_ptr<QPromise<MessagesContactAccessState>>> waiters = std::exchange(m_waiters, {});
    if (state != before)
        emit AppNotifications::instance()->contactsAccessDidChange(state);
    for (const auto& waiter : waiters) {
        waiter->addResult(state);
        waiter->finish();
    }
}
