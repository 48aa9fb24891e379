#pragma once

#include "Feedback/SupportSubmission.h"
#include "Feedback/SupportTechnicalDetails.h"
#include "Feedback/SupportTopic.h"

#include <QDateTime>
#include <QFuture>
#include <QObject>
#include <QString>
#include <chrono>
#include <functional>
#include <optional>

template <typename T> struct FutureOutcome;

// The state of the support form: what the user writes, the send and its outcome. Lives on the main thread.
class ContactSupportModel : public QObject {
    Q_OBJECT

public:
    struct Phase {
        enum class Kind { editing, sending, sent, failed };
        Kind kind = Kind::editing;
        // The sentence shown for failed.
        QString message;

        bool operator==(const Phase&) const = default;
    };

    using SubmitFunction = std::function<QFuture<void>(const SupportSubmission&)>;
    using Clock = std::function<QDateTime()>;
    // Runs the step once after the delay on the main thread.
    using DelayScheduler = std::function<void(std::chrono::milliseconds delay, std::function<void()> step)>;

    // How long the thank-you face stays before the form asks to be closed.
    static constexpr std::chrono::milliseconds automaticCloseDelay{1600};

    // The defaults are the build's service, the system clock, a single-shot timer and this machine's details.
    // `configured` says whether the sender can reach a support service at all; without a value it is the build
    // service's answer for the default sender and yes for any other.
    explicit ContactSupportModel(SubmitFunction submit = {}, Clock clock = {}, DelayScheduler scheduler = {},
                                 SupportTechnicalDetails details = SupportTechnicalDetails::current(),
                                 std::optional<bool> configured = std::nullopt, QObject* parent = nullptr);

    // A build without a support service says so before anything is written, and never offers to send.
    bool isConfigured() const { return m_configured; }
    static QString notConfiguredSentence();

    SupportTopic topic() const { return m_topic; }
    const QString& replyEmail() const { return m_replyEmail; }
    const QString& message() const { return m_message; }
    // Fields keep their text while sending; these do nothing then.
    void setTopic(SupportTopic topic);
    void setReplyEmail(const QString& replyEmail);
    void setMessage(const QString& message);
    bool fieldsEditable() const { return m_phase.kind != Phase::Kind::sending; }

    const Phase& phase() const { return m_phase; }
    const SupportTechnicalDetails& technicalDetails() const { return m_details; }

    bool canSend() const;
    bool emailLooksInvalid() const;
    void send();

    // The plain-text form of the message that Copy Message puts on the clipboard.
    QString copyText() const;
    void copyMessageToPasteboard() const;

    static QString failureSentence(const std::exception_ptr& failure);

signals:
    // Any of topic, reply address, message or phase changed.
    void changed();
    // The thank-you face has been shown for automaticCloseDelay.
    void closeRequested();

private:
    SupportSubmission snapshot() const;
    void finishSend(const FutureOutcome<void>& result);
    void setPhase(Phase phase);

    SubmitFunction m_submit;
    Clock m_clock;
    DelayScheduler m_scheduler;
    SupportTechnicalDetails m_details;
    SupportTopic m_topic = SupportTopic::generalFeedback;
    QString m_replyEmail;
    QString m_message;
    Phase m_phase;
    bool m_configured = true;
};
