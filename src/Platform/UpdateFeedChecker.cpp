#include "Platform/UpdateFeedChecker.h"

#include "BuildConfig.h"
#include "Platform/UpdateFeed.h"
#include "Platform/UpdateFeedError.h"
#include "Platform/UpdateVersion.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>

UpdateFeedChecker::Configuration UpdateFeedChecker::Configuration::build()
{
    Configuration configuration;
    configuration.feedAddress = QString::fromUtf8(BuildConfig::updateFeedURL);
    configuration.currentVersion = QString::fromUtf8(BuildConfig::version);
    return configuration;
}

UpdateFeedChecker::UpdateFeedChecker(Configuration configuration, QObject* parent)
    : QObject(parent), m_configuration(std::move(configuration)),
      m_feedAddress(UpdateFeed::httpsAddress(m_configuration.feedAddress))
{
    m_configured = m_feedAddress && UpdateVersion::parse(m_configuration.currentVersion);
    m_deadline.setSingleShot(true);
    connect(&m_deadline, &QTimer::timeout, this, [this] {
        if (m_reply)
            finish(Outcome::failed(Failure::transport));
    });
}

void UpdateFeedChecker::start()
{
    m_started = true;
    publishFlag();
}

bool UpdateFeedChecker::canCheckForUpdates() const
{
    return m_configured && m_started && !m_reply;
}

void UpdateFeedChecker::checkForUpdates()
{
    if (!canCheckForUpdates())
        return;
    QNetworkRequest request(*m_feedAddress);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::SameOriginRedirectPolicy);
    request.setTransferTimeout(static_cast<int>(m_configuration.transferTimeout.count()));
    QSslConfiguration tls = m_configuration.tls;
    tls.setPeerVerifyMode(QSslSocket::VerifyPeer);
    request.setSslConfiguration(tls);

    // A manager per check, so no connection or TLS state of an earlier check is reused.
    m_manager = new QNetworkAccessManager(this);
    m_body.clear();
    m_reply = m_manager->get(request);
    connect(m_reply, &QNetworkReply::readyRead, this, &UpdateFeedChecker::readBody);
    connect(m_reply, &QNetworkReply::finished, this, &UpdateFeedChecker::replyFinished);
    m_deadline.start(m_configuration.deadline);
    publishFlag();
    emit checkStarted();
}

void UpdateFeedChecker::cancel()
{
    if (!m_reply)
        return;
    dropReply();
    publishFlag();
}

void UpdateFeedChecker::readBody()
{
    m_body += m_reply->read(UpdateFeed::maximumSize + 1 - m_body.size());
    if (m_body.size() > UpdateFeed::maximumSize)
        finish(Outcome::failed(Failure::malformed));
}

void UpdateFeedChecker::replyFinished()
{
    const QVariant status = m_reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (m_reply->error() != QNetworkReply::NoError || status.toInt() != 200) {
        finish(Outcome::failed(Failure::transport));
        return;
    }
    readBody();
    if (!m_reply)
        return;
    try {
        const UpdateFeed::Release newest = UpdateFeed::newestRelease(m_body);
        const std::optional<UpdateVersion> current = UpdateVersion::parse(m_configuration.currentVersion);
        if (newest.version > *current)
            finish(Outcome::updateAvailable(newest.version.text(), newest.releasePage));
        else
            finish(Outcome::upToDate());
    } catch (const UpdateFeedError&) {
        finish(Outcome::failed(Failure::malformed));
    }
}

void UpdateFeedChecker::finish(const Outcome& outcome)
{
    dropReply();
    publishFlag();
    emit checkFinished(outcome);
}

void UpdateFeedChecker::dropReply()
{
    m_deadline.stop();
    m_reply->disconnect(this);
    m_reply->abort();
    m_reply = nullptr;
    m_manager->deleteLater();
    m_manager = nullptr;
    m_body.clear();
}

void UpdateFeedChecker::publishFlag()
{
    const bool flag = canCheckForUpdates();
    if (flag == m_publishedFlag)
        return;
    m_publishedFlag = flag;
    emit canCheckForUpdatesChanged(flag);
}
