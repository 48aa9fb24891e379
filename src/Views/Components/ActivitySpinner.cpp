/*
 * A fixed-size wheel whose diameter comes from one of three sizes, scaled by ViewStyle::points. A
 * QBasicTimer runs only between show and hide and moves m_phase on one spoke every 80 ms. Each
 * paint draws twelve spokes, and each spoke's alpha depends on how far it trails that phase.
 */
#include "Views/Components/ActivitySpinner.h"

#include "Views/Components/ViewStyle.h"

#include <QPainter>
#include <QTimerEvent>

#include <cmath>

namespace {

int diameterFor(ActivitySpinner::Size size)
{
    switch (size) {
    case ActivitySpinner::Size::small:
        return 16;
    case ActivitySpinner::Size::regular:
        return 20;
    case ActivitySpinner::Size::large:
        return 32;
    }
    // Reached only for a value outside the enum's cases.
    return 20;
}

} // namespace

ActivitySpinner::ActivitySpinner(Size size, QWidget* parent) : QWidget(parent), m_diameter(diameterFor(size))
{
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setAttribute(Qt::WA_TranslucentBackground);
}

QSize ActivitySpinner::sizeHint() const
{
    const int side = qRound(ViewStyle::points(m_diameter));
    return {side, side};
}

void ActivitySpinner::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Drawn in the smaller side and centred, so a stretched widget still shows a round wheel.
    const qreal side = std::min(width(), height());
    const qreal outer = side / 2.0;
    const qreal inner = outer * 0.45;
    // At least 1.5 wide; a side of 20 gives 20 / 11 ≈ 1.82.
    const qreal thickness = std::max(1.5, side / 11.0);
    painter.translate(width() / 2.0, height() / 2.0);
    const QColor base = ViewStyle::primaryText(palette());
    for (int spoke = 0; spoke < spokeCount; ++spoke) {
        // The leading spoke is darkest and the ones behind it fade, which reads as turning clockwise.
        const int age = (m_phase - spoke + spokeCount) % spokeCount;
        // Age 0 gives 0.85 and age 11 gives 0.2, linear in between.
        const qreal alpha = 0.85 - 0.65 * age / (spokeCount - 1);
        QPen pen(ViewStyle::withAlpha(base, alpha), thickness, Qt::SolidLine, Qt::RoundCap);
        painter.setPen(pen);
        const qreal angle = 2.0 * M_PI * spoke / spokeCount;
        // With y pointing down, spoke 0 points up and spoke 3 points right.
        const QPointF direction(std::sin(angle), -std::cos(angle));
        // The outer end is pulled in by half the thickness so the round cap stays inside the
        // circle.
        painter.drawLine(direction * inner, direction * (outer - thickness / 2.0));
    }
}

void ActivitySpinner::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    m_timer.start(80, this);
}

void ActivitySpinner::hideEvent(QHideEvent* event)
{
    m_timer.stop();
    QWidget::hideEvent(event);
}

void ActivitySpinner::timerEvent(QTimerEvent* event)
{
    // Other timers go to the base class.
    if (event->timerId() != m_timer.timerId()) {
        QWidget::timerEvent(event);
        return;
    }
    m_phase = (m_phase + 1) % spokeCount;
    update();
}
