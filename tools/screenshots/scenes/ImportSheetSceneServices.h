/*
 * Stands in for the import sheet's services in screenshot scenes, answering from public fields
 * that a scene sets before the sheet asks. Folder access, detection and contacts calls return
 * those fields directly. Chat listing and single imports either finish at once, with the chats or
 * with the failure, or stay running. A bulk import reports one progress step and then stays
 * running. Each unfinished promise is kept in m_pending, so its future stays running for as long
 * as the services object lives.
 */
#pragma once

#include "App/ImportSheetServices.h"
#include "Import/MessagesStoreImportError.h"

#include <QPromise>
#include <exception>
#include <memory>

// The Messages folder the scenes' sheets find.
inline const QString& sceneMessagesFolder()
{
    // A function-local static is built once and outlives every caller, so handing out a reference
    // to it stays valid.
    static const QString folder = QStringLiteral("/home/robin/Library/Messages");
    return folder;
}

// Answers the sheet from a fixed picture of a Mac's Messages: listings end at once (or never), imports never end.
class ImportSheetSceneServices final : public ImportSheetServices {
public:
    FullDiskAccessStatus fullDiskAccess = FullDiskAccessStatus::granted();
    MessagesStoreAutoDetectionResult detection = MessagesStoreAutoDetectionResult::ready(sceneMessagesFolder());
    // Unset means the listing never finishes. An empty list gives a finished listing with no
    // chats.
    std::optional<QList<MessagesChatCandidate>> chats;
    // Unset means a single import never finishes.
    std::optional<MessagesStoreImportError> importFailure;
    // Flipped by remember and forget, so hasSavedMessagesFolderAccess reports the last of those
    // calls.
    bool saved = false;
    // A new user's: nobody has answered the Contacts question yet, and asking it answers nothing here.
    MessagesContactAccessState contactsState = MessagesContactAccessState::notDetermined;

    QString homeDirectory() const override { return QStringLiteral("/home/robin"); }
    FullDiskAccessStatus fullDiskAccessStatus() override { return fullDiskAccess; }
    MessagesStoreAutoDetectionResult autoDetectionResult() override { return detection; }
    void rememberMessagesFolderAccess(const QString&) override { saved = true; }
    bool hasSavedMessagesFolderAccess() override { return saved; }
    void forgetMessagesFolderAccess() override { saved = false; }
    MessagesContactAccessState currentContactAccessState(bool enabled) override
    {
        // With contacts turned off, the answer is disabledByChoice whatever contactsState holds.
        return enabled ? contactsState : MessagesContactAccessState::disabledByChoice;
    }
    QFuture<MessagesContactAccessState> requestContactAccessIfNeeded(bool) override
    {
        return QtFuture::makeReadyFuture(contactsState);
    }
    QFuture<MessagesContactAccessState> requestContactAccessAgain() override
    {
        return QtFuture::makeReadyFuture(contactsState);
    }
    QFuture<QList<MessagesChatCandidate>> loadChatCandidates(const QString&, bool) override
    {
        return chats ? QtFuture::makeReadyFuture(*chats) : pending<QList<MessagesChatCandidate>>();
    }
    QFuture<ParsedArchivePayload> importChat(qint64, const QString&, bool, PayloadPreparation) override
    {
        if (!importFailure)
            return pending<ParsedArchivePayload>();
        // The promise is started, given the error and finished here, so the sheet gets the
        // exception the first time it reads the future.
        QPromise<ParsedArchivePayload> promise;
        promise.start();
        promise.setException(std::make_exception_ptr(*importFailure));
        promise.finish();
        return promise.future();
    }
    QFuture<MessagesBulkImportResult> importChats(const QList<qint64>& ids, const QString&, bool,
                                                  ProgressCallback progress, std::shared_ptr<ArchiveStoreInterface>,
                                                  PayloadPreparation) override
    {
        // Reports the importing phase with 2 done out of the id count, so 5 ids show as 2 of 5.
        progress({MessagesBulkImportProgress::Phase::importing, 2, static_cast<int>(ids.size()), std::nullopt});
        return pending<MessagesBulkImportResult>();
    }

private:
    template <typename T> QFuture<T> pending()
    {
        // Each promise is held through a shared_ptr, so a QList<std::shared_ptr<void>> can keep
        // promises of any T, and each is still destroyed as its own QPromise<T>.
        auto promise = std::make_shared<QPromise<T>>();
        promise->start();
        m_pending.append(promise);
        return promise->future();
    }

    QList<std::shared_ptr<void>> m_pending;
};
