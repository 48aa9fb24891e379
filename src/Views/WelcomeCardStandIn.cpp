/*
 * Builds a card with rounded corners, centred in the widget, holding a title and three buttons of
 * fixed width. Each button calls one RootController action. The send button is shown only while
 * the controller offers sending, and it follows the controller's change signal. All sizes are
 * given in points through ViewStyle::points and rounded to whole pixels.
 */
#include "Views/WelcomeCardStandIn.h"

#include "App/RootController.h"
#include "Views/Components/StyledLabel.h"
#include "Views/Components/ViewStyle.h"

#include <QPushButton>
#include <QVBoxLayout>

WelcomeCardStandIn::WelcomeCardStandIn(AppViewModel&, RootController& controller, QWidget* parent)
    : QWidget(parent), m_controller(controller)
{
    setObjectName(QStringLiteral("welcomeCard"));
    auto* card = new RoundedPanel(24, RoundedPanel::Fill::controlBackground, this);
    auto* cardLayout = new QVBoxLayout(card);
    const int padding = qRound(ViewStyle::points(32));
    cardLayout->setContentsMargins(padding, padding, padding, padding);
    cardLayout->setSpacing(qRound(ViewStyle::points(18)));
    auto* title =
        new StyledLabel(tr("Messages Library"), ViewStyle::TextStyle::Title, StyledLabel::Tone::primary, card);
    title->setWeight(QFont::Bold);
    cardLayout->addWidget(title);

    // Every button shares the same fixed width and sits left-aligned in the card's column.
    const auto addButton = [card, cardLayout](const QString& objectName, const QString& text) {
        auto* button = new QPushButton(text, card);
        button->setObjectName(objectName);
        button->setFixedWidth(qRound(ViewStyle::points(340)));
        cardLayout->addWidget(button, 0, Qt::AlignLeft);
        return button;
    };
    m_send = addButton(QStringLiteral("sendToIPhoneButton"), tr("Send Library to iPhone"));
    QPushButton* import = addButton(QStringLiteral("importMessagesButton"), tr("Import Messages to This Mac"));
    QPushButton* open =
        addButton(QStringLiteral("continueWithoutImportingButton"), QStringLiteral("Don't Import — Just Open"));
    open->setDefault(true);
    card->setFixedWidth(qRound(ViewStyle::points(680)));

    connect(m_send, &QPushButton::clicked, this, [this] { m_controller.sendToIPhone(); });
    connect(import, &QPushButton::clicked, this, [this] { m_controller.beginImport(); });
    connect(open, &QPushButton::clicked, this, [this] { m_controller.continueWithoutImporting(); });
    // Visibility is read once now, and the connection below then passes along each later change as
    // a bool.
    m_send->setVisible(m_controller.offersSendToIPhone());
    connect(&m_controller, &RootController::offersSendToIPhoneChanged, m_send, &QWidget::setVisible);

    auto* layout = new QVBoxLayout(this);
    const int margin = qRound(ViewStyle::points(40));
    layout->setContentsMargins(margin, margin, margin, margin);
    // Stretches above and below centre the card vertically, and AlignHCenter centres it
    // horizontally.
    layout->addStretch();
    layout->addWidget(card, 0, Qt::AlignHCenter);
    layout->addStretch();
}
