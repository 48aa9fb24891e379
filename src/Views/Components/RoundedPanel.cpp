/*
 * Paints a rounded rectangle or capsule in one of three palette-derived fills on every repaint;
 * child widgets lie on top of it.
 */
#include "Views/Components/RoundedPanel.h"

#include "Views/Components/ViewStyle.h"

#include <QPainter>
#include <QPainterPath>

RoundedPanel::RoundedPanel(qreal radius, Fill fill, QWidget* parent) : QWidget(parent), m_radius(radius), m_fill(fill)
{
    setAttribute(Qt::WA_TranslucentBackground);
}

void RoundedPanel::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The half-pixel inset keeps the material fill's one-pixel outline inside the widget and on
    // pixel centres.
    const QRectF bounds = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    // With a negative radius, a panel 30 high gets a radius of 14.5, half the inset bounds' height
    // of 29.
    const qreal radius = m_radius < 0 ? bounds.height() / 2.0 : ViewStyle::points(m_radius);
    QPainterPath shape;
    shape.addRoundedRect(bounds, radius, radius);
    switch (m_fill) {
    case Fill::controlBackground:
        painter.fillPath(shape, ViewStyle::controlBackground(palette()));
        break;
    case Fill::windowBackground:
        painter.fillPath(shape, ViewStyle::windowBackground(palette()));
        break;
    case Fill::material:
        painter.fillPath(shape, ViewStyle::withAlpha(ViewStyle::windowBackground(palette()), 0.92));
        painter.setPen(QPen(ViewStyle::separator(palette()), 1.0));
        painter.drawPath(shape);
        break;
    }
}
