#pragma once

#include "App/DeviceAuthenticator.h"
#include "Platform/PamPasswordCheck.h"

#include <QObject>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>

class PasswordPromptDialog;

// The unlock prompt on Linux: our own password dialog over the main window, each try checked through PAM on
// the thread pool. A wrong password may be typed again twice; the third wrong one ends the prompt as failed.
class LocalDeviceAuthenticator : public QObject, public DeviceAuthenticator {
    Q_OBJECT

public:
    static constexpr int maximumWrongPasswords = 3;

    // Where passwords are checked: PAM in the application, a scripted answer in tests of the dialog flow.
    struct Backend {
        // False when the password check is not installed on this machine.
        std::function<bool()> isInstalled;
        // Runs on a pool thread; receives the only copy of the password and may wipe it.
        std::function<PamPasswordCheck::Result(QByteArray& password)> check;
    };
    static Backend pam(const PamPasswordCheck& check = PamPasswordCheck());

    explicit LocalDeviceAuthenticator(QWidget* window, QObject* parent = nullptr);
    LocalDeviceAuthenticator(QWidget* window, Backend backend, QObject* parent = nullptr);
    ~LocalDeviceAuthenticator() override;

    // Without the PAM service the answer is unavailable at once, saying how to install it, and nothing is shown.
    // A request while a prompt is open is answered cancelled; the open prompt goes on.
    QFuture<LocalDeviceAuthenticationResult> authenticate(const QString& reason) override;

    // The open prompt, if any.
    PasswordPromptDialog* prompt() const;

    static QString wrongPasswordMessage();
    static QString notInstalledMessage();
    // The right password of an account that PAM's account check refuses ends the prompt as failed with this text.
    static QString accountRefusedMessage();

signals:
    void promptOpened(PasswordPromptDialog* prompt);

private:
    struct Session;

    void submit(const std::shared_ptr<Session>& session);
    void handleCheck(const std::shared_ptr<Session>& session, PamPasswordCheck::Result result);
    void finish(const std::shared_ptr<Session>& session, const LocalDeviceAuthenticationResult& result);

    QPointer<QWidget> m_window;
    Backend m_backend;
    std::shared_ptr<Session> m_session;
};
