#pragma once

#include <QLoggingCategory>
#include <QString>
#include <optional>

// Times the steps of an import when MORROWLARK_IMPORT_TIMING is "1": each mark writes one
// "[BriscoImportTiming]" line at debug level with the time since the last mark and since creation.
class ImportPerformanceTimer {
public:
    ImportPerformanceTimer(QString label, const QLoggingCategory& logger);

    void mark(const QString& step, std::optional<qint64> items = std::nullopt);

    const QString& label() const { return m_label; }
    const QLoggingCategory& logger() const { return *m_logger; }
    bool enabled() const { return m_enabled; }
    quint64 startNanos() const { return m_startNanos; }
    quint64 lastNanos() const { return m_lastNanos; }

    // The monotonic clock the timer reads, in nanoseconds.
    static quint64 nowNanos();
    // The line that mark writes, kept apart so its format can be checked exactly.
    static QString line(const QString& label, const QString& step, quint64 deltaNanos, quint64 totalNanos,
                        std::optional<qint64> items);

private:
    QString m_label;
    const QLoggingCategory* m_logger;
    bool m_enabled;
    quint64 m_startNanos;
    quint64 m_lastNanos;
};
