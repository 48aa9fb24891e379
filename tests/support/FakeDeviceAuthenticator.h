#pragma once

#include "App/DeviceAuthenticator.h"

#include <QList>
#include <QPromise>
#include <QStringList>
#include <memory>

// Stands in for the password prompt: it records each reason and answers when the test says so, or at once
// with answers queued beforehand. Header-only, so that any test executable linking App can use it.
class FakeDeviceAuthenticator final : public DeviceAuthenticator {
public:
    using Result = LocalDeviceAuthenticationResult;

    QFuture<Result> authenticate(const QString& reason) override
    {
        m_reasons.append(reason);
        auto promise = std::make_shared<QPromise<Result>>();
        promise->start();
        QFuture<Result> future = promise->future();
        if (!m_queued.isEmpty()) {
            promise->addResult(m_queued.takeFirst());
            promise->finish();
        } else {
            m_open.append(promise);
        }
        return future;
    }

    // Later prompts are answered at once with these results, in order.
    void queueAnswer(const Result& result) { m_queued.append(result); }
    // Answers the oldest prompt still open; false when none is.
    bool answer(const Result& result)
    {
        if (m_open.isEmpty())
            return false;
        const std::shared_ptr<QPromise<Result>> promise = m_open.takeFirst();
        promise->addResult(result);
        promise->finish();
        return true;
    }
    qsizetype openPrompts() const { return m_open.size(); }
    const QStringList& reasons() const { return m_reasons; }

private:
    QStringList m_reasons;
    QList<Result> m_queued;
    QList<std::shared_ptr<QPromise<Result>>> m_open;
};
