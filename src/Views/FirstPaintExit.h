#pragma once

#include <QObject>
#include <QPointer>

class QWidget;

// For start-up measurements: with MORROWLARK_EXIT_AFTER_FIRST_PAINT=1 the process prints one line once the
// first screen a user would see has been painted, and ends. Nothing happens without the variable.
class FirstPaintExit : public QObject {
    Q_OBJECT

public:
    static bool isRequested();
    static QByteArray line();

    // Watches `widget`; after its first paint has reached the screen, prints the line and exits with `status`.
    static void arm(QWidget* widget, int status);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    FirstPaintExit(QWidget* widget, int status);

    int m_status;
    bool m_fired = false;
};
