#include "Views/FirstPaintExit.h"

#include <QCoreApplication>
#include <QEvent>
#include <QTimer>
#include <QWidget>

#include <cstdio>

bool FirstPaintExit::isRequested()
{
    return qEnvironmentVariable("MORROWLARK_EXIT_AFTER_FIRST_PAINT") == QStringLiteral("1");
}

QByteArray FirstPaintExit::line()
{
    return QByteArrayLiteral("first paint");
}

void FirstPaintExit::arm(QWidget* widget, int status)
{
    if (!widget || !isRequested())
        return;
    // An opaque child that covers the whole widget is painted instead of it, so every descendant is watched.
    auto* filter = new FirstPaintExit(widget, status);
    widget->installEventFilter(filter);
    for (QWidget* child : widget->findChildren<QWidget*>())
        child->installEventFilter(filter);
}

FirstPaintExit::FirstPaintExit(QWidget* widget, int status) : QObject(widget), m_status(status) {}

bool FirstPaintExit::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::Paint && !m_fired) {
        m_fired = true;
        // The paint event comes before the widget draws; the next turn of the loop comes after the flush.
        const int status = m_status;
        QTimer::singleShot(0, qApp, [status] {
            std::fputs(line().constData(), stdout);
            std::fputc('\n', stdout);
            std::fflush(stdout);
            QCoreApplication::exit(status);
        });
    }
    return QObject::eventFilter(watched, event);
}
