/*
 * Keeps the user's consent to read contacts in QSettings and asks through one installable prompt,
 * which is held at file scope under a mutex. authorizationStatus reads the stored answer unless
 * the vCard store is unreadable. requestAccess answers straight from that status and calls the
 * prompt only when it is undetermined, storing a real answer before reporting it.
 */
#include "Platform/ContactsAuthorization.h"

#include "BuildConfig.h"
#include "Platform/VCardContactStore.h"

#include <QMutex>
#include <QSettings>

namespace {

QMutex promptMutex;
ContactsAuthorization::AccessPrompt installedPrompt;

ContactsAuthorization::AccessPrompt currentPrompt()
{
    QMutexLocker locker(&promptMutex);
    // Returns a copy, so the prompt runs outside the lock.
    return installedPrompt;
}

} // namespace

QString ContactsAuthorization::consentSettingsKey()
{
    return QStringLiteral("morrowlark.contacts.accessGranted");
}

ContactsAuthorization::Status ContactsAuthorization::authorizationStatus()
{
    // An unreadable store counts as restricted, whatever the settings hold.
    if (VCardContactStore().isUnreadable())
        return Status::restricted;
    const QVariant answer = QSettings().value(consentSettingsKey());
    // A stored bool can come back as the string "true" or "false", so both forms are read; any
    // other value counts as undetermined.
    if (answer.typeId() == QMetaType::Bool)
        return answer.toBool() ? Status::authorized : Status::denied;
    const QString text = answer.toString();
    if (text == QLatin1String("true"))
        return Status::authorized;
    if (text == QLatin1String("false"))
        return Status::denied;
    return Status::notDetermined;
}

std::optional<QString> ContactsAuthorization::usageDescription()
{
    const QString text = QString::fromUtf8(BuildConfig::contactsUsageDescription);
    if (text.isEmpty())
        return std::nullopt;
    return text;
}

void ContactsAuthorization::setAccessPrompt(AccessPrompt prompt)
{
    QMutexLocker locker(&promptMutex);
    installedPrompt = std::move(prompt);
}

bool ContactsAuthorization::hasAccessPrompt()
{
    return static_cast<bool>(currentPrompt());
}

void ContactsAuthorization::requestAccess(Answer done)
{
    switch (authorizationStatus()) {
    case Status::restricted:
    case Status::denied:
        return done(false);
    case Status::authorized:
    case Status::limited:
        return done(true);
    case Status::notDetermined:
        break;
    }
    const AccessPrompt prompt = currentPrompt();
    if (!prompt)
        return done(std::nullopt);
    // An absent answer is not stored, so the next request asks again; sync writes a real answer at
    // once.
    prompt(usageDescription().value_or(QString()), [done = std::move(done)](std::optional<bool> allowed) {
        if (allowed) {
            QSettings settings;
            settings.setValue(consentSettingsKey(), *allowed);
            settings.sync();
        }
        done(allowed);
    });
}

void ContactsAuthorization::forgetRefusal()
{
    if (authorizationStatus() != Status::denied)
        return;
    QSettings settings;
    settings.remove(consentSettingsKey());
    settings.sync();
}
