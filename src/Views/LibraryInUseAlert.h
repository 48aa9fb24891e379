#pragma once

#include <QMessageBox>
#include <QString>

// Shown instead of a window when Morrowlark is already open on the same library but does not answer: the launch
// ends without opening the library, since two processes on one library undo each other's work.
class LibraryInUseAlert : public QMessageBox {
    Q_OBJECT

public:
    explicit LibraryInUseAlert(QWidget* parent = nullptr);

    static QString message();
    static QString informativeText();
};
