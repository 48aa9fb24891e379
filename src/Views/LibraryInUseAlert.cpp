#include "Views/LibraryInUseAlert.h"

LibraryInUseAlert::LibraryInUseAlert(Holder holder, QWidget* parent) : QMessageBox(parent)
{
    setObjectName(QStringLiteral("libraryInUseAlert"));
    setIcon(QMessageBox::Warning);
    setWindowTitle(tr("Morrowlark"));
    setTextFormat(Qt::PlainText);
    setText(message(holder));
    setInformativeText(informativeText(holder));
    setStandardButtons(QMessageBox::Ok);
}

QString LibraryInUseAlert::message(Holder holder)
{
    return holder == Holder::inAnotherSession
               ? QStringLiteral("Morrowlark is already open on this library in another session.")
               : QStringLiteral("Morrowlark is already open on this library but isn\u2019t answering.");
}

QString LibraryInUseAlert::informativeText(Holder holder)
{
    return holder == Holder::inAnotherSession
               ? QStringLiteral("Use it in that session, or quit it there, then open Morrowlark again.")
               : QStringLiteral("Wait for it to respond, or quit it, then open Morrowlark again.");
}
