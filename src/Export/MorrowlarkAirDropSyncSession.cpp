/*
 * Ties one staged share item to its outcome callbacks and removes the staged folder once, on
 * whichever of a success report, a failure report or destruction comes first.
 */
#include "Export/MorrowlarkAirDropSyncSession.h"

MorrowlarkAirDropSyncSession::MorrowlarkAirDropSyncSession(MorrowlarkStagedShareItem stagedItem,
                                                           MorrowlarkIPhoneSyncStager stager,
                                                           std::function<void()> onDidShare,
                                                           std::function<void(const QString&)> onDidFail,
                                                           QObject* parent)
    : QObject(parent), m_stagedItem(std::move(stagedItem)), m_stager(stager), m_onDidShare(std::move(onDidShare)),
      m_onDidFail(std::move(onDidFail))
{
}

MorrowlarkAirDropSyncSession::~MorrowlarkAirDropSyncSession()
{
    cleanUpOnce();
}

void MorrowlarkAirDropSyncSession::didShareItems()
{
    // Clean-up runs before the owner's callback, so the folder is gone by the time it hears; a
    // later report or the destructor finds the flag set and removes nothing.
    cleanUpOnce();
    if (m_onDidShare)
        m_onDidShare();
}

void MorrowlarkAirDropSyncSession::didFailToShareItems(const QString& error)
{
    cleanUpOnce();
    if (m_onDidFail)
        m_onDidFail(error);
}

void MorrowlarkAirDropSyncSession::cleanUpOnce()
{
    if (m_hasCleanedUp)
        return;
    m_hasCleanedUp = true;
    m_stager.cleanup(m_stagedItem);
}
