/*
 * Builds the first-run welcome page. A scroll area holds a centred card with a description,
 * privacy notes, a contact-names switch, three action buttons and a link that pops up a code to
 * scan. The buttons call the functions in Actions. The RootController constructor fills these with
 * the root's import, skip and send calls. Whether the send group shows depends on a replaceable
 * test: stored conversations by default, the root's own offer when built from the root. The names
 * switch and the settings follow each other both ways. Return presses whichever card button has
 * the focus.
 */
#include "Views/IntroOnboardingView.h"

#include "App/AppViewModel.h"
#include "App/RootController.h"
#include "Views/Components/IPhoneAppQRView.h"
#include "Views/Components/SymbolIcons.h"
#include "Views/Components/ViewStyle.h"

#include <QApplication>
#include <QCheckBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QStyleOptionButton>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// The card's rounded background in the control colour, and the ring around the button that has the keyboard's
// focus. The ring lies outside the button, on the card, so it stands out whatever the button's tint: the style's
// own one-pixel outline in the accent colour all but vanishes on the dark-grey button.
class WelcomeCard : public QWidget {
public:
    // Any focus move into, out of or within the card repaints it, because the ring is drawn by the
    // card and not by the button.
    explicit WelcomeCard(QWidget* parent) : QWidget(parent)
    {
        m_focusWatch = connect(qApp, &QApplication::focusChanged, this, [this](QWidget* old, QWidget* now) {
            if ((old && isAncestorOf(old)) || (now && isAncestorOf(now)))
                update();
        });
    }
    // The focused button among the children goes after this destructor, and announces it to the application.
    ~WelcomeCard() override { disconnect(m_focusWatch); }

    static constexpr int focusRingWidth = 3;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(ViewStyle::controlBackground(palette()));
        painter.drawRoundedRect(QRectF(rect()), 24, 24);
        // The ring is drawn only for a push button inside the card, and only when the window's
        // focus last moved by keyboard, so a mouse click on a button shows no ring.
        auto* button = qobject_cast<QPushButton*>(QApplication::focusWidget());
        if (!button || !isAncestorOf(button) || !window()->testAttribute(Qt::WA_KeyboardFocusChange))
            return;
        // The button's rectangle is mapped into card coordinates and grown by half the 3-pixel pen
        // on each side. The stroke then runs from the button's edge to 3 pixels outside it.
        const QRectF bounds(button->mapTo(this, QPoint()), button->size());
        const qreal inset = focusRingWidth / 2.0;
        painter.setBrush(Qt::NoBrush);
        painter.setPen(QPen(ViewStyle::accent(palette()), focusRingWidth));
        painter.drawRoundedRect(bounds.adjusted(-inset, -inset, inset, inset), 5, 5);
    }

private:
    QMetaObject::Connection m_focusWatch;
};

// The names switch on the card: the style draws the box's border a shade darker than the window, which
// disappears on the card's dark control colour, so the box gets a border in the secondary text colour.
class CardCheckBox : public QCheckBox {
public:
    using QCheckBox::QCheckBox;

protected:
    void paintEvent(QPaintEvent* event) override
    {
        // The style paints the check box first, and this border is drawn over it. The border is in
        // the accent colour only when the focus came from the keyboard.
        QCheckBox::paintEvent(event);
        QStyleOptionButton option;
        initStyleOption(&option);
        const QRect box = style()->subElementRect(QStyle::SE_CheckBoxIndicator, &option, this);
        const bool focused =
            (option.state & QStyle::State_HasFocus) && (option.state & QStyle::State_KeyboardFocusChange);
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setBrush(Qt::NoBrush);
        painter.setPen(QPen(focused ? ViewStyle::accent(palette()) : ViewStyle::secondaryText(palette()), 1));
        // The half-pixel inset puts the 1-pixel pen on pixel centres, so the border stays inside
        // the indicator's rectangle.
        painter.drawRoundedRect(QRectF(box).adjusted(0.5, 0.5, -0.5, -0.5), 2, 2);
    }
};

// Builds one feature line: a symbol tinted in the parent's secondary text colour beside a wrapped
// 13-point label.
QWidget* symbolLine(const QString& symbol, const QString& text, QWidget* parent)
{
    return ViewStyle::symbolTextRow(symbol, ViewStyle::secondaryText(parent->palette()),
                                    ViewStyle::textLabel(text, ViewStyle::systemFont(13), true, parent), parent);
}

// Every action button grows to fill its row up to maximumButtonWidth, and its height stays fixed.
QPushButton* actionButton(const QString& name, const QString& text, const QString& symbol, const QColor& tint,
                          QWidget* parent)
{
    auto* button = new QPushButton(text, parent);
    button->setObjectName(name);
    ViewStyle::makeProminent(button, tint, symbol);
    button->setMaximumWidth(IntroOnboardingView::maximumButtonWidth);
    button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    return button;
}

// Stacks a button over its 12-point caption with 4 pixels between, in one widget that can be shown
// or hidden as a whole, as the send group is.
QWidget* group(QPushButton* button, const QString& caption, QWidget* parent)
{
    auto* box = new QWidget(parent);
    auto* layout = new QVBoxLayout(box);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(4);
    layout->addWidget(button);
    layout->addWidget(ViewStyle::textLabel(caption, ViewStyle::systemFont(12), true, box));
    return box;
}

} // namespace

// Delegates to the Actions constructor. The lambdas capture root by reference, so root must
// outlive this view.
IntroOnboardingView::IntroOnboardingView(AppViewModel& viewModel, RootController& root, QWidget* parent)
    : IntroOnboardingView(viewModel,
                          Actions{[&root] { root.beginImport(); }, [&root] { root.continueWithoutImporting(); },
                                  [&root] { root.sendToIPhone(); }},
                          parent)
{
    // This replaces the stored-conversations test set by the other constructor. That constructor's
    // hasStoredConversationsChanged connection stays, and it now re-checks this root test. Calling
    // updateSendGroup again here lets the first shown state use the root's answer.
    m_offersSend = [&root] { return root.offersSendToIPhone(); };
    connect(&root, &RootController::offersSendToIPhoneChanged, this, &IntroOnboardingView::updateSendGroup);
    updateSendGroup();
}

// The default send test and m_viewModel both refer to viewModel, so the view model must outlive
// this view.
IntroOnboardingView::IntroOnboardingView(AppViewModel& viewModel, Actions actions, QWidget* parent)
    : QWidget(parent), m_viewModel(viewModel), m_actions(std::move(actions)),
      m_offersSend([&viewModel] { return viewModel.hasStoredConversations(); })
{
    setObjectName(QStringLiteral("introOnboardingView"));
    setAutoFillBackground(true);
    // With auto-fill on, the whole view is painted in ViewStyle's window background colour derived
    // from the current palette.
    QPalette background = palette();
    background.setColor(QPalette::Window, ViewStyle::windowBackground(background));
    setPalette(background);

    auto* scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    // With no horizontal bar, a narrow window shrinks the card instead of scrolling it sideways.
    // Vertical scrolling remains for short windows.
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // As a Tab stop the page would show no focus at all; it still scrolls to whichever control takes it.
    scroll->setFocusPolicy(Qt::NoFocus);
    auto* page = new QWidget(scroll);
    auto* pageLayout = new QVBoxLayout(page);
    pageLayout->setContentsMargins(40, 40, 40, 40);
    // The card takes the width offered up to its maximum; the stretches share what is left.
    auto* row = new QHBoxLayout();
    row->addStretch(1);
    row->addWidget(buildCard(), 100);
    row->addStretch(1);
    // Equal stretches above and below centre the card vertically when the page is taller than the
    // card.
    pageLayout->addStretch(1);
    pageLayout->addLayout(row);
    pageLayout->addStretch(1);
    scroll->setWidget(page);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(scroll);

    connect(&m_viewModel, &AppViewModel::hasStoredConversationsChanged, this, &IntroOnboardingView::updateSendGroup);
    // A change to the setting made elsewhere moves the switch to match. setChecked emits toggled
    // only when the state actually changes.
    connect(&m_viewModel.settings(), &AppSettings::useContactsNamesChanged, this,
            [this](bool enabled) { m_contactsSwitch->setChecked(enabled); });
    updateSendGroup();
}

QWidget* IntroOnboardingView::buildCard()
{
    auto* card = new WelcomeCard(this);
    card->setObjectName(QStringLiteral("welcomeCard"));
    card->setMaximumWidth(maximumCardWidth);
    card->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    auto* layout = new QVBoxLayout(card);
    layout->setContentsMargins(32, 32, 32, 32);
    layout->setSpacing(18);

    QFont title = ViewStyle::font(ViewStyle::TextStyle::Title);
    title.setBold(true);
    layout->addWidget(ViewStyle::textLabel(QStringLiteral("Messages Library"), title, false, card));
    layout->addWidget(ViewStyle::textLabel(QStringLiteral("Create a local library from Messages on this Mac."),
                                           ViewStyle::systemFont(15), true, card));

    auto* features = new QVBoxLayout();
    features->setSpacing(10);
    features->addWidget(
        symbolLine(QStringLiteral("text.bubble"), QStringLiteral("Browse saved conversations in one place."), card));
    features->addWidget(symbolLine(QStringLiteral("magnifyingglass"),
                                   QStringLiteral("Search names, dates, links, and details."), card));
    features->addWidget(symbolLine(QStringLiteral("tray.and.arrow.down"),
                                   QStringLiteral("Add all conversations or a smaller set."), card));
    layout->addLayout(features);

    auto* privacy = new QVBoxLayout();
    privacy->setSpacing(12);
    privacy->addWidget(
        ViewStyle::textLabel(QStringLiteral("Privacy"), ViewStyle::systemFont(15, QFont::DemiBold), false, card));
    for (const QString& line : {QStringLiteral("Your library is kept on this Mac."),
                                QStringLiteral("Exports happen only when you choose them."),
                                QStringLiteral("Using contact names is optional, and you can change that later.")})
        privacy->addWidget(ViewStyle::textLabel(line, ViewStyle::systemFont(12), true, card));
    layout->addLayout(privacy);

    m_contactsSwitch = new CardCheckBox(QStringLiteral("Use contact names and photos when available"), card);
    m_contactsSwitch->setObjectName(QStringLiteral("welcomeContactsSwitch"));
    m_contactsSwitch->setFont(ViewStyle::systemFont(13, QFont::Medium));
    m_contactsSwitch->setChecked(m_viewModel.settings().useContactsNames());
    // The comparison breaks the loop: when the settings signal sets the switch, toggled fires but
    // now matches the setting, so the view model is not called again.
    connect(m_contactsSwitch, &QCheckBox::toggled, this, [this](bool enabled) {
        if (enabled != m_viewModel.settings().useContactsNames())
            m_viewModel.applyContactsNamesSwitch(enabled);
    });
    auto* switchBlock = new QVBoxLayout();
    switchBlock->setSpacing(4);
    switchBlock->addWidget(m_contactsSwitch);
    switchBlock->addWidget(
        ViewStyle::textLabel(QStringLiteral("Turn this off to keep labels as phone numbers or email addresses."),
                             ViewStyle::systemFont(12), true, card));
    layout->addLayout(switchBlock);
    layout->addWidget(buildActions(card));
    return card;
}

QWidget* IntroOnboardingView::buildActions(QWidget* card)
{
    auto* actions = new QWidget(card);
    auto* layout = new QVBoxLayout(actions);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(16);

    // The tints are fixed colours: blue for send, ViewStyle's dark grey for import and black for
    // open, whatever the palette.
    auto* send = actionButton(QStringLiteral("sendToIPhoneButton"), QStringLiteral("Send Library to iPhone"),
                              QStringLiteral("iphone"), QColor(0, 122, 255), actions);
    // Any callback in Actions may be empty, and a click on its button then does nothing.
    connect(send, &QPushButton::clicked, this, [this] {
        if (m_actions.sendToIPhone)
            m_actions.sendToIPhone();
    });
    m_sendGroup = group(send,
                        QStringLiteral("Beams every saved conversation to Morrowlark on your iPhone. No extra Mac "
                                       "permissions needed."),
                        actions);
    m_sendGroup->setObjectName(QStringLiteral("welcomeSendGroup"));
    layout->addWidget(m_sendGroup);

    auto* import = actionButton(QStringLiteral("importMessagesButton"), QStringLiteral("Import Messages to This Mac"),
                                QStringLiteral("tray.and.arrow.down.fill"), ViewStyle::darkGray(), actions);
    connect(import, &QPushButton::clicked, this, [this] {
        if (m_actions.beginImport)
            m_actions.beginImport();
    });
    layout->addWidget(group(import,
                            QStringLiteral("Adds conversations from Messages into your library. macOS asks for Full "
                                           "Disk Access first."),
                            actions));

    auto* open = actionButton(QStringLiteral("continueWithoutImportingButton"),
                              QStringLiteral("Don't Import \u2014 Just Open"), QString(), QColor(Qt::black), actions);
    connect(open, &QPushButton::clicked, this, [this] {
        if (m_actions.continueWithoutImporting)
            m_actions.continueWithoutImporting();
    });
    layout->addWidget(open);

    m_qrLink = new QPushButton(QStringLiteral("Need the iPhone app? Show a code to scan"), actions);
    m_qrLink->setObjectName(QStringLiteral("welcomeQRLink"));
    m_qrLink->setFlat(true);
    m_qrLink->setCursor(Qt::PointingHandCursor);
    m_qrLink->setFont(ViewStyle::systemFont(12));
    // The link's colour is set once, at build time, through a style sheet using the accent colour
    // of the palette at that moment.
    m_qrLink->setStyleSheet(QStringLiteral("QPushButton { border: none; padding: 0; text-align: left; color: %1; }")
                                .arg(ViewStyle::accent(palette()).name()));
    connect(m_qrLink, &QPushButton::clicked, this, &IntroOnboardingView::showIPhoneAppQR);
    layout->addWidget(m_qrLink, 0, Qt::AlignLeft);
    return actions;
}

void IntroOnboardingView::updateSendGroup()
{
    // The group is hidden when there is no send callback or when the offer test returns false.
    m_sendGroup->setVisible(m_actions.sendToIPhone && m_offersSend());
}

void IntroOnboardingView::keyPressEvent(QKeyEvent* event)
{
    // Outside a dialog a push button leaves Return to its window; on the card it presses the focused button.
    const bool returnKey = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    // Return and keypad Enter both count.
    auto* button = qobject_cast<QPushButton*>(focusWidget());
    // Only an enabled push button inside this view is pressed. animateClick shows the press and
    // then emits clicked. Any other key, or Return with focus elsewhere, goes to the base handler.
    if (returnKey && button && button->isEnabled() && isAncestorOf(button)) {
        button->animateClick();
        return;
    }
    QWidget::keyPressEvent(event);
}

QFrame* IntroOnboardingView::qrPopup() const
{
    return m_qrPopup;
}

void IntroOnboardingView::showIPhoneAppQR()
{
    // A new popup each time: closing one (a click outside) deletes it, so the link shows it again.
    auto* popup = new QFrame(this, Qt::Popup);
    // The popup is a child of this view, so one that is still open is deleted along with the view.
    // m_qrPopup always points at the latest popup.
    popup->setObjectName(QStringLiteral("iPhoneAppQRPopup"));
    popup->setAttribute(Qt::WA_DeleteOnClose);
    popup->setFrameShape(QFrame::StyledPanel);
    auto* layout = new QVBoxLayout(popup);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new IPhoneAppQRView(popup));
    m_qrPopup = popup;
    popup->adjustSize();
    // When the link has no screen, the popup keeps its default place. Otherwise qrPopupPosition
    // places it from the link's global rectangle and the screen's available area.
    if (const QScreen* screen = m_qrLink->screen())
        popup->move(qrPopupPosition(QRect(m_qrLink->mapToGlobal(QPoint()), m_qrLink->size()), popup->size(),
                                    screen->availableGeometry()));
    popup->show();
}

QPoint IntroOnboardingView::qrPopupPosition(const QRect& link, const QSize& size, const QRect& available)
{
    constexpr int gap = 4;
    // bottom() is inclusive, so the first row under the link is bottom()+1, and the 4-pixel gap
    // comes after that.
    const int below = link.bottom() + 1 + gap;
    const int above = link.top() - gap - size.height();
    // A camera has to see the whole code, so the popup goes above the link where there is no room for it below.
    const bool fitsBelow = below + size.height() - 1 <= available.bottom();
    const bool fitsAbove = above >= available.top();
    const bool moreRoomBelow = available.bottom() - link.bottom() >= link.top() - available.top();
    // The popup goes below when it fits there, above when only that fits, and on the side with
    // more room when neither fits. Example: for a link at 900–919 on a 0–1079 screen with a
    // 300-tall popup, below would end at 1223, past 1079. Above starts at 596, which fits, so y is
    // 596.
    const int y = fitsBelow || (!fitsAbove && moreRoomBelow) ? below : above;
    // Centred horizontally on the link, even if that puts it partly off the area before clamping.
    const int x = link.left() + (link.width() - size.width()) / 2;
    const auto inside = [](int position, int extent, int first, int last) {
        // Keeps the popup inside the available area on each axis. Example: a 300-tall popup on
        // 0–1079 is clamped to start between 0 and 780. When the popup is larger than the area,
        // max pins its start to the first pixel, so the top or left edge stays visible.
        return std::clamp(position, first, std::max(first, last + 1 - extent));
    };
    return {inside(x, size.width(), available.left(), available.right()),
            inside(y, size.height(), available.top(), available.bottom())};
}
