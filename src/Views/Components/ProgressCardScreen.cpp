/*
 * Lays out a card holding a spinner, a title and a wrapped detail text. The card is centred
 * horizontally and, through the stretches above and below it, vertically. Sizes given in points go
 * through ViewStyle::points, and the detail's width is fixed from detailWidth so that its wrapped
 * height can be reserved. paintEvent fills the whole screen behind the card, which paints its own
 * rounded background.
 */
#include "Views/Components/ProgressCardScreen.h"

#include "Views/Components/ActivitySpinner.h"
#include "Views/Components/RoundedPanel.h"
#include "Views/Components/StyledLabel.h"
#include "Views/Components/ViewStyle.h"

#include <QPainter>
#include <QVBoxLayout>

ProgressCardScreen::ProgressCardScreen(const QString& title, const QString& detail, int detailWidth, Backdrop backdrop,
                                       QWidget* parent)
    : QWidget(parent), m_backdrop(backdrop)
{
    // The radius is 20 in points, and the card's fill follows the palette.
    auto* card = new RoundedPanel(20, RoundedPanel::Fill::controlBackground, this);
    card->setObjectName(QStringLiteral("progressCard"));
    auto* cardLayout = new QVBoxLayout(card);
    const int padding = qRound(ViewStyle::points(28));
    cardLayout->setContentsMargins(padding, padding, padding, padding);
    cardLayout->setSpacing(qRound(ViewStyle::points(14)));

    auto* spinner = new ActivitySpinner(ActivitySpinner::Size::large, card);
    cardLayout->addWidget(spinner, 0, Qt::AlignHCenter);

    m_title = new StyledLabel(title, ViewStyle::TextStyle::Title2, StyledLabel::Tone::primary, card);
    m_title->setObjectName(QStringLiteral("progressCardTitle"));
    m_title->setWeight(QFont::DemiBold);
    m_title->setAlignment(Qt::AlignHCenter);
    cardLayout->addWidget(m_title, 0, Qt::AlignHCenter);

    m_detail = new StyledLabel(detail, ViewStyle::TextStyle::Callout, StyledLabel::Tone::secondary, card);
    m_detail->setObjectName(QStringLiteral("progressCardDetail"));
    m_detail->setAlignment(Qt::AlignHCenter);
    m_detail->setWordWrap(true);
    m_detail->setFixedWidth(qRound(ViewStyle::points(detailWidth)));
    // A wrapped label reports the height of its preferred width, not of the width it is given.
    m_detail->setMinimumHeight(m_detail->heightForWidth(m_detail->width()));
    cardLayout->addWidget(m_detail, 0, Qt::AlignHCenter);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addStretch();
    layout->addWidget(card, 0, Qt::AlignHCenter);
    layout->addStretch();
}

QString ProgressCardScreen::title() const
{
    return m_title->text();
}

QString ProgressCardScreen::detail() const
{
    return m_detail->text();
}

void ProgressCardScreen::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    if (m_backdrop == Backdrop::window)
        painter.fillRect(rect(), ViewStyle::windowBackground(palette()));
    else
        painter.fillRect(rect(), QColor(0, 0, 0, qRound(0.98 * 255)));
}
