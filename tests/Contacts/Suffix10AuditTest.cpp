/*
 * Tests the suffix-10 audit, which counts stored phone handles whose contact resolution depended
 * on the removed last-ten-digits fallback, and the conversations they sit in. run compares
 * resolutions over handles per thread against contact fixtures and returns the counts plus the
 * indexes of affected threads. storedPhoneHandlesPerThread pulls the phone handles out of stored
 * participant labels. runReport checks Contacts authorization first and calls the library callback
 * only once access is granted, then formats the report lines. The user is prompted only when the
 * report runs off the main thread.
 */
#include "Contacts/Suffix10Audit.h"
#include "ContactsTestSupport.h"
#include "Platform/ContactsAuthorization.h"
#include "support/TestSupport.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QtConcurrent/QtConcurrentRun>

#include <gtest/gtest.h>

namespace {

using Suffix10Audit::ContactFixture;
using Suffix10Audit::StoredThread;

// Adds nothing to the base fixture; it only gives these tests their own suite name.
class Suffix10AuditTest : public ContactsTestSupport::FixtureContactsTest {};

// A small library: an international contact stored in its national spelling, a number with its country
// code, a number two contacts share, an owner-only conversation, an unknown number and a 13-digit number.
QList<StoredThread> smallLibrary()
{
    // Each entry is a thread title followed by its participant labels. A label is either a bare
    // handle or a name with the handle in parentheses, and "You" in either case stands for the
    // owner.
    return {
        {QStringLiteral("Fiona"), {QStringLiteral("You"), QStringLiteral("Fiona Hart (07700 900123)")}},
        {QStringLiteral("Bobby"),
         {QStringLiteral("you"), QString::fromUtf8("Bobby (+1 (555) 010-0001)"),
          QStringLiteral("bob.smith@example.com")}},
        {QStringLiteral("Lees"), {QStringLiteral("555 010 0004")}},
        {QStringLiteral("Just me"), {QStringLiteral("You"), QStringLiteral("  ")}},
        {QStringLiteral("Unknown"), {QStringLiteral("555-010-0099")}},
        {QStringLiteral("Gus"), {QStringLiteral("+1 555 010 0007")}},
    };
}

} // namespace

TEST(Suffix10Audit, Run)
{
    // "ru" is listed before "local" and both end in the same ten digits 5550100040, so under a
    // last-ten-digits match the earlier contact claims that number first.
    const QList<ContactFixture> contacts{
        {QStringLiteral("uk"), {QStringLiteral("+44 7700 900123")}},
        {QStringLiteral("us"), {QStringLiteral("555 010 0001")}},
        {QStringLiteral("ru"), {QStringLiteral("+7 555 010 0040")}},
        {QStringLiteral("local"), {QStringLiteral("555 010 0040")}},
    };
    const Suffix10Audit::Result result = Suffix10Audit::run(
        {
            {QStringLiteral("07700 900123")},                                    // last ten digits only: dependent
            {QStringLiteral("+1 555 010 0001"), QStringLiteral("555-010-0099")}, // same either way; no contact
            {},
            {QStringLiteral("555-010-0040")}, // first claimer against exact key: dependent
        },
        contacts);
    // Four threads and four handles (1 + 2 + 0 + 1) are audited. Two handles in two threads, at
    // indexes 0 and 3, depended on the suffix match. The empty thread still counts as audited.
    EXPECT_EQ(result, (Suffix10Audit::Result{4, 2, 4, 2, {0, 3}}));
}

TEST(Suffix10Audit, StoredHandlesLeaveOutEmailsTheOwnerAndBlanks)
{
    const auto threads = Suffix10Audit::storedPhoneHandlesPerThread(smallLibrary());
    // Every thread gets an entry, even one left with no phone handles.
    ASSERT_EQ(threads.size(), 6);
    EXPECT_EQ(threads[0].handles, QList<QString>{QStringLiteral("07700 900123")});
    // The owner label and the email address are dropped, and the handle is taken from inside the
    // parentheses.
    EXPECT_EQ(threads[1].handles, QList<QString>{QStringLiteral("+1 (555) 010-0001")});
    EXPECT_TRUE(threads[3].handles.isEmpty());
}

TEST_F(Suffix10AuditTest, ReportLinesOnASmallLibrary)
{
    ContactsTestSupport::setConsent(true);
    const auto library = [] { return smallLibrary(); };
    // Six threads hold five phone handles: one each for all threads but "Just me". Only Fiona's
    // national spelling needed the suffix fallback.
    const QList<QString> counts{
        QStringLiteral("suffix10-audit: threads audited: 6"),
        QStringLiteral("suffix10-audit: phone handles audited: 5"),
        QStringLiteral("suffix10-audit: handles whose resolution depended on the removed suffix-10 fallback: 1"),
        QStringLiteral("suffix10-audit: threads affected: 1"),
    };
    EXPECT_EQ(Suffix10Audit::runReport(false, library), counts);
    // With true the report adds one line naming each affected thread by title; with false it stops
    // at the counts.
    EXPECT_EQ(Suffix10Audit::runReport(true, library),
              counts + QList<QString>{QStringLiteral("suffix10-audit: affected thread: Fiona")});
}

TEST_F(Suffix10AuditTest, AnEmptyLibraryPrintsZeros)
{
    ContactsTestSupport::setConsent(true);
    // With nothing affected, passing true prints a closing line instead of titles.
    EXPECT_EQ(
        Suffix10Audit::runReport(true, [] { return QList<StoredThread>(); }),
        (QList<QString>{
            QStringLiteral("suffix10-audit: threads audited: 0"),
            QStringLiteral("suffix10-audit: phone handles audited: 0"),
            QStringLiteral("suffix10-audit: handles whose resolution depended on the removed suffix-10 fallback: 0"),
            QStringLiteral("suffix10-audit: threads affected: 0"),
            QStringLiteral("suffix10-audit: no affected threads to reveal."),
        }));
}

TEST_F(Suffix10AuditTest, WithoutAccessOneLineNamesTheStatus)
{
    bool libraryRead = false;
    const auto library = [&] {
        libraryRead = true;
        return smallLibrary();
    };
    // The single status line reports the raw authorization value; the fixture's initial state and
    // refused consent give different raw values.
    const QString open = QString::fromUtf8(
        "suffix10-audit: Contacts access not authorized (CNAuthorizationStatus raw=0) \u2014 nothing to audit (legacy "
        "and strict both resolve no contacts without access).");
    EXPECT_EQ(Suffix10Audit::runReport(true, library), QList<QString>{open});
    ContactsTestSupport::setConsent(false);
    EXPECT_EQ(Suffix10Audit::runReport(false, library),
              QList<QString>{QString(open).replace(QStringLiteral("raw=0"), QStringLiteral("raw=2"))});
    // Without access the library callback is never invoked, so the audit reads no stored threads.
    EXPECT_FALSE(libraryRead);
}

TEST_F(Suffix10AuditTest, OnlyOffTheMainThreadIsTheUserAsked)
{
    int prompts = 0;
    ContactsAuthorization::setAccessPrompt([&prompts](const QString&, ContactsAuthorization::Answer answer) {
        ++prompts;
        answer(true);
    });
    // On the main thread the prompt could never run while the audit waits for it.
    EXPECT_EQ(Suffix10Audit::runReport(false, smallLibrary).size(), 1);
    EXPECT_EQ(prompts, 0);

    // Off the main thread, runReport may prompt and wait for the answer.
    QFuture<QList<QString>> report = QtConcurrent::run([] { return Suffix10Audit::runReport(false, smallLibrary); });
    const QDeadlineTimer deadline(TestSupport::hangGuardMilliseconds);
    // This thread keeps processing events so that a prompt waiting on it can run and answer. The
    // deadline stops the loop instead of hanging if it never does.
    while (!report.isFinished() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    ASSERT_TRUE(report.isFinished());
    // The prompt granted access, so the four count lines follow; there is no reveal line because
    // false was passed.
    EXPECT_EQ(report.result().size(), 4);
    EXPECT_EQ(prompts, 1);
}
