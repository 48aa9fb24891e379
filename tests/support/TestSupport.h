#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QtCore/qtestsupport_core.h>
#include <ostream>
#include <utility>

// Failures show texts as texts; gtest finds this beside QString, in the global namespace.
inline void PrintTo(const QString& text, std::ostream* stream)
{
    *stream << '"' << text.toStdString() << '"';
}

namespace TestSupport {

// How long a test waits for something it expects before it gives up. It only ends a hang: a busy machine may take
// many times the usual time over any step, so no test reads speed from a wait.
inline constexpr int hangGuardMilliseconds = 60'000;

// Runs the event loop until the condition holds; false when it still does not after the hang guard.
template <typename Condition> bool waitUntil(Condition condition)
{
    return QTest::qWaitFor(std::move(condition), hangGuardMilliseconds);
}

// Pins the time zone (America/New_York), the locale (en_US.UTF-8) and headless Qt for the whole process, so a
// test binary run by hand gives the texts it gives under ctest; call it first in main.
void pinTestEnvironment();

// Points HOME and the XDG config, data and cache folders into the folder, so that settings, the library and
// caches of a test run never touch the user's own.
void enterPrivateHome(const QString& folder);

// Copies the vCard files of tests/fixtures/contacts, with their subfolders, into the folder.
void copyFixtureContacts(const QString& targetFolder);

// Path of a file under tests/fixtures.
QString fixturePath(const QString& relativePath);
QByteArray readFixture(const QString& relativePath);

// An instant from an ISO 8601 text with its offset, e.g. "2024-03-10T01:59:59-05:00".
QDateTime instant(const QString& isoText);

// Fills the pipe through its writing end until it takes no more, as an output that no one reads ends up, and leaves
// that end blocking; the bytes it now holds.
qsizetype fillPipe(int writer);

// Writes a seed for a fuzz target when the test script asks for seeds (MORROWLARK_FUZZ_SEEDS).
void writeFuzzSeed(const QString& target, const QString& name, const QByteArray& bytes);

} // namespace TestSupport
