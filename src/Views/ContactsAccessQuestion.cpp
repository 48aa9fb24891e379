#include "Views/ContactsAccessQuestion.h"

#include "App/RootController.h"
#include "Platform/VCardContactStore.h"

#include <QDir>
#include <QMessageBox>
#include <QPushButton>

const QString ContactsAccessQuestion::title = QStringLiteral("“Morrowlark” would like to access your contacts.");

QString ContactsAccessQuestion::informativeText(const QString& usageDescription, const QString& contactsFolder)
{
    // The folder stands on a line of its own, so that a long path wraps as little as it can.
    return usageDescription + QStringLiteral("\n\nMorrowlark reads the contact cards in this folder:\n") +
           QDir::toNativeSeparators(contactsFolder) +
           QStringLiteral("\n\nYou can turn contact names off, or on again, at any time in Settings.");
}

ContactsAccessQuestion::ContactsAccessQuestion(QWidget& window, RootController& controller, QObject* parent)
    : QObject(parent), m_window(window), m_controller(controller)
{
    ContactsAuthorization::setAccessPrompt(
        [this](const QString& usageDescription, ContactsAuthorization::Answer answer) {
            ask(usageDescription, std::move(answer));
        });
    connect(&m_controller, &RootController::sessionLocked, this, [this] { settle(std::nullopt); });
}

ContactsAccessQuestion::~ContactsAccessQuestion()
{
    ContactsAuthorization::setAccessPrompt({});
    settle(std::nullopt);
}

void ContactsAccessQuestion::ask(const QString& usageDescription, ContactsAuthorization::Answer answer)
{
    // Locked, nobody may change what the library shows; a second question while one is open is not put either.
    if (!m_controller.isSessionUnlocked() || m_pendingAnswer)
        return answer(std::nullopt);
    m_pendingAnswer = std::move(answer);

    m_question = new QMessageBox(&m_window);
    m_question->setObjectName(QStringLiteral("contactsAccessQuestion"));
    m_question->setWindowModality(Qt::WindowModal);
    m_question->setIcon(QMessageBox::Question);
    m_question->setTextFormat(Qt::PlainText);
    m_question->setWindowTitle(QStringLiteral("Morrowlark"));
    m_question->setText(title);
    m_question->setInformativeText(informativeText(usageDescription, VCardContactStore::defaultFolder()));
    QPushButton* deny = m_question->addButton(QStringLiteral("Don’t Allow"), QMessageBox::RejectRole);
    deny->setObjectName(QStringLiteral("denyContactsAccessButton"));
    QPushButton* allow = m_question->addButton(QStringLiteral("Allow"), QMessageBox::AcceptRole);
    allow->setObjectName(QStringLiteral("allowContactsAccessButton"));
    m_question->setDefaultButton(allow);
    m_question->setEscapeButton(deny);
    connect(m_question, &QMessageBox::finished, this,
            [this, allow] { settle(m_question && m_question->clickedButton() == allow); });
    // The question may come from the settings window; it belongs to the main window, so that one comes forward.
    m_window.raise();
    m_window.activateWindow();
    m_question->open();
}

void ContactsAccessQuestion::settle(std::optional<bool> allowed)
{
    if (m_question) {
        m_question->disconnect(this);
        m_question->hide();
        m_question->deleteLater();
        m_question = nullptr;
    }
    if (ContactsAuthorization::Answer answer = std::exchange(m_pendingAnswer, {}))
        answer(allowed);
}
