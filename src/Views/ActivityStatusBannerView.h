#pragma once

#include "App/AppViewModelTypes.h"
#include "Views/Components/RoundedPanel.h"

class ActivitySpinner;
class QToolButton;
class StyledLabel;

// The status capsule at the foot of the window: a message with a spinner while work runs, or with a dismiss
// button once it reports a result.
class ActivityStatusBannerView : public RoundedPanel {
    Q_OBJECT

public:
    explicit ActivityStatusBannerView(QWidget* parent = nullptr);

    void setBanner(const ActivityStatusBanner& banner);
    const ActivityStatusBanner& banner() const { return m_banner; }

signals:
    void dismissRequested();

protected:
    void changeEvent(QEvent* event) override;

private:
    void updateDismissIcon();

    ActivityStatusBanner m_banner;
    ActivitySpinner* m_spinner;
    StyledLabel* m_message;
    QToolButton* m_dismiss;
};
