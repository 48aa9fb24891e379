#pragma once

#include <QFrame>
#include <QPointer>
#include <QWidget>
#include <functional>

class AppViewModel;
class QCheckBox;

class QPushButton;
class RootController;
class QWidget;

// The welcome card, which is also the lock screen: what the library is, its privacy promises, the contact-names
// switch and the ways in. None of its controls reveals the library itself; each calls an action of the root.
class IntroOnboardingView : public QWidget {
    Q_OBJECT

public:
    struct Actions {
        std::function<void()> beginImport;
        std::function<void()> continueWithoutImporting;
        // Without it the send group is not shown.
        std::function<void()> sendToIPhone;
    };

    static constexpr int maximumCardWidth = 680;
    static constexpr int maximumButtonWidth = 340;

    // The root's welcome actions; the send group follows the root's offer.
    IntroOnboardingView(AppViewModel& viewModel, RootController& root, QWidget* parent = nullptr);
    // The send group shows while the action is given and the library holds conversations.
    IntroOnboardingView(AppViewModel& viewModel, Actions actions, QWidget* parent = nullptr);

    // The QR popup, or null while it is closed.
    QFrame* qrPopup() const;
    // Where the QR popup of `size` goes for a link at `link` on a screen whose free area is `available`, all in
    // screen coordinates: centred below the link, above it where only there the whole popup fits, and inside the
    // free area.
    static QPoint qrPopupPosition(const QRect& link, const QSize& size, const QRect& available);

public slots:
    void showIPhoneAppQR();

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    QWidget* buildCard();
    QWidget* buildActions(QWidget* card);
    void updateSendGroup();

    AppViewModel& m_viewModel;
    Actions m_actions;
    std::function<bool()> m_offersSend;
    QCheckBox* m_contactsSwitch = nullptr;
    QWidget* m_sendGroup = nullptr;
    QPushButton* m_qrLink = nullptr;
    QPointer<QFrame> m_qrPopup;
};
