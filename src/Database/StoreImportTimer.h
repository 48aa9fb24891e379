#pragma once

#include <QElapsedTimer>
#include <QString>
#include <optional>

// Logs the duration of each import step when MORROWLARK_IMPORT_TIMING is "1"; silent otherwise.
class StoreImportTimer {
public:
    explicit StoreImportTimer(QString label);

    void mark(const QString& step, std::optional<qint64> items = std::nullopt);

private:
    QString m_label;
    bool m_enabled = false;
    QElapsedTimer m_clock;
    qint64 m_lastNanos = 0;
};
