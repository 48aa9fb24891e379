/*
 * Builds the alert for each holder state from one table of paired texts, and drives the wait for a
 * closing holder. claimOnceClosed runs the blocking wait on the thread pool while the alert is
 * modal, then stops and joins that wait before deciding. A wait that ends without a handover leads
 * to a fresh claim, and to another round if that claim still finds the holder closing.
 */
#include "Views/LibraryInUseAlert.h"

#include "Utilities/MainThreadFuture.h"

#include <atomic>
#include <memory>

LibraryInUseAlert::LibraryInUseAlert(Holder holder, QWidget* parent) : QMessageBox(parent)
{
    setObjectName(QStringLiteral("libraryInUseAlert"));
    // Only the closing state is informational and offers Cancel, for a wait the user can abandon;
    // the other two states close with OK.
    setIcon(holder == Holder::closing ? QMessageBox::Information : QMessageBox::Warning);
    setWindowTitle(tr("Morrowlark"));
    setTextFormat(Qt::PlainText);
    setText(message(holder));
    setInformativeText(informativeText(holder));
    setStandardButtons(holder == Holder::closing ? QMessageBox::Cancel : QMessageBox::Ok);
}

QString LibraryInUseAlert::message(Holder holder)
{
    return texts(holder).first;
}

QString LibraryInUseAlert::informativeText(Holder holder)
{
    return texts(holder).second;
}

std::pair<QString, QString> LibraryInUseAlert::texts(Holder holder)
{
    switch (holder) {
    case Holder::notAnswering:
        return {QStringLiteral("Morrowlark is already open on this library but isn\u2019t answering."),
                QStringLiteral("Wait for it to respond, or quit it, then open Morrowlark again.")};
    case Holder::inAnotherSession:
        return {QStringLiteral("Morrowlark is already open on this library in another session."),
                QStringLiteral("Use it in that session, or quit it there, then open Morrowlark again.")};
    case Holder::closing:
        return {QStringLiteral("Morrowlark is still closing on this library\u2026"),
                QStringLiteral("It will open again as soon as it\u2019s done. Choose Cancel to leave it closed.")};
    }
    // Reached only for a value outside the enum, and gives two empty strings.
    return {};
}

SingleInstance::Claim LibraryInUseAlert::claimOnceClosed(SingleInstance& instance, const QString& folderMovingIntoPlace)
{
    LibraryInUseAlert alert(Holder::closing);
    SingleInstance::Claim claim = SingleInstance::Claim::closing;
    while (claim == SingleInstance::Claim::closing) {
        // Asking blocks, so it runs on the pool while the alert stays answerable.
        auto cancelled = std::make_shared<std::atomic_bool>(false);
        // The flag is shared, so the pool task and this loop both own it.
        QFuture<bool> waited = runOnPool([&instance, cancelled] { return instance.waitWhileHolderCloses(*cancelled); });
        // Queued, since a wait already over comes back at once, before the alert's loop runs.
        continueOnMainThread(waited, &alert, [&alert](const FutureOutcome<bool>&) {
            QMetaObject::invokeMethod(&alert, &QDialog::accept, Qt::QueuedConnection);
        });
        const bool stoppedWaiting = alert.exec() != QDialog::Accepted;
        // The flag is set before the join, so the task is told to stop; the join means the
        // captured instance reference is not used after this returns.
        cancelled->store(true);
        waited.waitForFinished();
        // A cancel wins even if the wait also ended.
        if (stoppedWaiting)
            return SingleInstance::Claim::closing;
        if (waited.result())
            return SingleInstance::Claim::handedOver;
        // The holder finished without handing over, so the claim is made again; only another
        // closing answer repeats the loop.
        claim = instance.claim(folderMovingIntoPlace);
    }
    return claim;
}
