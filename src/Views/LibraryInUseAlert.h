#pragma once

#include "Platform/SingleInstance.h"

#include <QMessageBox>
#include <QString>
#include <utility>

// Shown instead of a window when Morrowlark is already open on the same library and this launch cannot hand over to
// it: the launch ends without opening the library, since two processes on one library undo each other's work. While
// that process is closing, the launch waits for it instead.
class LibraryInUseAlert : public QMessageBox {
    Q_OBJECT

public:
    enum class Holder {
        // Its socket took the request but no answer came (stopped, or its main thread busy).
        notAnswering,
        // It has no socket this launch can reach: another session, or another runtime folder.
        inAnotherSession,
        // Its window has gone and it still writes to the library; the alert offers only Cancel.
        closing,
    };

    explicit LibraryInUseAlert(Holder holder, QWidget* parent = nullptr);

    static QString message(Holder holder);
    static QString informativeText(Holder holder);

    // After the claim found the holder closing: shows the alert while waiting, without a deadline, for as long as
    // the holder says that it is closing, then claims again. Gives `closing` only when the user cancelled.
    static SingleInstance::Claim claimOnceClosed(SingleInstance& instance, const QString& folderMovingIntoPlace);

private:
    // The message and the informative text.
    static std::pair<QString, QString> texts(Holder holder);
};
