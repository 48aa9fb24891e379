#include "App/AppViewModel.h"
#include "App/DemoLibrarySeedProvider.h"
#include "Contacts/ContactAccessRequestCoordinator.h"
#include "Contacts/MessagesContactAccess.h"
#include "Platform/AppNotifications.h"
#include "Platform/ContactsAuthorization.h"

void AppViewModel::setDemoLibrarySeedProvider(std::shared_ptr<DemoLibrarySeedProvider> provider)
{
    m_demoLibrarySeedProvider = std::move(provider);
}

bool AppViewModel::isContactsReadable()
{
    const ContactsAuthorization::Status status = ContactsAuthorization::authorizationStatus();
    return status == ContactsAuthorization::Status::authorized || status == ContactsAuthorization::Status::limited;
}

void AppViewModel::applyContactsNamesSwitch(bool enabled)
{
    m_settings->setUseContactsNames(enabled);
    if (enabled && MessagesContactAccess::currentContactAccessState(true) == MessagesContactAccessState::denied)
        ContactAccessRequestCoordinator::shared().requestAgain();
}

void AppViewModel::startContactsAuthorizationMonitoring()
{
    if (m_isWatchingContactsAuthorization)
        return;
    m_isWatchingContactsAuthorization = true;
    m_lastContactsReadable = isContactsReadable();
    connect(AppNotifications::instance(), &AppNotifications::applicationDidBecomeActive, this,
            &AppViewModel::recheckContactsAuthorizationOnActivation);
    // An answer given inside the application is announced already; coming back must not announce it again.
    connect(AppNotifications::instance(), &AppNotifications::contactsAccessDidChange, this,
            [this] { m_lastContactsReadable = isContactsReadable(); });
}

void AppViewModel::recheckContactsAuthorizationOnActivation()
{
    const bool readable = isContactsReadable();
    const bool becameReadable = m_settings->useContactsNames() && readable && !m_lastContactsReadable;
    // Set before the refresh runs, so that activations in quick succession start one refresh per change.
    m_lastContactsReadable = readable;
    if (!becameReadable)
        return;
    afterFinished(m_libraryContactsResolver->refresh(true, false), [this] {
        auto announce = [] {
            emit AppNotifications::instance()->contactsAccessDidChange(MessagesContactAccessState::authorized);
        };
        // Behind the lock the list stays empty; the refresh after the next unlock brings the names.
        if (!m_isSessionUnlocked)
            return announce();
        afterFinished(refreshLibrary(false), announce);
    });
}
