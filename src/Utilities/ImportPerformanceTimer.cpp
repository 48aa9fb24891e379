#include "Utilities/ImportPerformanceTimer.h"

#include <QByteArray>
#include <ctime>
#include <utility>

ImportPerformanceTimer::ImportPerformanceTimer(QString label, const QLoggingCategory& logger)
    : m_label(std::move(label)), m_logger(&logger),
      m_enabled(qgetenv("MORROWLARK_IMPORT_TIMING") == QByteArrayLiteral("1")), m_startNanos(nowNanos()),
      m_lastNanos(m_startNanos)
{
}

quint64 ImportPerformanceTimer::nowNanos()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<quint64>(now.tv_sec) * 1'000'000'000ULL + static_cast<quint64>(now.tv_nsec);
}

QString ImportPerformanceTimer::line(const QString& label, const QString& step, quint64 deltaNanos, quint64 totalNanos,
                                     std::optional<qint64> items)
{
    const QByteArray itemsText = items ? QByteArray::number(*items) : QByteArrayLiteral("-");
    return QString::asprintf("[BriscoImportTiming] %s %s delta=%fs total=%fs items=%s", label.toUtf8().constData(),
                             step.toUtf8().constData(), static_cast<double>(deltaNanos) / 1'000'000'000.0,
                             static_cast<double>(totalNanos) / 1'000'000'000.0, itemsText.constData());
}

void ImportPerformanceTimer::mark(const QString& step, std::optional<qint64> items)
{
    if (!m_enabled)
        return;
    const quint64 now = nowNanos();
    const quint64 delta = now - m_lastNanos;
    const quint64 total = now - m_startNanos;
    m_lastNanos = now;
    qCDebug((*m_logger)).noquote() << line(m_label, step, delta, total, items);
}
