#pragma once

#include <QByteArray>
#include <QString>

// One password check of the user running the process against the PAM service "morrowlark", followed by the
// service's account check, so that an expired or locked account does not unlock with its old password.
// Blocking: run it on a pool thread, never on the main thread.
class PamPasswordCheck {
public:
    enum class Result {
        authenticated,
        // PAM said the password is wrong; the caller may let the user try again.
        wrongPassword,
        // The service file is missing: the set-up that installs it has not run on this machine.
        notInstalled,
        // This machine cannot check the password at all (no user, a broken stack).
        unavailable,
        failed,
        // The password is right but the account may not be used now: it expired, its password must be changed
        // first, or a policy locks it.
        accountRefused,
    };

    // Checks against the service file in /etc/pam.d.
    PamPasswordCheck();
    // Checks against the service file in another folder, where tests keep theirs.
    explicit PamPasswordCheck(QString serviceDirectory);

    static QString serviceName();
    static QString defaultServiceDirectory();

    const QString& serviceDirectory() const { return m_serviceDirectory; }
    bool isServiceInstalled() const;

    // Wipes `password` before returning, whatever the result; pass a buffer no other QByteArray shares.
    Result check(QByteArray& password) const;

private:
    QString m_serviceDirectory;
};
