#pragma once

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QSslConfiguration>
#include <QString>
#include <QTimer>
#include <QUrl>
#include <chrono>
#include <optional>

class QNetworkAccessManager;
class QNetworkReply;

// Checks the update feed when asked and reports whether a newer release exists; it only notifies, nothing is
// downloaded. Lives on the main thread.
class UpdateFeedChecker : public QObject {
    Q_OBJECT

public:
    struct Configuration {
        // Checks stay off unless this starts with "https://".
        QString feedAddress;
        // Checks stay off unless this parses as an UpdateVersion.
        QString currentVersion;
        QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
        // Ends a check when no data came for this long.
        std::chrono::milliseconds transferTimeout{20000};
        // Ends a check that has not finished after this long, however steadily a server trickles its answer.
        std::chrono::milliseconds deadline{60000};

        // The build's feed address and version with the system's trust store.
        static Configuration build();
    };

    enum class Failure { transport, malformed };

    struct Outcome {
        enum class Kind { updateAvailable, upToDate, failed };
        Kind kind = Kind::failed;
        // The feed's newest version and its release page, set for updateAvailable.
        QString availableVersion;
        QUrl releasePage;
        // Set for failed.
        Failure failure = Failure::transport;

        static Outcome updateAvailable(QString version, QUrl releasePage)
        {
            Outcome outcome;
            outcome.kind = Kind::updateAvailable;
            outcome.availableVersion = std::move(version);
            outcome.releasePage = std::move(releasePage);
            return outcome;
        }
        static Outcome upToDate()
        {
            Outcome outcome;
            outcome.kind = Kind::upToDate;
            return outcome;
        }
        static Outcome failed(Failure failure)
        {
            Outcome outcome;
            outcome.failure = failure;
            return outcome;
        }

        bool operator==(const Outcome&) const = default;
    };

    explicit UpdateFeedChecker(Configuration configuration = Configuration::build(), QObject* parent = nullptr);

    // Allows checks from now on; until then canCheckForUpdates() is false.
    void start();
    bool canCheckForUpdates() const;
    // Starts one check when canCheckForUpdates() is true; checkFinished follows unless it is cancelled.
    void checkForUpdates();
    // Ends a running check without an outcome.
    void cancel();

    const QString& currentVersion() const { return m_configuration.currentVersion; }

signals:
    void canCheckForUpdatesChanged(bool canCheck);
    void checkStarted();
    void checkFinished(const UpdateFeedChecker::Outcome& outcome);

private:
    void readBody();
    void replyFinished();
    void finish(const Outcome& outcome);
    void dropReply();
    void publishFlag();

    Configuration m_configuration;
    std::optional<QUrl> m_feedAddress;
    bool m_configured = false;
    bool m_started = false;
    bool m_publishedFlag = false;
    QPointer<QNetworkAccessManager> m_manager;
    QPointer<QNetworkReply> m_reply;
    QTimer m_deadline;
    QByteArray m_body;
};
