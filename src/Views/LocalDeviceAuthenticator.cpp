/*
 * Runs a password prompt whose single answer arrives through a future. authenticate creates a
 * Session holding the promise, the dialog and a count of wrong tries, and keeps it as the one open
 * session. Each submitted password is checked by the backend on the thread pool, then handleCheck,
 * back on the main thread, either finishes the session or asks for another try. finish is the only
 * exit: it marks the session done, drops it from m_session, closes the dialog and delivers the
 * result. Callbacks hold the session by shared pointer, so a late check result still finds it and
 * sees that it is finished.
 */
#include "Views/LocalDeviceAuthenticator.h"

#include "Utilities/MainThreadFuture.h"
#include "Utilities/MorrowlarkLog.h"
#include "Views/PasswordPromptDialog.h"

#include <QCoreApplication>
#include <QPromise>

#include <cstring>

// The authenticator and every callback it connects share this session. finished guards the promise
// so that it receives exactly one result.
struct LocalDeviceAuthenticator::Session {
    QPromise<LocalDeviceAuthenticationResult> promise;
    QPointer<PasswordPromptDialog> dialog;
    int wrongPasswords = 0;
    bool finished = false;
};

LocalDeviceAuthenticator::Backend LocalDeviceAuthenticator::pam(const PamPasswordCheck& check)
{
    // Both functions capture copies of the check object, so the backend keeps working after the
    // argument is gone.
    return Backend{
        [check] {
            if (check.isServiceInstalled())
                return true;
            qCWarning(MorrowlarkLog::app, "The PAM service file %s/%s is missing; the library cannot be unlocked",
                      qUtf8Printable(check.serviceDirectory()), qUtf8Printable(PamPasswordCheck::serviceName()));
            return false;
        },
        [check](QByteArray& password) { return check.check(password); },
    };
}

LocalDeviceAuthenticator::LocalDeviceAuthenticator(QWidget* window, QObject* parent)
    : LocalDeviceAuthenticator(window, pam(), parent)
{
}

LocalDeviceAuthenticator::LocalDeviceAuthenticator(QWidget* window, Backend backend, QObject* parent)
    : QObject(parent), m_window(window), m_backend(std::move(backend))
{
}

LocalDeviceAuthenticator::~LocalDeviceAuthenticator()
{
    // Finishing lets go of the open session, so it is handed one that stays alive until it is done.
    if (const std::shared_ptr<Session> session = m_session)
        finish(session, LocalDeviceAuthenticationResult::cancelled());
}

QFuture<LocalDeviceAuthenticationResult> LocalDeviceAuthenticator::authenticate(const QString& reason)
{
    auto session = std::make_shared<Session>();
    // The promise is started before any early return, so every path, including an immediate
    // unavailable or cancelled answer, reports through finish on a started promise.
    session->promise.start();
    QFuture<LocalDeviceAuthenticationResult> future = session->promise.future();
    if (!m_backend.isInstalled()) {
        finish(session, LocalDeviceAuthenticationResult::unavailable(notInstalledMessage()));
        return future;
    }
    if (m_session) {
        finish(session, LocalDeviceAuthenticationResult::cancelled());
        return future;
    }
    m_session = session;
    auto* dialog = new PasswordPromptDialog(reason, m_window);
    session->dialog = dialog;
    // Each connection captures its own session rather than reading m_session, so a signal always
    // acts on the session its dialog belongs to.
    connect(dialog, &PasswordPromptDialog::passwordSubmitted, this, [this, session] { submit(session); });
    connect(dialog, &QDialog::rejected, this,
            [this, session] { finish(session, LocalDeviceAuthenticationResult::cancelled()); });
    // open() shows the dialog window-modal and returns at once; the result arrives later through
    // the future.
    dialog->open();
    emit promptOpened(dialog);
    return future;
}

PasswordPromptDialog* LocalDeviceAuthenticator::prompt() const
{
    return m_session ? m_session->dialog.data() : nullptr;
}

QString LocalDeviceAuthenticator::wrongPasswordMessage()
{
    return tr("That password didn’t work. Try again.");
}

QString LocalDeviceAuthenticator::notInstalledMessage()
{
    // The command is the one the README's set-up prints; on a line of its own it is read and copied whole.
    return tr("Morrowlark’s password check isn’t installed on this computer, so your library can’t be unlocked. "
              "Install it once by running this in the Morrowlark folder, then try again:\n\n"
              "sudo bash scripts/run --setup-only");
}

QString LocalDeviceAuthenticator::accountRefusedMessage()
{
    return tr("Your account is locked or its password has expired, so Morrowlark can’t open your library. Change "
              "your password or ask whoever manages this computer, then try again.");
}

void LocalDeviceAuthenticator::submit(const std::shared_ptr<Session>& session)
{
    // Submissions are ignored after the session has ended, after the dialog is destroyed, or while
    // a check is still running, so only one password is checked at a time.
    if (session->finished || !session->dialog || session->dialog->isChecking())
        return;
    // The password is moved out of the dialog into a shared buffer that only the pool task uses.
    // An empty entry is ignored, and the dialog stays as it was.
    auto password = std::make_shared<QByteArray>(session->dialog->takePassword());
    if (password->isEmpty())
        return;
    // Marks the dialog busy; together with the isChecking test above, this blocks further
    // submissions until the answer comes back.
    session->dialog->setChecking(true);
    // The check function is copied so the pool task never reaches into this object from another
    // thread.
    auto check = m_backend.check;
    QFuture<PamPasswordCheck::Result> result = runOnPool([check, password] {
        const PamPasswordCheck::Result outcome = check(*password);
        // The check wipes what it is given; this makes sure of it whatever check ran.
        if (!password->isEmpty())
            explicit_bzero(password->data(), static_cast<std::size_t>(password->size()));
        password->clear();
        return outcome;
    });
    // Back on the main thread, the answer is handled only when the task produced a value. The
    // captured session keeps the session alive even if it was cancelled meanwhile.
    continueOnMainThread(result, this, [this, session](const FutureOutcome<PamPasswordCheck::Result>& outcome) {
        if (outcome.value)
            handleCheck(session, *outcome.value);
    });
}

void LocalDeviceAuthenticator::handleCheck(const std::shared_ptr<Session>& session, PamPasswordCheck::Result result)
{
    // A cancelled prompt has already answered; whatever PAM says afterwards changes nothing.
    if (session->finished)
        return;
    switch (result) {
    case PamPasswordCheck::Result::authenticated:
        finish(session, LocalDeviceAuthenticationResult::authenticated());
        return;
    case PamPasswordCheck::Result::wrongPassword:
        // The pre-increment counts this try first. With a maximum of 3, tries one and two show the
        // retry text, and the third finishes the session as failed.
        if (++session->wrongPasswords >= maximumWrongPasswords) {
            finish(session, LocalDeviceAuthenticationResult::failed());
            return;
        }
        if (session->dialog)
            session->dialog->showRetry(wrongPasswordMessage());
        return;
    case PamPasswordCheck::Result::notInstalled:
        finish(session, LocalDeviceAuthenticationResult::unavailable(notInstalledMessage()));
        return;
    case PamPasswordCheck::Result::unavailable:
        finish(session, LocalDeviceAuthenticationResult::unavailable());
        return;
    case PamPasswordCheck::Result::failed:
        finish(session, LocalDeviceAuthenticationResult::failed());
        return;
    case PamPasswordCheck::Result::accountRefused:
        finish(session, LocalDeviceAuthenticationResult::failed(accountRefusedMessage()));
        return;
    }
}

void LocalDeviceAuthenticator::finish(const std::shared_ptr<Session>& session,
                                      const LocalDeviceAuthenticationResult& result)
{
    if (session->finished)
        return;
    session->finished = true;
    // Only the open session is cleared. An extra request answered at once as cancelled never
    // became m_session, so it leaves the open prompt untouched.
    if (m_session == session)
        m_session.reset();
    if (PasswordPromptDialog* dialog = session->dialog) {
        // Connections to this object are cut before hiding, so the dialog's signals can no longer
        // reach submit or finish. deleteLater defers destruction until control returns to the
        // event loop.
        dialog->disconnect(this);
        dialog->hide();
        dialog->deleteLater();
    }
    // The result is added before finish, so anyone waiting on the future finds a value when it
    // completes.
    session->promise.addResult(result);
    session->promise.finish();
}
