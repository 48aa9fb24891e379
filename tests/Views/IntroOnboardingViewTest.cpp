#include "Views/IntroOnboardingView.h"
#include "LibraryViewFixture.h"
#include "Views/Components/IPhoneAppQRView.h"

#include <QCheckBox>
#include <QFrame>
#include <QLabel>
#include <QPushButton>
#include <QTest>

namespace {

class IntroOnboardingViewTest : public LibraryViewFixture {
protected:
    std::unique_ptr<IntroOnboardingView> show(IntroOnboardingView::Actions actions)
    {
        auto view = std::make_unique<IntroOnboardingView>(*m_model, std::move(actions));
        view->resize(1180, 760);
        view->show();
        settle();
        return view;
    }
};

} // namespace

TEST_F(IntroOnboardingViewTest, SendGroupOnlyWithAStoredLibraryAndTheAction)
{
    QStringList calls;
    const IntroOnboardingView::Actions actions{[&] { calls.append(QStringLiteral("import")); },
                                               [&] { calls.append(QStringLiteral("open")); },
                                               [&] { calls.append(QStringLiteral("send")); }};
    auto view = show(actions);
    EXPECT_FALSE(find<QWidget>(*view, "welcomeSendGroup")->isVisible());

    store(QStringLiteral("bea"), QStringLiteral("Bea"), {QStringLiteral("bea@example.org")}, {QStringLiteral("hi")});
    QFuture<void> bootstrap = m_model->bootstrap();
    ASSERT_TRUE(waitUntil([&] { return m_model->hasStoredConversations(); }));
    EXPECT_TRUE(find<QWidget>(*view, "welcomeSendGroup")->isVisible());

    for (const char* name : {"welcomeSendButton", "welcomeImportButton", "welcomeOpenButton"})
        find<QPushButton>(*view, name)->click();
    EXPECT_EQ(calls, QStringList({QStringLiteral("send"), QStringLiteral("import"), QStringLiteral("open")}));
    EXPECT_EQ(find<QPushButton>(*view, "welcomeOpenButton")->text(), QStringLiteral("Don't Import \u2014 Just Open"));

    auto withoutSend = show({actions.beginImport, actions.continueWithoutImporting, {}});
    EXPECT_FALSE(find<QWidget>(*withoutSend, "welcomeSendGroup")->isVisible());
    waitUntil([&] { return bootstrap.isFinished(); });
}

TEST_F(IntroOnboardingViewTest, SwitchWritesTheSettingAtOnce)
{
    auto view = show({});
    auto* names = find<QCheckBox>(*view, "welcomeContactsSwitch");
    EXPECT_FALSE(names->isChecked());
    names->click();
    EXPECT_TRUE(m_settings->useContactsNames());
}

TEST_F(IntroOnboardingViewTest, QRLinkOpensAPopupEachTime)
{
    auto view = show({});
    auto* link = find<QPushButton>(*view, "welcomeQRLink");
    for (int round = 0; round < 2; ++round) {
        link->click();
        settle();
        QFrame* popup = view->qrPopup();
        ASSERT_NE(popup, nullptr);
        EXPECT_TRUE(popup->isVisible());
        EXPECT_TRUE(popup->windowFlags().testFlag(Qt::Popup));
        EXPECT_NE(popup->findChild<IPhoneAppQRView*>(), nullptr);
        EXPECT_NE(popup->findChild<QWidget*>(QStringLiteral("iPhoneAppQRImage")), nullptr);
        popup->close();
        settle();
        EXPECT_EQ(view->qrPopup(), nullptr);
    }
}

TEST_F(IntroOnboardingViewTest, CardKeepsItsWidthsAndPlainText)
{
    auto view = show({});
    view->resize(1800, 1000);
    settle();
    EXPECT_LE(find<QWidget>(*view, "welcomeCard")->width(), IntroOnboardingView::maximumCardWidth);
    EXPECT_LE(find<QWidget>(*view, "welcomeImportButton")->width(), IntroOnboardingView::maximumButtonWidth);
    for (const QLabel* label : view->findChildren<QLabel*>())
        EXPECT_EQ(label->textFormat(), Qt::PlainText) << label->text().toStdString();
}
