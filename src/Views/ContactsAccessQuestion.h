#pragma once

#include "Platform/ContactsAuthorization.h"

#include <QMessageBox>
#include <QObject>
#include <QPointer>
#include <QString>

class QWidget;
class RootController;

// The consent question for reading the user's contacts: a window-modal question on the main window with the
// build's usage text and the folder that is read, answered Allow or Don't Allow. It is the application's access
// prompt while it exists. Behind the lock nothing is asked, and a lock or the window going away withdraws an open
// question unanswered, so the request that waits for it always ends.
class ContactsAccessQuestion : public QObject {
    Q_OBJECT

public:
    static const QString title;
    static QString informativeText(const QString& usageDescription, const QString& contactsFolder);

    ContactsAccessQuestion(QWidget& window, RootController& controller, QObject* parent = nullptr);
    ~ContactsAccessQuestion() override;

    // The open question, if any.
    QMessageBox* question() const { return m_question; }

private:
    void ask(const QString& usageDescription, ContactsAuthorization::Answer answer);
    void settle(std::optional<bool> allowed);

    QWidget& m_window;
    RootController& m_controller;
    QPointer<QMessageBox> m_question;
    ContactsAuthorization::Answer m_pendingAnswer;
};
