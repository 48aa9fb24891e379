#pragma once

#include "App/FilePanels.h"
#include "App/ImportSheetServices.h"
#include "Utilities/MainThreadFuture.h"

#include <QList>
#include <QPromise>
#include <QStringList>
#include <memory>

// Import sheet services whose every answer the test presets and whose futures the test finishes, recording
// what was asked in order.
class FakeImportSheetServices final : public ImportSheetServices {
public:
    template <typename T> struct Pending {
        std::shared_ptr<QPromise<T>> promise = std::make_shared<QPromise<T>>();

        Pending() { promise->start(); }
        // Both end the future as the real services' pool work does, so the sheet meets the error as it meets it
        // there.
        void finish(T value) const
        {
            finishPromiseWith(*promise, [&value] { return std::move(value); });
        }
        template <typename Error> void fail(const Error& error) const
        {
            finishPromiseWith(*promise, [&error]() -> T { throw error; });
        }
    };
    struct Listing : Pending<QList<MessagesChatCandidate>> {
        QString from;
        bool useContacts = false;
    };
    struct SingleImport : Pending<ParsedArchivePayload> {
        qint64 id = 0;
        QString from;
        bool useContacts = false;
        PayloadPreparation prepare;
    };
    struct BulkImport : Pending<MessagesBulkImportResult> {
        QList<qint64> ids;
        QString from;
        bool useContacts = false;
        ProgressCallback progress;
        std::shared_ptr<ArchiveStoreInterface> store;
        PayloadPreparation prepare;
    };

    QString homeDirectory() const override { return home; }
    FullDiskAccessStatus fullDiskAccessStatus() override;
    MessagesStoreAutoDetectionResult autoDetectionResult() override;
    void rememberMessagesFolderAccess(const QString& path) override;
    bool hasSavedMessagesFolderAccess() override { return remembered.has_value(); }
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

    QString home = QStringLiteral("/home/fake");
    FullDiskAccessStatus fullDiskAccess = FullDiskAccessStatus::granted();
    MessagesStoreAutoDetectionResult detection =
        MessagesStoreAutoDetectionResult::ready(QStringLiteral("/home/fake/Library/Messages"));
    std::optional<QString> remembered;
    // The state while names are wanted; names off always reads disabledByChoice.
    MessagesContactAccessState contactsState = MessagesContactAccessState::authorized;

    // Everything asked, in order: "probe", "detect", "list <from>", "contacts request", "contacts request again",
    // "import <id>", "bulk <ids>".
    QStringList calls;
    QList<Listing> listings;
    QList<SingleImport> singles;
    QList<BulkImport> bulks;
    QList<Pending<MessagesContactAccessState>> contactRequests;
};

// Folder panels that answer with the preset choice and remember what they were asked.
class FakeFilePanels final : public FilePanels {
public:
    std::optional<QString> chooseMessagesFolder(const QString& message, const QString& startFolder) override
    {
        askedMessage = message;
        askedStartFolder = startFolder;
        ++asked;
        return answer;
    }

    std::optional<QString> answer;
    QString askedMessage;
    QString askedStartFolder;
    int asked = 0;
};
