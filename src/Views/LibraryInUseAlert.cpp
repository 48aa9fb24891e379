#include "Views/LibraryInUseAlert.h"

LibraryInUseAlert::LibraryInUseAlert(QWidget* parent) : QMessageBox(parent)
{
    setObjectName(QStringLiteral("libraryInUseAlert"));
    setIcon(QMessageBox::Warning);
    setWindowTitle(tr("Morrowlark"));
    setTextFormat(Qt::PlainText);
    setText(message());
    setInformativeText(informativeText());
    setStandardButtons(QMessageBox::Ok);
}

QString LibraryInUseAlert::message()
{
    return QStringLiteral("Morrowlark is already open on this library but isn\u2019t answering.");
}

QString LibraryInUseAlert::informativeText()
{
    return QStringLiteral("Wait for it to respond, or quit it, then open Morrowlark again.");
}
