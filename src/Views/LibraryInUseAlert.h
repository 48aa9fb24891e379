#pragma once

#include <QMessageBox>
#include <QString>

// Shown instead of a window when Morrowlark is already open on the same library and this launch cannot hand over to
// it: the launch ends without opening the library, since two processes on one library undo each other's work.
class LibraryInUseAlert : public QMessageBox {
    Q_OBJECT

public:
    enum class Holder {
        // Its socket took the request but no answer came (stopped, or its main thread busy).
        notAnswering,
        // It has no socket this launch can reach: another session, or another runtime folder.
        inAnotherSession,
    };

    explicit LibraryInUseAlert(Holder holder, QWidget* parent = nullptr);

    static QString message(Holder holder);
    static QString informativeText(Holder holder);
};
