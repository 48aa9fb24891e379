/*
 * Holds the contact-support form's fields and its phase, and drives one submission at a time.
 * Setters refuse edits while fieldsEditable() is false and emit changed only on a real change.
 * send checks canSend, moves to sending, submits a snapshot of the trimmed fields and handles the
 * outcome through continueOnMainThread. Success clears the message and reply email, moves to sent
 * and schedules a close request; failure moves to failed with a sentence chosen by error kind. The
 * submit function, clock and scheduler may be injected; missing ones fall back to
 * ContactSupportService, the current UTC time and a Qt single-shot timer.
 */
#include "Feedback/ContactSupportModel.h"

#include "Feedback/ContactSupportService.h"
#include "Feedback/SupportSubmissionError.h"
#include "Utilities/MainThreadFuture.h"

#include <QClipboard>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QPointer>
#include <QStringList>
#include <QTimer>

ContactSupportModel::ContactSupportModel(SubmitFunction submit, Clock clock, DelayScheduler scheduler,
                                         SupportTechnicalDetails details, std::optional<bool> configured,
                                         QObject* parent)
    : QObject(parent), m_submit(std::move(submit)), m_clock(std::move(clock)), m_scheduler(std::move(scheduler)),
      m_details(std::move(details))
{
    if (!m_submit) {
        // Without a submit function, configured falls back to the service's own answer; with one
        // supplied, an absent value means configured.
        configured = configured.value_or(ContactSupportService().isConfigured());
        m_submit = [](const SupportSubmission& submission) { return ContactSupportService().submit(submission); };
    }
    m_configured = configured.value_or(true);
    if (!m_clock)
        m_clock = [] { return QDateTime::currentDateTimeUtc(); };
    if (!m_scheduler)
        m_scheduler = [](std::chrono::milliseconds delay, std::function<void()> step) {
            QTimer::singleShot(delay, std::move(step));
        };
}

void ContactSupportModel::setTopic(SupportTopic topic)
{
    // An unchanged value returns without emitting changed.
    if (!fieldsEditable() || topic == m_topic)
        return;
    m_topic = topic;
    emit changed();
}

void ContactSupportModel::setReplyEmail(const QString& replyEmail)
{
    if (!fieldsEditable() || replyEmail == m_replyEmail)
        return;
    m_replyEmail = replyEmail;
    emit changed();
}

void ContactSupportModel::setMessage(const QString& message)
{
    if (!fieldsEditable() || message == m_message)
        return;
    m_message = message;
    emit changed();
}

bool ContactSupportModel::canSend() const
{
    // Both sending and sent block another send; the message must have text after trimming, and the
    // reply email may be blank but otherwise must look plausible, so a message with an email of
    // "a" cannot be sent.
    if (!m_configured || m_phase.kind == Phase::Kind::sending || m_phase.kind == Phase::Kind::sent)
        return false;
    const QString email = m_replyEmail.trimmed();
    return !m_message.trimmed().isEmpty() && (email.isEmpty() || ContactSupportService::isPlausibleEmail(email));
}

bool ContactSupportModel::emailLooksInvalid() const
{
    const QString email = m_replyEmail.trimmed();
    return !email.isEmpty() && !ContactSupportService::isPlausibleEmail(email);
}

void ContactSupportModel::send()
{
    if (!canSend())
        return;
    // Moving to sending makes canSend false, so a second send during the submission returns at
    // once.
    setPhase({Phase::Kind::sending, {}});
    // A cancelled submission leaves the form sending, as no answer came.
    continueOnMainThread(m_submit(snapshot()), this, [this](const FutureOutcome<void>& result) {
        if (!result.canceled)
            finishSend(result);
    });
}

SupportSubmission ContactSupportModel::snapshot() const
{
    const QString email = m_replyEmail.trimmed();
    // A blank trimmed email becomes no reply address at all, and the timestamp comes from the
    // injected clock.
    return {.topic = supportTopicRawValue(m_topic),
            .replyEmail = email.isEmpty() ? std::nullopt : std::optional<QString>(email),
            .message = m_message.trimmed(),
            .appVersion = m_details.appVersion,
            .buildNumber = m_details.buildNumber,
            .macosVersion = m_details.macosVersion,
            .architecture = m_details.architecture,
            .timestamp = SupportSubmission::timestampText(m_clock())};
}

void ContactSupportModel::finishSend(const FutureOutcome<void>& result)
{
    // On failure the fields are kept so the same message can be sent again.
    if (result.exception) {
        setPhase({Phase::Kind::failed, failureSentence(result.exception)});
        return;
    }
    m_message.clear();
    m_replyEmail.clear();
    setPhase({Phase::Kind::sent, {}});
    // The QPointer makes the step do nothing if the model is gone by then, and the phase check
    // requests a close only while the model still shows sent.
    m_scheduler(automaticCloseDelay, [model = QPointer(this)] {
        if (model && model->m_phase.kind == Phase::Kind::sent)
            emit model->closeRequested();
    });
}

QString ContactSupportModel::failureSentence(const std::exception_ptr& failure)
{
    try {
        // Rethrown only to inspect its type; just notConfigured and rateLimited get their own
        // sentences, and every other error kind or exception gets the generic one.
        std::rethrow_exception(failure);
    } catch (const SupportSubmissionError& error) {
        if (error.kind() == SupportSubmissionError::Kind::notConfigured)
            return notConfiguredSentence();
        if (error.kind() == SupportSubmissionError::Kind::rateLimited)
            return QStringLiteral("Too many messages in a short time. Please wait a little while and try again.");
    } catch (...) {
    }
    return QStringLiteral("The message couldn’t be sent. Check your internet connection and try again.");
}

QString ContactSupportModel::notConfiguredSentence()
{
    return QStringLiteral("This build isn’t configured for support messages.");
}

QString ContactSupportModel::copyText() const
{
    // Lines are the topic, an optional reply email, a blank line, the untrimmed message, another
    // blank line, then one line per technical detail.
    QStringList lines{QStringLiteral("Topic: ") + supportTopicRawValue(m_topic)};
    const QString email = m_replyEmail.trimmed();
    if (!email.isEmpty())
        lines << QStringLiteral("Reply email: ") + email;
    lines << QString() << m_message << QString();
    for (const SupportTechnicalDetails::Row& row : m_details.displayRows())
        lines << row.label + QStringLiteral(": ") + row.value;
    return lines.join(u'\n');
}

void ContactSupportModel::copyMessageToPasteboard() const
{
    QGuiApplication::clipboard()->setText(copyText());
}

void ContactSupportModel::setPhase(Phase phase)
{
    // An equal phase emits nothing, so repeated calls do not redraw the form.
    if (phase == m_phase)
        return;
    m_phase = std::move(phase);
    emit changed();
}
