#include "Views/ApplicationShell.h"

#include "App/AppUpdater.h"
#include "App/RootController.h"
#include "Views/ContactSupportCommands.h"
#include "Views/ContactsAccessQuestion.h"
#include "Views/MainWindow.h"
#include "Views/MorrowlarkCommands.h"
#include "Views/RootView.h"
#include "Views/SettingsWindow.h"
#include "Views/UpdateCheckWindow.h"
#include "Views/UpdaterCommands.h"

#include <QAction>
#include <QMenuBar>

ApplicationShell::ApplicationShell(MainWindow& window, AppViewModel& viewModel, DeviceAuthenticator& authenticator,
                                   DelayScheduler& scheduler, AppUpdater* updater, QObject* parent)
    : QObject(parent), m_viewModel(viewModel),
      m_controller(std::make_unique<RootController>(viewModel, authenticator, scheduler))
{
    m_commands = std::make_unique<MorrowlarkCommands>(*window.menuBar(), viewModel, [this] { openSettings(); });
    UpdaterCommands::install(*m_commands->helpMenu(), updater);
    if (updater)
        m_updateCheckWindow = new UpdateCheckWindow(updater->checker(), &window);
    QAction* contactSupport = ContactSupportCommands::install(*m_commands->helpMenu());
    const auto followSheets = [this, contactSupport](bool presenting) {
        m_commands->setPresentingSheet(presenting);
        contactSupport->setEnabled(!presenting);
        if (m_settingsWindow)
            m_settingsWindow->content()->setContactSupportAvailable(!presenting);
    };
    connect(m_controller.get(), &RootController::presentingSheetChanged, this, followSheets);
    followSheets(m_controller->isPresentingSheet());
    m_contactsQuestion = std::make_unique<ContactsAccessQuestion>(window, *m_controller);
    m_rootView = new RootView(viewModel, *m_controller);
    connect(m_rootView, &RootView::settingsRequested, this, &ApplicationShell::openSettings);
    window.setContent(m_rootView);
}

ApplicationShell::~ApplicationShell()
{
    // The window owns the root view, but the view draws the controller, so it must not outlive it.
    delete m_rootView.data();
    // The update window reads the updater's checker, which goes with this shell.
    delete m_updateCheckWindow.data();
}

RootView& ApplicationShell::rootView() const
{
    return *m_rootView;
}

void ApplicationShell::openSettings()
{
    if (!m_settingsWindow) {
        m_settingsWindow =
            std::make_unique<SettingsWindow>(m_viewModel, [this](const QString& reason, std::function<void()> action) {
                m_controller->runWhenUnlocked(reason, std::move(action));
            });
        m_settingsWindow->content()->setContactSupportAvailable(!m_controller->isPresentingSheet());
    }
    m_settingsWindow->present();
}
