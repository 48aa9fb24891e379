#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>

namespace TestSupport {

// Path of a file under tests/fixtures.
QString fixturePath(const QString& relativePath);
QByteArray readFixture(const QString& relativePath);

// An instant from an ISO 8601 text with its offset, e.g. "2024-03-10T01:59:59-05:00".
QDateTime instant(const QString& isoText);

// Writes a seed for a fuzz target when the test script asks for seeds (MORROWLARK_FUZZ_SEEDS).
void writeFuzzSeed(const QString& target, const QString& name, const QByteArray& bytes);

} // namespace TestSupport
