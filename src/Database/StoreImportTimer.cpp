#include "Database/StoreImportTimer.h"

#include "Database/StoreLog.h"

StoreImportTimer::StoreImportTimer(QString label)
    : m_label(std::move(label)), m_enabled(qEnvironmentVariable("MORROWLARK_IMPORT_TIMING") == u"1")
{
    m_clock.start();
}

void StoreImportTimer::mark(const QString& step, std::optional<qint64> items)
{
    if (!m_enabled)
        return;
    const qint64 now = m_clock.nsecsElapsed();
    const double delta = static_cast<double>(now - m_lastNanos) / 1e9;
    const double total = static_cast<double>(now) / 1e9;
    m_lastNanos = now;
    qCDebug(lcMorrowlarkStore, "[BriscoImportTiming] %s %s delta=%fs total=%fs items=%s", qUtf8Printable(m_label),
            qUtf8Printable(step), delta, total, items ? qUtf8Printable(QString::number(*items)) : "-");
}
