#include "Contacts/MessagesContactAccess.h"

#include "Platform/ContactsAuthorization.h"
#include "Utilities/MainThreadFuture.h"

#include <QCoreApplication>
#include <QPromise>

#include <memory>

MessagesContactAccessState MessagesContactAccess::contactAccessState(bool enabled,
                                                                     const std::optional<QString>& usageDescription,
                                                                     int authorizationStatus)
{
    if (!enabled)
        return MessagesContactAccessState::disabledByChoice;
    if (!usageDescription)
        return MessagesContactAccessState::unavailable;
    switch (authorizationStatus) {
    case 0:
        return MessagesContactAccessState::notDetermined;
    case 1:
    case 2:
        return MessagesContactAccessState::denied;
    case 3:
    case 4:
        return MessagesContactAccessState::authorized;
    default:
        return MessagesContactAccessState::unavailable;
    }
}

MessagesContactAccessState MessagesContactAccess::currentContactAccessState(bool enabled)
{
    if (!enabled)
        return MessagesContactAccessState::disabledByChoice;
    return contactAccessState(enabled, ContactsAuthorization::usageDescription(),
                              static_cast<int>(ContactsAuthorization::authorizationStatus()));
}

QFuture<MessagesContactAccessState> MessagesContactAccess::requestContactAccessIfNeeded(bool enabled)
{
    const MessagesContactAccessState state = currentContactAccessState(enabled);
    QCoreApplication* const app = QCoreApplication::instance();
    if (state != MessagesContactAccessState::notDetermined || !app || !ContactsAuthorization::hasAccessPrompt())
        return QtFuture::makeReadyFuture(state);

    auto promise = startedPromise<MessagesContactAccessState>();
    QFuture<MessagesContactAccessState> future = promise->future();
    // The question is a dialog, so it is put on the main thread whoever asks; the answer may come much later.
    QMetaObject::invokeMethod(
        app,
        [promise, enabled] {
            ContactsAuthorization::requestAccess([promise, enabled](std::optional<bool> granted) {
                const MessagesContactAccessState answer = !granted   ? currentContactAccessState(enabled)
                                                          : *granted ? MessagesContactAccessState::authorized
                                                                     : MessagesContactAccessState::denied;
                promise->addResult(answer);
                promise->finish();
            });
        },
        Qt::QueuedConnection);
    return future;
}
