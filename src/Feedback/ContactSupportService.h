#pragma once

#include "Feedback/SupportSubmission.h"

#include <QFuture>
#include <QSslConfiguration>
#include <QString>
#include <QStringView>
#include <QUrl>
#include <chrono>
#include <optional>

// Posts support messages to the build's HTTPS endpoint. Holds no state between calls.
class ContactSupportService {
public:
    struct Configuration {
        // Sends nothing unless this is written with the scheme "https".
        QString endpoint;
        QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
        // Ends a submission when no data came for this long.
        std::chrono::milliseconds timeout{20000};
        // Ends a submission that has not finished after this long, however steadily a server trickles its answer.
        std::chrono::milliseconds deadline{60000};

        // The build's endpoint with the system's trust store.
        static Configuration build();
    };

    explicit ContactSupportService(Configuration configuration = Configuration::build());

    // The text parsed as a URL without trimming; nothing for an empty or unparsable text.
    static std::optional<QUrl> endpointURL(const QString& text);
    static bool isPlausibleEmail(QStringView text);

    // Whether the build names an HTTPS endpoint; without one every submission fails as not configured.
    bool isConfigured() const;

    // Posts the submission once; call it on a thread with an event loop. The future finishes normally only
    // when the service answered 200; otherwise it holds a SupportSubmissionError.
    QFuture<void> submit(const SupportSubmission& submission) const;

private:
    Configuration m_configuration;
};
