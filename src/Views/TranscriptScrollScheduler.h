#pragma once

#include "App/AppViewModelTypes.h"
#include "App/DelayScheduler.h"

#include <QDateTime>
#include <QList>
#include <QUuid>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>

// Carries out the view model's scroll requests as a few delayed steps: the day first, then the message
// itself, each step again a moment later once rows near the target have their real heights. A step of a
// request that the view model has since replaced or cleared does nothing.
class TranscriptScrollScheduler {
public:
    enum class Anchor { top, center };

    struct Step {
        TranscriptScrollTarget target;
        Anchor anchor = Anchor::top;
        bool animated = false;
        std::chrono::milliseconds delay{0};

        friend bool operator==(const Step&, const Step&) = default;
    };

    // The id of the view model's current request, if any.
    using CurrentRequestID = std::function<std::optional<QUuid>()>;
    using Performer = std::function<void(const TranscriptScrollTarget& target, Anchor anchor, bool animated)>;

    TranscriptScrollScheduler(std::shared_ptr<DelayScheduler> scheduler, CurrentRequestID currentRequestID,
                              Performer perform);
    // Steps still pending die with their view.
    ~TranscriptScrollScheduler();
    TranscriptScrollScheduler(const TranscriptScrollScheduler&) = delete;
    TranscriptScrollScheduler& operator=(const TranscriptScrollScheduler&) = delete;

    // The schedule of a request; dayOfMessage is the day holding a message target, absent when the conversation
    // does not hold it.
    static QList<Step> steps(const MessageScrollRequest& request, const std::optional<QDateTime>& dayOfMessage);

    void perform(const MessageScrollRequest& request, const std::optional<QDateTime>& dayOfMessage,
                 bool ignoreStaleRequests);

private:
    std::shared_ptr<DelayScheduler> m_scheduler;
    CurrentRequestID m_currentRequestID;
    Performer m_perform;
    std::shared_ptr<QList<DelayScheduler::Handle>> m_pending;
};
