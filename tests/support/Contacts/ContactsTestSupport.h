#pragma once

#include "Contacts/ContactIndexBuilder.h"
#include "support/TestSupport.h"

#include <QFuture>
#include <QString>

#include <gtest/gtest.h>

namespace ContactsTestSupport {

// The index of the contacts in tests/fixtures/contacts, photos included.
ContactIndexBuilder::Indexes fixtureIndexes();

// Replaces the contents of the default contacts folder with a copy of the fixture folder, or empties it.
void installFixtureContacts();
void removeContacts();

// Forgets the user's answer to the consent prompt and removes the installed prompt.
void resetConsent();
void setConsent(bool granted);

// Runs the event loop until the future finishes (at most ten seconds).
bool waitFor(const QFuture<void>& future);

// Tests that start with the fixture contacts in the contacts folder and no answer to the consent prompt.
class FixtureContactsTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
};

} // namespace ContactsTestSupport
