#include "Views/ActivityStatusBannerView.h"

#include "Views/Components/ActivitySpinner.h"
#include "Views/Components/StyledLabel.h"
#include "Views/Components/SymbolIcons.h"
#include "Views/Components/ViewStyle.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QToolButton>

ActivityStatusBannerView::ActivityStatusBannerView(QWidget* parent)
    : RoundedPanel(-1, RoundedPanel::Fill::material, parent)
{
    setObjectName(QStringLiteral("activityStatusBanner"));
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(qRound(ViewStyle::points(14)), qRound(ViewStyle::points(10)),
                               qRound(ViewStyle::points(14)), qRound(ViewStyle::points(10)));
    layout->setSpacing(qRound(ViewStyle::points(10)));

    m_spinner = new ActivitySpinner(ActivitySpinner::Size::small, this);
    m_spinner->setObjectName(QStringLiteral("activityStatusSpinner"));
    layout->addWidget(m_spinner, 0, Qt::AlignVCenter);

    m_message = new StyledLabel(QString(), ViewStyle::TextStyle::Callout, StyledLabel::Tone::primary, this);
    m_message->setObjectName(QStringLiteral("activityStatusMessage"));
    m_message->setWeight(QFont::Medium);
    m_message->setWordWrap(true);
    // Two lines at most: a longer message is cut rather than growing the capsule.
    m_message->setMaximumHeight(m_message->fontMetrics().lineSpacing() * 2);
    m_message->setMaximumWidth(qRound(ViewStyle::points(520)));
    layout->addWidget(m_message, 1, Qt::AlignVCenter);

    m_dismiss = new QToolButton(this);
    m_dismiss->setObjectName(QStringLiteral("activityStatusDismiss"));
    m_dismiss->setAutoRaise(true);
    m_dismiss->setText(tr("Dismiss"));
    m_dismiss->setToolTip(tr("Dismiss"));
    m_dismiss->setAccessibleName(tr("Dismiss Status"));
    m_dismiss->setIconSize(QSize(qRound(ViewStyle::points(16)), qRound(ViewStyle::points(16))));
    m_dismiss->setCursor(Qt::ArrowCursor);
    layout->addWidget(m_dismiss, 0, Qt::AlignVCenter);
    updateDismissIcon();
    connect(m_dismiss, &QToolButton::clicked, this, &ActivityStatusBannerView::dismissRequested);

    setBanner(ActivityStatusBanner());
}

void ActivityStatusBannerView::setBanner(const ActivityStatusBanner& banner)
{
    m_banner = banner;
    m_message->setText(banner.message);
    // A wrapping label asks for a narrow width; a short message gets the one line it needs.
    const int oneLine = m_message->fontMetrics().horizontalAdvance(banner.message) + 2;
    m_message->setMinimumWidth(std::min(oneLine, m_message->maximumWidth()));
    // A progress banner is ended by the work that shows it, so it offers no way to dismiss it.
    m_spinner->setVisible(banner.showsProgress);
    m_dismiss->setVisible(!banner.showsProgress);
    adjustSize();
}

void ActivityStatusBannerView::changeEvent(QEvent* event)
{
    RoundedPanel::changeEvent(event);
    if (event->type() == QEvent::PaletteChange)
        updateDismissIcon();
}

void ActivityStatusBannerView::updateDismissIcon()
{
    m_dismiss->setIcon(SymbolIcons::icon(QStringLiteral("xmark.circle.fill"), ViewStyle::secondaryText(palette())));
}
