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

    // Asks only when the state is notDetermined: the installed consent prompt runs on the main thread and the
    // answer gives authorized or denied; without a prompt the current state comes back unchanged. The future
    // may be waited on from a background thread; on the main thread attach a continuation instead.
    static QFuture<MessagesContactAccessState> requestContactAccessIfNeeded(bool enabled);

    // The mapping itself: the user's choice, the usage text, the raw authorization status.
    static MessagesContactAccessState contactAccessState(bool enabled, const std::optional<QString>& usageDescription,
                                                         int authorizationStatus);
};
