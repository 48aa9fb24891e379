#include "App/AppViewModel.h"
#include "App/DeviceAuthenticator.h"
#include "App/RootController.h"
#include "ScreenshotScene.h"
#include "Views/ApplicationShell.h"
#include "Views/LocalDeviceAuthenticator.h"
#include "Views/MainWindow.h"

#include <QLabel>
#include <QMessageBox>

namespace {

// Answers every unlock as a machine without the password check's service file does, or as a wrong password does.
class FixedAuthenticator final : public DeviceAuthenticator {
public:
    explicit FixedAuthenticator(LocalDeviceAuthenticationResult answer) : m_answer(std::move(answer)) {}

    QFuture<LocalDeviceAuthenticationResult> authenticate(const QString&) override
    {
        return QtFuture::makeReadyFuture(m_answer);
    }

private:
    LocalDeviceAuthenticationResult m_answer;
};

// The alert of an unlock that gives that answer, as the main window shows it. The alert is a window of its own, so
// the picture is taken of it and the main window goes with the scene.
ScreenshotSceneBuilder lockAlertScene(const LocalDeviceAuthenticationResult& answer)
{
    return [answer](ScreenshotContext& context) {
        MainWindow window;
        FixedAuthenticator authenticator(answer);
        ApplicationShell shell(window, context.viewModel(), authenticator, *context.scheduler());
        window.show();
        context.settle();
        shell.controller().continueWithoutImporting();
        context.waitUntil([&] { return window.findChild<QMessageBox*>(QStringLiteral("appAlert")) != nullptr; });
        context.settle();
        auto* alert = window.findChild<QMessageBox*>(QStringLiteral("appAlert"));
        auto label = std::make_unique<QLabel>();
        if (alert)
            label->setPixmap(alert->grab());
        label->adjustSize();
        context.viewModel().setAlertInfo(std::nullopt);
        return std::unique_ptr<QWidget>(std::move(label));
    };
}

const bool registered = registerScreenshotScene(QStringLiteral("shell-alert-password-check-missing"),
                                                lockAlertScene(LocalDeviceAuthenticationResult::unavailable(
                                                    LocalDeviceAuthenticator::notInstalledMessage()))) &&
                        registerScreenshotScene(QStringLiteral("shell-alert-password-refused"),
                                                lockAlertScene(LocalDeviceAuthenticationResult::failed()));

} // namespace
