#pragma once

#include "Models/Enumerations.h"

#include <QFuture>
#include <QString>
#include <optional>

// The one application-wide Contacts access state: the user's choice, the declared usage text and the
// user's consent, and the one request that asks for consent while it is still open.
class MessagesContactAccess {
public:
    // Never shows anything; may be called from any thread.
    static MessagesContactAccessState currentContactAccessState(bool enabled);

    // Asks only when the state is notDetermined: the installed question is put on the main thread and its answer
    // gives authorized or denied; when nothing could be asked the current state comes back. The answer takes as long
    // as the user does, so no thread that the main thread may wait for ever waits for this future; the application
    // asks through ContactAccessRequestCoordinator.
    static QFuture<MessagesContactAccessState> requestContactAccessIfNeeded(bool enabled);

    // The mapping itself: the user's choice, the usage text, the raw authorization status.
    static MessagesContactAccessState contactAccessState(bool enabled, const std::optional<QString>& usageDescription,
                                                         int authorizationStatus);
};
