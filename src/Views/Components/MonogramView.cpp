/*
 * Shows a person's monogram in a fixed square, painting the cached Monogram pixmap for the
 * widget's width and pixel ratio on every repaint; the accessible name is the display name.
 */
#include "Views/Components/MonogramView.h"

#include "Views/Components/Monogram.h"

#include <QPainter>

MonogramView::MonogramView(const QString& displayName, const QString& paletteKey, int size, QWidget* parent)
    : QWidget(parent), m_displayName(displayName), m_paletteKey(paletteKey)
{
    setFixedSize(size, size);
    setAccessibleName(displayName);
}

void MonogramView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.drawPixmap(rect(), Monogram::pixmap(m_displayName, m_paletteKey, width(), devicePixelRatioF()));
}
