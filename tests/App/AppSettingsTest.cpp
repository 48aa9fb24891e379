/*
 * Checks how AppSettings reads and writes its two settings through QSettings, and that
 * TimerDelayScheduler runs a started callback once and never runs a cancelled one. The
 * contacts-names flag is read as true unless a false Boolean, or the text "false" that the
 * settings file returns for one, is stored. Every setter call emits its change signal, even when
 * the value is unchanged, and a new AppSettings instance reads what an earlier one wrote.
 */
#include "App/AppSettings.h"
#include "App/TimerDelayScheduler.h"
#include "AppTestSupport.h"
#include "support/TestSupport.h"

#include <QSettings>
#include <QSignalSpy>

namespace {

struct NamesCase {
    const char* name;
    QVariant stored; // invalid: nothing stored
    bool expected;
};

class AppSettingsTest : public ::testing::TestWithParam<NamesCase> {
protected:
    // Clearing both before and after keeps a value stored by one case from deciding the next
    // case's result.
    void SetUp() override { QSettings().clear(); }
    void TearDown() override { QSettings().clear(); }
};

} // namespace

TEST_P(AppSettingsTest, NamesSettingReadsTrueUnlessAFalseBooleanIsStored)
{
    const NamesCase& c = GetParam();
    // An invalid QVariant marks the "missing" case: nothing is written, so the reader finds no key
    // and must fall back to true.
    if (c.stored.isValid())
        QSettings().setValue(AppSettings::useContactsNamesKey, c.stored);
    EXPECT_EQ(AppSettings().useContactsNames(), c.expected);
}

// Only a Boolean false or the exact text "false" reads as false; the number 0, any other text and
// even a list holding "false" all read as true.
INSTANTIATE_TEST_SUITE_P(Values, AppSettingsTest,
                         ::testing::Values(NamesCase{"missing", QVariant(), true},
                                           NamesCase{"boolTrue", QVariant(true), true},
                                           NamesCase{"boolFalse", QVariant(false), false},
                                           // what the settings file gives back for a Boolean written earlier
                                           NamesCase{"textFalse", QVariant(QStringLiteral("false")), false},
                                           NamesCase{"number", QVariant(0), true},
                                           NamesCase{"otherText", QVariant(QStringLiteral("no")), true},
                                           NamesCase{"list", QVariant(QStringList{QStringLiteral("false")}), true}),
                         [](const auto& testCase) { return std::string(testCase.param.name); });

TEST(AppSettings, EveryWriteSignalsAndSurvivesANewInstance)
{
    QSettings().clear();
    AppSettings settings;
    QSignalSpy names(&settings, &AppSettings::useContactsNamesChanged);
    QSignalSpy sort(&settings, &AppSettings::librarySortOptionChanged);
    // Each value is written twice, and two signals per setting are expected, so setters signal on
    // every write, not only on a change.
    settings.setUseContactsNames(false);
    settings.setUseContactsNames(false);
    settings.setLibrarySortOption(LibraryThreadSortOption::nameZA);
    settings.setLibrarySortOption(LibraryThreadSortOption::nameZA);
    ASSERT_EQ(names.count(), 2);
    EXPECT_EQ(names.at(1).at(0).toBool(), false);
    EXPECT_EQ(sort.count(), 2);

    // Syncing flushes the writes so that a second instance, reading through its own QSettings,
    // sees them.
    QSettings().sync();
    AppSettings reread;
    EXPECT_FALSE(reread.useContactsNames());
    EXPECT_EQ(reread.librarySortOption(), LibraryThreadSortOption::nameZA);
    EXPECT_EQ(QSettings().value(AppSettings::librarySortOptionKey).toString(), u"nameZA");

    // Stored text that differs only in case is not recognised, and the already-built instance
    // falls back to mostRecent, so the getter reads the store on each call.
    QSettings().setValue(AppSettings::librarySortOptionKey, QStringLiteral("NameZA"));
    EXPECT_EQ(reread.librarySortOption(), LibraryThreadSortOption::mostRecent);
    QSettings().clear();
}

TEST(TimerDelayScheduler, RunsOnceAndNeverAfterCancel)
{
    TimerDelayScheduler scheduler;
    int ran = 0;
    int cancelled = 0;
    // Even a zero delay fires only from the event loop, so neither callback has run when the
    // second one is cancelled.
    scheduler.start(std::chrono::milliseconds(0), [&ran] { ++ran; });
    const DelayScheduler::Handle dropped = scheduler.start(std::chrono::milliseconds(0), [&cancelled] { ++cancelled; });
    scheduler.cancel(dropped);
    // Cancelling an already cancelled handle, or handle 0, must do nothing.
    scheduler.cancel(dropped);
    scheduler.cancel(0);
    const QDeadlineTimer deadline(TestSupport::hangGuardMilliseconds);
    while (ran == 0 && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    // Settling after the first callback gives a cancelled timer that still fired the chance to
    // show up in the count.
    AppTestSupport::settle();
    EXPECT_EQ(ran, 1);
    EXPECT_EQ(cancelled, 0);
}
