#include "Views/PasswordPromptDialog.h"

#include "Views/Components/ActivitySpinner.h"
#include "Views/Components/StyledLabel.h"
#include "Views/Components/SymbolIcons.h"
#include "Views/Components/ViewStyle.h"

#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

PasswordPromptDialog::PasswordPromptDialog(const QString& reason, QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("passwordPrompt"));
    setWindowTitle(tr("Morrowlark"));
    setWindowModality(Qt::WindowModal);

    auto* icon = new QLabel(this);
    icon->setObjectName(QStringLiteral("passwordPromptIcon"));
    const int iconSize = qRound(ViewStyle::points(32));
    icon->setPixmap(SymbolIcons::pixmap(QStringLiteral("lock.fill"), iconSize, ViewStyle::secondaryText(palette()),
                                        devicePixelRatioF()));
    icon->setFixedSize(iconSize, iconSize);

    m_reason = new StyledLabel(reason, ViewStyle::TextStyle::Body, StyledLabel::Tone::primary, this);
    m_reason->setObjectName(QStringLiteral("passwordPromptReason"));
    m_reason->setWordWrap(true);

    m_field = new QLineEdit(this);
    m_field->setObjectName(QStringLiteral("passwordField"));
    m_field->setEchoMode(QLineEdit::Password);
    m_field->setPlaceholderText(tr("Password"));
    m_field->setAccessibleName(tr("Password"));
    // Nothing typed here may reach a clipboard, an input-method history or a drag.
    m_field->setContextMenuPolicy(Qt::NoContextMenu);
    m_field->setDragEnabled(false);
    m_field->setAttribute(Qt::WA_InputMethodEnabled, false);

    m_retry = new StyledLabel(QString(), ViewStyle::TextStyle::Callout, StyledLabel::Tone::secondary, this);
    m_retry->setObjectName(QStringLiteral("passwordPromptRetry"));
    m_retry->setWordWrap(true);
    m_retry->hide();

    m_spinner = new ActivitySpinner(ActivitySpinner::Size::small, this);
    m_spinner->setObjectName(QStringLiteral("passwordPromptSpinner"));
    m_spinner->hide();

    auto* buttons = new QDialogButtonBox(this);
    m_ok = buttons->addButton(tr("OK"), QDialogButtonBox::AcceptRole);
    m_ok->setObjectName(QStringLiteral("passwordPromptOK"));
    m_ok->setDefault(true);
    m_cancel = buttons->addButton(tr("Cancel"), QDialogButtonBox::RejectRole);
    m_cancel->setObjectName(QStringLiteral("passwordPromptCancel"));
    connect(buttons, &QDialogButtonBox::accepted, this, &PasswordPromptDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &PasswordPromptDialog::reject);
    connect(m_field, &QLineEdit::textChanged, this, &PasswordPromptDialog::updateOk);

    auto* text = new QVBoxLayout;
    text->setSpacing(qRound(ViewStyle::points(10)));
    text->addWidget(m_reason);
    text->addWidget(m_field);
    text->addWidget(m_retry);

    auto* top = new QHBoxLayout;
    top->setSpacing(qRound(ViewStyle::points(14)));
    top->addWidget(icon, 0, Qt::AlignTop);
    top->addLayout(text, 1);

    auto* bottom = new QHBoxLayout;
    bottom->addWidget(m_spinner, 0, Qt::AlignVCenter);
    bottom->addStretch();
    bottom->addWidget(buttons);

    auto* layout = new QVBoxLayout(this);
    const int margin = qRound(ViewStyle::points(20));
    layout->setContentsMargins(margin, margin, margin, margin);
    layout->setSpacing(qRound(ViewStyle::points(16)));
    layout->addLayout(top);
    layout->addLayout(bottom);
    setFixedWidth(qRound(ViewStyle::points(420)));
    updateOk();
}

QString PasswordPromptDialog::reason() const
{
    return m_reason->text();
}

QByteArray PasswordPromptDialog::takePassword()
{
    QString text = m_field->text();
    QByteArray password = text.toUtf8();
    m_field->clear();
    // Once the field has let go of its text this copy is the only one left, so the fill overwrites it in place.
    text.fill(QChar(u'\0'));
    return password;
}

void PasswordPromptDialog::setChecking(bool checking)
{
    m_checking = checking;
    m_field->setEnabled(!checking);
    m_spinner->setVisible(checking);
    if (checking)
        m_retry->hide();
    else
        m_field->setFocus();
    updateOk();
    fitToTexts();
}

void PasswordPromptDialog::showRetry(const QString& message)
{
    m_field->clear();
    m_retry->setText(message);
    // Once there is a message its place stays while the next try is checked, so the dialog does not jump.
    QSizePolicy policy = m_retry->sizePolicy();
    policy.setRetainSizeWhenHidden(true);
    m_retry->setSizePolicy(policy);
    m_retry->show();
    setChecking(false);
}

void PasswordPromptDialog::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    fitToTexts();
}

void PasswordPromptDialog::fitToTexts()
{
    // A window takes only its layout's minimum height, which ignores how far its wrapped texts need to wrap; the
    // height for the fixed width keeps every line of the reason and the message on screen.
    layout()->activate();
    setFixedHeight(heightForWidth(width()));
}

void PasswordPromptDialog::accept()
{
    // Enter in the field reaches here too, so the same rule as the button's applies.
    if (m_checking || m_field->text().isEmpty())
        return;
    emit passwordSubmitted();
}

void PasswordPromptDialog::updateOk()
{
    m_ok->setEnabled(!m_checking && !m_field->text().isEmpty());
}
