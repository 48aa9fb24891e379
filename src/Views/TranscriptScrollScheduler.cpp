/*
 * Turns a scroll request into a short schedule of delayed steps and starts each on the shared
 * DelayScheduler, keeping the handle of every step that has not yet run. A step that fires removes
 * its own handle, skips itself when stale requests are ignored and its request is no longer
 * current, and otherwise calls the performer. The destructor cancels whatever handles remain.
 */
#include "Views/TranscriptScrollScheduler.h"

using namespace std::chrono_literals;

TranscriptScrollScheduler::TranscriptScrollScheduler(std::shared_ptr<DelayScheduler> scheduler,
                                                     CurrentRequestID currentRequestID, Performer perform)
    : m_scheduler(std::move(scheduler)), m_currentRequestID(std::move(currentRequestID)), m_perform(std::move(perform)),
      m_pending(std::make_shared<QList<DelayScheduler::Handle>>())
{
}

TranscriptScrollScheduler::~TranscriptScrollScheduler()
{
    for (DelayScheduler::Handle handle : *m_pending)
        m_scheduler->cancel(handle);
}

QList<TranscriptScrollScheduler::Step> TranscriptScrollScheduler::steps(const MessageScrollRequest& request,
                                                                        const std::optional<QDateTime>& dayOfMessage)
{
    const TranscriptScrollTarget& target = request.target;
    if (target.kind == TranscriptScrollTarget::Kind::day)
        return {Step{target, Anchor::top, request.animated, 0ms}, Step{target, Anchor::top, request.animated, 80ms}};
    QList<Step> result;
    // When the message's day is known, its heading is reached without animation at 0 and 50 ms,
    // before the message is centred.
    if (dayOfMessage) {
        const TranscriptScrollTarget day = TranscriptScrollTarget::forDay(*dayOfMessage);
        result.append(Step{day, Anchor::top, false, 0ms});
        result.append(Step{day, Anchor::top, false, 50ms});
    }
    // The message is centred at 100 ms and again at 220 ms; without a known day these are the only
    // two steps.
    result.append(Step{target, Anchor::center, request.animated, 100ms});
    result.append(Step{target, Anchor::center, request.animated, 220ms});
    return result;
}

void TranscriptScrollScheduler::perform(const MessageScrollRequest& request,
                                        const std::optional<QDateTime>& dayOfMessage, bool ignoreStaleRequests)
{
    for (const Step& step : steps(request, dayOfMessage)) {
        // The handle is only known once start returns, so the closure shares it through a pointer
        // and reads it when it runs.
        auto handle = std::make_shared<DelayScheduler::Handle>(0);
        // The pending list is shared, so a step that runs after this object is gone touches nothing of it.
        std::weak_ptr<QList<DelayScheduler::Handle>> pending = m_pending;
        *handle = m_scheduler->start(step.delay, [this, pending, handle, step, id = request.id, ignoreStaleRequests] {
            const auto list = pending.lock();
            if (!list)
                return;
            list->removeOne(*handle);
            if (ignoreStaleRequests) {
                // The id is checked when the step runs, not when it is scheduled, so a request
                // replaced in between stops its remaining steps.
                const std::optional<QUuid> current = m_currentRequestID();
                if (!current || *current != id)
                    return;
            }
            m_perform(step.target, step.anchor, step.animated);
        });
        m_pending->append(*handle);
    }
}
