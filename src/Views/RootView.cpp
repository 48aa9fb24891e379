/*
 * Builds the window's content as a stack of four full-window pages, with the status banner, busy
 * indicator, sheets and message boxes placed over them by hand. Every controller and view-model
 * change arrives through a signal and goes to an update method, which reads the current state and
 * then creates, reuses or discards the matching widget. Nothing is kept beyond what is on screen,
 * so calling an update again with the same state changes nothing. The constructor syncs once from
 * the state at creation. The first show starts the launch task, and the library page is built the
 * first time the main screen is chosen.
 */
#include "Views/RootView.h"

#include "App/AppViewModel.h"
#include "Views/ActivityStatusBannerView.h"
#include "Views/Components/ActivitySpinner.h"
#include "Views/Components/RoundedPanel.h"
#include "Views/Components/SheetOverlay.h"
#include "Views/Components/ViewStyle.h"
#include "Views/ContactSupportView.h"
#include "Views/IPhoneWiFiSyncView.h"
#include "Views/ImportArchiveSheet.h"
#include "Views/IntroOnboardingView.h"
#include "Views/LaunchPlaceholderView.h"
#include "Views/LibrarySplitView.h"
#include "Views/PrivacyCoverView.h"

#include <QMessageBox>
#include <QPainter>
#include <QPushButton>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace {

// A page that fills the window with the window colour, behind content that does not paint its own.
class WindowColouredPage : public QWidget {
public:
    using QWidget::QWidget;

protected:
    // Fills the whole widget on every paint, so the page's children can leave their own background
    // unpainted.
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.fillRect(rect(), ViewStyle::windowBackground(palette()));
    }
};

// Overlays and dialogs go away from inside their own signals (a button that closes its sheet), so they are
// hidden at once and deleted on the next turn of the loop.
template <typename T> void discard(QPointer<T>& widget)
{
    // A null pointer is a no-op, so closing an overlay that is already gone does nothing, and
    // clearing the pointer lets the next update build a fresh widget.
    if (!widget)
        return;
    widget->hide();
    widget->deleteLater();
    widget = nullptr;
}

// Zero margins let the content cover its page edge to edge, over the window colour.
void fill(QWidget* page, QWidget* content)
{
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(content);
}

} // namespace

RootView::RootView(AppViewModel& viewModel, RootController& controller, QWidget* parent)
    : QWidget(parent), m_viewModel(viewModel), m_controller(controller)
{
    setObjectName(QStringLiteral("rootView"));
    m_pages = new QStackedWidget(this);
    m_pages->setObjectName(QStringLiteral("rootPages"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_pages);

    // Each screen's page is kept in a member, so page() can map a screen to its page without
    // relying on the stack's indexes.
    m_launchContent = addPage(QStringLiteral("launchContent"));
    fill(m_launchContent, new LaunchPlaceholderView);
    m_onboardingContent = addPage(QStringLiteral("onboardingContent"));
    fill(m_onboardingContent, new IntroOnboardingView(m_viewModel, m_controller));
    m_privacyTransitionContent = addPage(QStringLiteral("privacyTransitionContent"));
    fill(m_privacyTransitionContent, new PrivacyCoverView);
    // The library is built the first time it shows, so the locked start-up never pays for it.
    m_mainContent = addPage(QStringLiteral("mainContent"));

    // The banner and the busy panel are children of this view but not of its layout;
    // placeStatusOverlay positions them by hand on every resize and state change.
    m_banner = new ActivityStatusBannerView(this);
    connect(m_banner, &ActivityStatusBannerView::dismissRequested, &m_controller,
            &RootController::dismissActivityStatusBanner);
    m_busy = new RoundedPanel(-1, RoundedPanel::Fill::material, this);
    m_busy->setObjectName(QStringLiteral("busyIndicator"));
    {
        auto* busyLayout = new QVBoxLayout(m_busy);
        const int padding = qRound(ViewStyle::points(12));
        busyLayout->setContentsMargins(padding, padding, padding, padding);
        busyLayout->addWidget(new ActivitySpinner(ActivitySpinner::Size::regular, m_busy));
    }

    // Each of these signals goes to the one update method that redraws its piece of state.
    connect(&m_controller, &RootController::screenChanged, this, &RootView::showScreen);
    connect(&m_controller, &RootController::importPanelVisibleChanged, this, &RootView::updateImportPanel);
    connect(&m_controller, &RootController::showingContactSupportChanged, this, &RootView::updateContactSupport);
    connect(&m_controller, &RootController::confirmingThreadDeletionChanged, this,
            &RootView::updateDeletionConfirmation);
    connect(&m_viewModel, &AppViewModel::activityStatusBannerChanged, this, &RootView::updateStatusOverlay);
    connect(&m_viewModel, &AppViewModel::isBusyChanged, this, &RootView::updateStatusOverlay);
    connect(&m_viewModel, &AppViewModel::alertInfoChanged, this, &RootView::updateAlert);
    connect(&m_viewModel, &AppViewModel::wifiSyncServerChanged, this, &RootView::updateWiFiSheet);
    // The controller asks for a whole-library send, and the view model starts it; the sheet then
    // appears through wifiSyncServerChanged.
    connect(&m_controller, &RootController::wifiSyncOfEntireLibraryRequested, this,
            [this] { m_viewModel.beginWiFiSyncToIPhone(WiFiSyncScope::entireLibrary()); });
    // A lock ends a send under way, so nothing of the library keeps leaving the machine behind the lock.
    connect(&m_controller, &RootController::sessionLocked, this, [this] { m_viewModel.endWiFiSyncToIPhone(); });

    // Signals sent before this view existed were never seen, so the current state is read once
    // here.
    showScreen(m_controller.screen());
    updateImportPanel(m_controller.isImportPanelVisible());
    updateContactSupport(m_controller.isShowingContactSupport());
    updateStatusOverlay();
    updateAlert();
}

// The message boxes are parented to the window rather than to this view, so they would outlive it;
// the QPointers are null if the boxes are already gone, and deleting null does nothing.
RootView::~RootView()
{
    delete m_alert;
    delete m_deletionConfirmation;
}

// Every screen has a case; the return after the switch covers a value outside the enum and falls
// back to the launch page.
QWidget* RootView::page(RootScreen screen) const
{
    switch (screen) {
    case RootScreen::launch:
        return m_launchContent;
    case RootScreen::onboarding:
        return m_onboardingContent;
    case RootScreen::privacyTransition:
        return m_privacyTransitionContent;
    case RootScreen::main:
        return m_mainContent;
    }
    return m_launchContent;
}

QWidget* RootView::currentPage() const
{
    return m_pages->currentWidget();
}

// Show events come again after a hide or minimise, and m_launched keeps the launch task to the
// first one.
void RootView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (m_launched)
        return;
    m_launched = true;
    m_controller.runLaunchTask();
}

// The overlays sit outside the layout, so each resize has to reposition them.
void RootView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    placeStatusOverlay();
}

// Pages are parented to the stack and added in call order; they paint the window colour behind
// their content.
QWidget* RootView::addPage(const QString& objectName)
{
    QWidget* page = new WindowColouredPage(m_pages);
    page->setObjectName(objectName);
    m_pages->addWidget(page);
    return page;
}

// The library is built once, on the first switch to the main screen, and its settings request is
// passed on as this view's own signal.
void RootView::showScreen(RootScreen screen)
{
    if (screen == RootScreen::main && !m_hasMainContent) {
        m_hasMainContent = true;
        auto* library = new LibrarySplitView(m_viewModel, m_controller);
        connect(library, &LibrarySplitView::settingsRequested, this, &RootView::settingsRequested);
        fill(m_mainContent, library);
    }
    m_pages->setCurrentWidget(page(screen));
}

void RootView::updateImportPanel(bool visible)
{
    // The import sheet is dimmed more heavily than the other two sheets and takes its geometry
    // from the sheet class.
    syncSheet(m_importOverlay, visible, {0.52, ImportArchiveSheet::overlayGeometry()},
              QStringLiteral("importPanelOverlay"),
              [this] { return new ImportArchiveSheet(m_viewModel, m_controller); });
}

void RootView::updateContactSupport(bool showing)
{
    // The settings window asks for the form too, so the window comes forward with the keyboard in the form.
    if (showing) {
        // Raising and activating the window comes before the sheet is built, so that syncSheet's
        // focusContent lands in a window that already has the keyboard.
        window()->raise();
        window()->activateWindow();
    }
    // The form is 480 wide; the height leaves room for a failure line under a warned address.
    syncSheet(m_supportOverlay, showing, {0.3, {QSize(480, 500), QSize(480, 560), 32}},
              QStringLiteral("contactSupportSheet"), [this] {
                  auto* form = new ContactSupportView(m_viewModel);
                  connect(form, &ContactSupportView::dismissRequested, this,
                          [this] { m_controller.setShowingContactSupport(false); });
                  return form;
              });
}

void RootView::updateWiFiSheet()
{
    // The sheet stays up while the view model publishes a server. Its close action asks the view
    // model to end the sync, and the sheet goes away only when the published server becomes null.
    MorrowlarkWiFiSyncServer* server = m_viewModel.wifiSyncServer();
    syncSheet(m_wifiOverlay, server != nullptr,
              {0.3,
               {QSize(IPhoneWiFiSyncView::windowWidth, IPhoneWiFiSyncView::windowHeight),
                QSize(IPhoneWiFiSyncView::windowWidth, IPhoneWiFiSyncView::windowHeight), 32}},
              QStringLiteral("wifiSyncSheet"), [this, server] {
                  return new IPhoneWiFiSyncView(
                      *server, [this] { m_viewModel.endWiFiSyncToIPhone(); },
                      IPhoneWiFiSyncView::DownloadCode::companionApp());
              });
}

void RootView::syncSheet(QPointer<SheetOverlay>& sheet, bool shown, const SheetLook& look, const QString& objectName,
                         const std::function<QWidget*()>& makeContent)
{
    // Closing discards the sheet, while a request to show a sheet that is already up keeps its
    // content, so a repeated signal does not reset what the user has typed.
    if (!shown) {
        // A sheet starts from its own defaults each time it opens, so a closed one is thrown away.
        discard(sheet);
        return;
    }
    if (sheet)
        return;
    // The content is set before showing, the stacking order is restored after showing, and focus
    // comes last, once the content is visible.
    sheet = new SheetOverlay(look.dimming, look.geometry, this);
    sheet->setObjectName(objectName);
    sheet->setContent(makeContent());
    sheet->show();
    raiseOverlays();
    sheet->focusContent();
}

// When a banner is present the busy panel stays hidden, even while the view model is busy.
void RootView::updateStatusOverlay()
{
    // The banner wins over the busy indicator.
    const OptionalBanner& banner = m_viewModel.activityStatusBanner();
    if (banner)
        m_banner->setBanner(*banner);
    m_banner->setVisible(banner.has_value());
    m_busy->setVisible(!banner && m_viewModel.isBusy());
    placeStatusOverlay();
    raiseOverlays();
}

void RootView::placeStatusOverlay()
{
    // Both overlays are placed even while hidden, so they appear in the right place the moment
    // they show.
    const int padding = qRound(ViewStyle::points(16));
    for (QWidget* overlay : {static_cast<QWidget*>(m_banner), static_cast<QWidget*>(m_busy)}) {
        QSize size = overlay->sizeHint();
        // Width is capped at the window less both paddings, and a height-for-width widget gets its
        // height for the capped width. If the padding comes to 16 in a 300-wide window, a hint 320
        // wide becomes 268, set at x = (300 − 268) / 2 = 16, bottom edge 16 above the window's.
        size.setWidth(std::min(size.width(), width() - 2 * padding));
        if (overlay->hasHeightForWidth())
            size.setHeight(overlay->heightForWidth(size.width()));
        overlay->setGeometry((width() - size.width()) / 2, height() - padding - size.height(), size.width(),
                             size.height());
    }
}

void RootView::updateAlert()
{
    // One message box is reused for every alert, so finished is connected to dismissAlert only
    // once, when the box is created.
    const OptionalAlertInfo& info = m_viewModel.alertInfo();
    if (!info) {
        discard(m_alert);
        return;
    }
    if (!m_alert) {
        m_alert = new QMessageBox(window());
        m_alert->setObjectName(QStringLiteral("appAlert"));
        m_alert->setTextFormat(Qt::PlainText);
        m_alert->setWindowModality(Qt::WindowModal);
        QPushButton* ok = m_alert->addButton(tr("OK"), QMessageBox::AcceptRole);
        m_alert->setDefaultButton(ok);
        // Escape is the OK button as well, so every way of closing the box reports the same
        // finish.
        m_alert->setEscapeButton(ok);
        connect(m_alert, &QMessageBox::finished, &m_controller, &RootController::dismissAlert);
    }
    // A later alert replaces the one still shown.
    m_alert->setWindowTitle(tr("Morrowlark"));
    m_alert->setText(info->title);
    m_alert->setInformativeText(info->message);
    ViewStyle::widenAlert(*m_alert);
    // open() is window-modal and returns at once; the controller learns the outcome from finished.
    m_alert->open();
}

// Returning early while a box is already up keeps a repeated request from stacking a second
// confirmation.
void RootView::updateDeletionConfirmation(bool confirming)
{
    if (!confirming) {
        discard(m_deletionConfirmation);
        return;
    }
    if (m_deletionConfirmation)
        return;
    m_deletionConfirmation = new QMessageBox(window());
    m_deletionConfirmation->setObjectName(QStringLiteral("deleteConfirmation"));
    m_deletionConfirmation->setTextFormat(Qt::PlainText);
    m_deletionConfirmation->setWindowModality(Qt::WindowModal);
    m_deletionConfirmation->setText(tr("Remove this conversation from your Messages library?"));
    m_deletionConfirmation->setInformativeText(
        tr("This removes the selected conversation from Morrowlark on this Mac."));
    QPushButton* remove = m_deletionConfirmation->addButton(tr("Remove Conversation"), QMessageBox::DestructiveRole);
    remove->setObjectName(QStringLiteral("removeConversationButton"));
    QPushButton* cancel = m_deletionConfirmation->addButton(tr("Cancel"), QMessageBox::RejectRole);
    // Cancel is both the default and the escape button, so Return or Escape never removes the
    // conversation.
    m_deletionConfirmation->setDefaultButton(cancel);
    m_deletionConfirmation->setEscapeButton(cancel);
    connect(m_deletionConfirmation, &QMessageBox::finished, this, [this, remove] {
        // Only a click on the remove button confirms. Cancel, Escape and closing the window all
        // clear the confirming state instead.
        const bool confirmed = m_deletionConfirmation && m_deletionConfirmation->clickedButton() == remove;
        if (confirmed)
            m_controller.confirmThreadDeletion();
        else
            m_controller.setConfirmingThreadDeletion(false);
    });
    m_deletionConfirmation->open();
}

// Each raise puts a widget above the ones before it, so the call order is the stacking order, from
// the import panel at the bottom to the Wi-Fi sheet at the top.
void RootView::raiseOverlays()
{
    // The banner lies above the import panel; the sheets lie above everything in the window.
    if (m_importOverlay)
        m_importOverlay->raise();
    m_banner->raise();
    m_busy->raise();
    if (m_supportOverlay)
        m_supportOverlay->raise();
    if (m_wifiOverlay)
        m_wifiOverlay->raise();
}
