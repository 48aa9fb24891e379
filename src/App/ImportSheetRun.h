#pragma once

#include "App/AppViewModel.h"
#include "App/ImportSheetModel.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <memory>

// One import started from the import sheet. It belongs to the view model, so closing the panel does not stop
// it; it writes to the sheet only while the sheet still exists. Nothing of it is published when the session
// was locked after its unlock: what it stored stays stored.
class ImportSheetRun : public QObject {
    Q_OBJECT

public:
    static void start(AppViewModel& viewModel, ImportSheetModel* sheet, std::shared_ptr<ImportSheetServices> services,
                      ImportSheetCallbacks callbacks, QList<qint64> ids, QString folder);

private:
    struct ProgressSlot;

    ImportSheetRun(AppViewModel& viewModel, ImportSheetModel* sheet, std::shared_ptr<ImportSheetServices> services,
                   ImportSheetCallbacks callbacks, QList<qint64> ids, QString folder);

    template <typename T, typename Handler> void continueWith(QFuture<T> future, Handler handler);
    void authorized(bool allowed);
    void importChats(MessagesContactAccessState contactsState);
    void importOne(bool useContacts);
    void importMany(bool useContacts);
    void finishMany(const MessagesBulkImportResult& result, AppViewModel::BusyToken busy);
    void deliverProgress();
    bool isSessionStillOurs() const;
    ImportSheetServices::PayloadPreparation demoPreparation() const;
    MessagesImportMode completionMode(const QList<QString>& ids) const;
    void handBack(const QList<QString>& ids);
    static void logFailure(qint64 chatID, const QString& error);
    static void logFailure(qint64 chatID, QFuture<QString> storing);
    void finish();

    QPointer<AppViewModel> m_viewModel;
    QPointer<ImportSheetModel> m_sheet;
    std::shared_ptr<ImportSheetServices> m_services;
    ImportSheetCallbacks m_callbacks;
    QList<qint64> m_ids;
    QString m_folder;
    bool m_useContactsNames;
    bool m_isDemo;
    MessagesImportMode m_importMode;
    qsizetype m_listedCount;
    qsizetype m_selectedCount;
    MessagesContactAccessState m_contactsState;
    quint64 m_epoch = 0;
    bool m_isFinished = false;
    std::shared_ptr<ProgressSlot> m_progress;
};
