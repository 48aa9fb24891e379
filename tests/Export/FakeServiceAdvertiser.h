#pragma once

#include "Platform/ServiceAdvertiser.h"

#include <QMutex>
#include <QObject>
#include <QPointer>
#include <memory>

// What the fake advertiser was asked to do, shared with the test across threads.
struct FakeAdvertiserRecord {
    QMutex mutex;
    // Set by the test: the next start fails with this description.
    std::optional<QString> startError;
    QString serviceName;
    quint16 port = 0;
    bool advertising = false;
    QString threadName;
    ServiceAdvertiser::FailureHandler onFailure;
    QPointer<QObject> context;

    // Reports a failure on the advertiser's thread, as the daemon's client would.
    void failLater(const QString& description);
};

class FakeServiceAdvertiser : public ServiceAdvertiser {
public:
    explicit FakeServiceAdvertiser(std::shared_ptr<FakeAdvertiserRecord> record);

    std::optional<QString> start(const QString& serviceName, quint16 port, FailureHandler onFailure) override;
    void stop() override;

private:
    std::shared_ptr<FakeAdvertiserRecord> m_record;
    QObject m_context;
};
