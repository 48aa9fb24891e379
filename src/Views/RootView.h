#pragma once

#include "App/RootController.h"
#include "Views/Components/SheetOverlay.h"

#include <QPointer>
#include <QWidget>

#include <functional>

class ActivityStatusBannerView;
class AppViewModel;
class QMessageBox;
class QStackedWidget;
class RoundedPanel;

// The main window's content: one of four pages (launch placeholder, welcome screen, privacy cover, library)
// chosen by the root controller, with the import panel, the status banner, the sheets and the alerts above
// whichever page shows. It draws the controller's and the view model's state and decides nothing itself.
class RootView : public QWidget {
    Q_OBJECT

public:
    RootView(AppViewModel& viewModel, RootController& controller, QWidget* parent = nullptr);
    ~RootView() override;

    QWidget* page(RootScreen screen) const;
    QWidget* currentPage() const;

signals:
    // The library's Settings button; the settings window belongs to the application, not to this view.
    void settingsRequested();

protected:
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    QWidget* addPage(const QString& objectName);
    void showScreen(RootScreen screen);
    void updateImportPanel(bool visible);
    void updateContactSupport(bool showing);
    struct SheetLook {
        qreal dimming;
        SheetOverlay::Geometry geometry;
    };
    // Puts the sheet up with new content, or throws it away.
    void syncSheet(QPointer<SheetOverlay>& sheet, bool shown, const SheetLook& look, const QString& objectName,
                   const std::function<QWidget*()>& makeContent);
    void updateStatusOverlay();
    void placeStatusOverlay();
    void updateAlert();
    void updateDeletionConfirmation(bool confirming);
    void raiseOverlays();
    void updateWiFiSheet();

    AppViewModel& m_viewModel;
    RootController& m_controller;
    QStackedWidget* m_pages;
    QWidget* m_launchContent;
    QWidget* m_onboardingContent;
    QWidget* m_privacyTransitionContent;
    QWidget* m_mainContent;
    bool m_hasMainContent = false;
    bool m_launched = false;

    QPointer<SheetOverlay> m_importOverlay;
    QPointer<SheetOverlay> m_supportOverlay;
    QPointer<SheetOverlay> m_wifiOverlay;
    ActivityStatusBannerView* m_banner;
    RoundedPanel* m_busy;
    QPointer<QMessageBox> m_alert;
    QPointer<QMessageBox> m_deletionConfirmation;
};
