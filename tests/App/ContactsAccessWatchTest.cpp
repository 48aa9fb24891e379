/*
 * Checks how the view model reacts when the application becomes active after the contacts consent
 * has changed. The fixture records each contactsAccessDidChange posted through AppNotifications.
 * start boots the model with or without stored consent, and activate emits one
 * applicationDidBecomeActive and lets queued work settle. Tests change the consent between
 * activations and compare the recorded posts and the thread list.
 */
#include "Platform/AppNotifications.h"
#include "Platform/ContactsAuthorization.h"
#include "ViewModelFixture.h"

#include <QSettings>

namespace {

// An empty value removes the setting, leaving no answer stored at all.
void setConsent(std::optional<bool> granted)
{
    if (granted)
        QSettings().setValue(ContactsAuthorization::consentSettingsKey(), *granted);
    else
        QSettings().remove(ContactsAuthorization::consentSettingsKey());
}

} // namespace

class ContactsAccessWatchTest : public ViewModelFixture {
protected:
    void SetUp() override
    {
        ViewModelFixture::SetUp();
        m_posted.clear();
        // The model is the connection's context, so the recording lambda is disconnected when the
        // model is destroyed between cases.
        QObject::connect(AppNotifications::instance(), &AppNotifications::contactsAccessDidChange, m_model.get(),
                         [this](MessagesContactAccessState state) { m_posted.append(state); });
    }

    void start(bool readable)
    {
        setConsent(readable ? std::optional<bool>(true) : std::nullopt);
        ASSERT_TRUE(AppTestSupport::waitFor(m_model->bootstrap()));
    }

    // One return to the application; what it decides, it decides at once.
    void activate()
    {
        emit AppNotifications::instance()->applicationDidBecomeActive();
        AppTestSupport::settle();
    }

    QList<MessagesContactAccessState> m_posted;
};

TEST_F(ContactsAccessWatchTest, ActivationsRefreshOnlyOnAChangeToReadableWithNamesOn)
{
    const struct {
        const char* name;
        bool readableAtStart;
        bool namesOn;
        bool unlocked;
        std::optional<bool> consentBeforeActivation;
        bool posts;
        bool listsThreads;
    } cases[] = {
        {"readable at start", true, true, true, true, false, false},
        {"granted with names off", false, false, true, true, false, false},
        {"revoked", true, true, true, false, false, false},
        {"granted while locked", false, true, false, true, true, false},
        {"granted while unlocked", false, true, true, true, true, true},
    };
    for (const auto& entry : cases) {
        SCOPED_TRACE(entry.name);
        // Each case rebuilds the fixture by hand, so the model, settings and recorded posts start
        // afresh. Only a change from unreadable to readable with names on posts authorized, and
        // threads are listed only when the session is also unlocked.
        TearDown();
        SetUp();
        m_settings->setUseContactsNames(entry.namesOn);
        start(entry.readableAtStart);
        m_model->setSessionUnlocked(entry.unlocked);
        setConsent(entry.consentBeforeActivation);
        activate();
        if (entry.posts) {
            // Waits for the post before the exact comparison below, and does not rely on settle
            // alone.
            EXPECT_TRUE(waitUntil([this] { return !m_posted.isEmpty(); }));
        }
        EXPECT_EQ(m_posted, entry.posts ? QList<MessagesContactAccessState>{MessagesContactAccessState::authorized}
                                        : QList<MessagesContactAccessState>{});
        EXPECT_EQ(!m_model->threads().isEmpty(), entry.listsThreads);
    }
}

TEST_F(ContactsAccessWatchTest, ANewGrantIsAnnouncedOnceAndTheSettingTurnedOnLaterDoesNotCount)
{
    start(false);
    setConsent(true);
    activate(); // names off: noted as readable, nothing announced
    // Turning names on after readability was already noted does not count as a new change, so the
    // next activation posts nothing.
    m_settings->setUseContactsNames(true);
    activate();
    EXPECT_TRUE(m_posted.isEmpty());

    // Lost and granted again: one announcement however often the user comes back.
    setConsent(false);
    activate();
    setConsent(true);
    // Two activations without settling, then a settled one; together they must still give only one
    // announcement.
    emit AppNotifications::instance()->applicationDidBecomeActive();
    emit AppNotifications::instance()->applicationDidBecomeActive();
    activate();
    EXPECT_TRUE(waitUntil([this] { return !m_posted.isEmpty(); }));
    // One more activation with the consent unchanged adds no second post.
    activate();
    EXPECT_EQ(m_posted.size(), 1);
}
