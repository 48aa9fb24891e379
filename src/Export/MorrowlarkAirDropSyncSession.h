#pragma once

#include "Export/MorrowlarkIPhoneSyncStager.h"
#include "Export/MorrowlarkStagedShareItem.h"

#include <QObject>
#include <functional>

// Keeps one share of a staged file until the sharing side reports how it went, then removes the staged copy and
// tells its owner. Nothing in the application starts a share, so no session is ever made outside tests.
class MorrowlarkAirDropSyncSession : public QObject {
    Q_OBJECT
public:
    MorrowlarkAirDropSyncSession(MorrowlarkStagedShareItem stagedItem, MorrowlarkIPhoneSyncStager stager,
                                 std::function<void()> onDidShare, std::function<void(const QString&)> onDidFail,
                                 QObject* parent = nullptr);
    // A session dropped before any report still removes its staged folder.
    ~MorrowlarkAirDropSyncSession() override;

    const MorrowlarkStagedShareItem& stagedItem() const { return m_stagedItem; }

public slots:
    void didShareItems();
    void didFailToShareItems(const QString& error);

private:
    void cleanUpOnce();

    MorrowlarkStagedShareItem m_stagedItem;
    MorrowlarkIPhoneSyncStager m_stager;
    std::function<void()> m_onDidShare;
    std::function<void(const QString&)> m_onDidFail;
    bool m_hasCleanedUp = false;
};
