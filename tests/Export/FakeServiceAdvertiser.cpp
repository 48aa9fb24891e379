/*
 * Records every start and stop in a record shared with the test, under its mutex. The test can
 * then fire the stored failure handler later on the advertiser's thread.
 */
#include "FakeServiceAdvertiser.h"

#include <QMutexLocker>
#include <QThread>

void FakeAdvertiserRecord::failLater(const QString& description)
{
    const QMutexLocker locker(&mutex);
    QMetaObject::invokeMethod(
        context.data(), [handler = onFailure, description] { handler(description); }, Qt::QueuedConnection);
}

FakeServiceAdvertiser::FakeServiceAdvertiser(std::shared_ptr<FakeAdvertiserRecord> record) : m_record(std::move(record))
{
}

std::optional<QString> FakeServiceAdvertiser::start(const QString& serviceName, quint16 port, FailureHandler onFailure)
{
    const QMutexLocker locker(&m_record->mutex);
    m_record->threadName = QThread::currentThread()->objectName();
    // A set start error is returned before anything but the thread name changes.
    if (m_record->startError)
        return m_record->startError;
    m_record->serviceName = serviceName;
    m_record->port = port;
    m_record->advertising = true;
    m_record->onFailure = std::move(onFailure);
    // This is the advertiser's own object; the QPointer clears when the advertiser is destroyed.
    m_record->context = &m_context;
    return std::nullopt;
}

void FakeServiceAdvertiser::stop()
{
    const QMutexLocker locker(&m_record->mutex);
    // Only the flag is cleared; the handler and context stay.
    m_record->advertising = false;
}
