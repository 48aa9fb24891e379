#include "Feedback/ContactSupportService.h"

#include "BuildConfig.h"
#include "Feedback/SupportSubmissionError.h"
#include "Utilities/MainThreadFuture.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPromise>
#include <QRegularExpression>
#include <QTimer>
#include <memory>

namespace {

using Kind = SupportSubmissionError::Kind;

QFuture<void> failedFuture(Kind kind)
{
    QPromise<void> promise;
    QFuture<void> future = promise.future();
    promise.start();
    promise.setException(std::make_exception_ptr(SupportSubmissionError(kind)));
    promise.finish();
    return future;
}

std::optional<Kind> failureOf(const QNetworkReply& reply)
{
    // Transport and proxy failures rank before any status, so a response cut short is not counted as sent.
    const QNetworkReply::NetworkError error = reply.error();
    if (error != QNetworkReply::NoError && error < QNetworkReply::ContentAccessDenied)
        return Kind::network;
    const QVariant status = reply.attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (!status.isValid())
        return Kind::network;
    switch (status.toInt()) {
    case 200:
        return std::nullopt;
    case 429:
        return Kind::rateLimited;
    default:
        return Kind::rejected;
    }
}

} // namespace

ContactSupportService::Configuration ContactSupportService::Configuration::build()
{
    Configuration configuration;
    configuration.endpoint = QString::fromUtf8(BuildConfig::supportEndpoint);
    return configuration;
}

ContactSupportService::ContactSupportService(Configuration configuration) : m_configuration(std::move(configuration)) {}

std::optional<QUrl> ContactSupportService::endpointURL(const QString& text)
{
    if (text.isEmpty())
        return std::nullopt;
    QUrl url(text, QUrl::StrictMode);
    if (!url.isValid())
        return std::nullopt;
    return url;
}

bool ContactSupportService::isPlausibleEmail(QStringView text)
{
    // Unicode properties make \s cover every Unicode white space, not only ASCII.
    static const QRegularExpression pattern(QRegularExpression::anchoredPattern(u"[^\\s@]+@[^\\s@]+\\.[^\\s@]+"),
                                            QRegularExpression::UseUnicodePropertiesOption);
    const QStringView trimmed = text.trimmed();
    return !trimmed.isEmpty() && pattern.match(trimmed).hasMatch();
}

bool ContactSupportService::isConfigured() const
{
    // QUrl lower-cases the scheme, so the scheme is checked as written.
    return endpointURL(m_configuration.endpoint) && m_configuration.endpoint.startsWith(QLatin1String("https:"));
}

QFuture<void> ContactSupportService::submit(const SupportSubmission& submission) const
{
    const std::optional<QUrl> url = endpointURL(m_configuration.endpoint);
    if (!isConfigured())
        return failedFuture(Kind::notConfigured);

    QNetworkRequest request(*url);
    request.setRawHeader("Content-Type", "application/json");
    request.setTransferTimeout(static_cast<int>(m_configuration.timeout.count()));
    // A redirected POST may come back as a GET without the body whose 200 would read as delivered.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    QSslConfiguration tls = m_configuration.tls;
    tls.setPeerVerifyMode(QSslSocket::VerifyPeer);
    request.setSslConfiguration(tls);

    // A manager per submission: a shared one ignored a request's TLS configuration after an earlier request to
    // the same host (Qt 6.4).
    auto* manager = new QNetworkAccessManager;
    auto promise = startedPromise();
    QNetworkReply* reply = manager->post(request, submission.jsonBody());
    QObject::connect(reply, &QNetworkReply::readyRead, reply, [reply] { reply->skip(reply->bytesAvailable()); });
    // Aborting finishes the reply with a cancellation, which counts as a network failure; the timer goes with it.
    auto* deadline = new QTimer(reply);
    deadline->setSingleShot(true);
    QObject::connect(deadline, &QTimer::timeout, reply, &QNetworkReply::abort);
    deadline->start(m_configuration.deadline);
    QObject::connect(reply, &QNetworkReply::finished, manager, [manager, reply, promise] {
        if (const std::optional<Kind> failure = failureOf(*reply))
            promise->setException(std::make_exception_ptr(SupportSubmissionError(*failure)));
        promise->finish();
        manager->deleteLater();
    });
    return promise->future();
}
