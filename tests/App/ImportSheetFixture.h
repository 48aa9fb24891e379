#pragma once

#include "App/ImportSheetModel.h"
#include "FakeImportSheetServices.h"
#include "ViewModelFixture.h"

#include <QPromise>
#include <QStringList>
#include <memory>

// The view model fixture with an import sheet over fake services and panels, the session unlocked. The
// sheet's callbacks are recorded in m_events ("authorize", "completed <mode> <ids>", "close"); authorization
// answers m_allowImport at once unless m_holdAuthorization keeps it for the test to answer.
class ImportSheetFixture : public ViewModelFixture {
protected:
    void SetUp() override;
    void TearDown() override;

    void makeSheet(MessagesImportMode mode);
    // Shows the sheet and finishes its first automatic listing with the chats.
    void appearWith(const QList<MessagesChatCandidate>& chats);
    void answerAuthorization(bool allowed);

    static MessagesChatCandidate chat(qint64 id, const QString& title, const QList<QString>& participants = {},
                                      std::optional<QString> service = std::nullopt, const QString& startISO = {},
                                      const QString& endISO = {}, int messageCount = 1);
    // Three chats: 1 "Bea" (iMessage, May 2024, 4 messages), 2 "Book Club" (SMS, 2023, 1,234 messages),
    // 3 "Carl (415) 555-0100" (no dates, no service, 0 messages).
    static QList<MessagesChatCandidate> threeChats();

    std::shared_ptr<FakeImportSheetServices> m_services;
    FakeFilePanels m_panels;
    std::unique_ptr<ImportSheetModel> m_sheet;
    QStringList m_events;
    bool m_allowImport = true;
    bool m_holdAuthorization = false;
    std::shared_ptr<QPromise<bool>> m_authorization;
};
