#pragma once

#include "App/ImportSheetServices.h"

#include <QSettings>

// The import sheet's services over the Messages importer, the folder lookup in the user's home folder and
// the user defaults, with listing and importing on the global thread pool.
class MessagesImportSheetServices final : public ImportSheetServices {
public:
    explicit MessagesImportSheetServices(QString homeDirectory);

    QString homeDirectory() const override { return m_locationResolver.homeDirectory(); }
    FullDiskAccessStatus fullDiskAccessStatus() override;

    MessagesStoreAutoDetectionResult autoDetectionResult() override;
    void rememberMessagesFolderAccess(const QString& path) override;
    bool hasSavedMessagesFolderAccess() override;
    void forgetMessagesFolderAccess() override;

    MessagesContactAccessState currentContactAccessState(bool enabled) override;
    QFuture<MessagesContactAccessState> requestContactAccessIfNeeded(bool enabled) override;
    QFuture<MessagesContactAccessState> requestContactAccessAgain() override;

    QFuture<QList<MessagesChatCandidate>> loadChatCandidates(const QString& from, bool useContacts) override;
    QFuture<ParsedArchivePayload> importChat(qint64 id, const QString& from, bool useContacts,
                                             PayloadPreparation prepare) override;
    QFuture<MessagesBulkImportResult> importChats(const QList<qint64>& ids, const QString& from, bool useContacts,
                                                  ProgressCallback progress,
                                                  std::shared_ptr<ArchiveStoreInterface> store,
                                                  PayloadPreparation prepare) override;

private:
    QSettings m_settings;
    MessagesStoreLocationResolver m_locationResolver;
};
