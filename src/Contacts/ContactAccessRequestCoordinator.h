#pragma once

#include "Models/Enumerations.h"

#include <QFuture>
#include <QList>
#include <QPromise>
#include <memory>

// The one way the application asks for Contacts access, so that the user is asked at most once at a time however
// many parts want names together. It alone announces contactsAccessDidChange, and only when a request changed the
// state, so the announcement always means a real change. Main thread only.
class ContactAccessRequestCoordinator {
public:
    static ContactAccessRequestCoordinator& shared();

    // The state after asking when it is notDetermined. A caller arriving while a request runs joins it; its own
    // `enabled` is then ignored. The future always finishes on a later turn of the event loop.
    QFuture<MessagesContactAccessState> requestIfNeeded(bool enabled);

    // The names switches and "Allow Contacts Access" after a refusal: the refusal is dropped and the user asked again
    // (once the library is unlocked, when the question is next asked, if not now).
    QFuture<MessagesContactAccessState> requestAgain();

private:
    ContactAccessRequestCoordinator() = default;
    QFuture<MessagesContactAccessState> start(bool enabled, MessagesContactAccessState before);
    QFuture<MessagesContactAccessState> join();
    void finish(MessagesContactAccessState before, MessagesContactAccessState state);

    // The callers of the request now running, the one that started it first; empty while none runs.
    QList<std::shared_ptr<QPromise<MessagesContactAccessState>>> m_waiters;
};
