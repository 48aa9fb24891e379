#include "Views/Components/SheetOverlay.h"

#include "Views/Components/RoundedPanel.h"
#include "Views/Components/ViewStyle.h"

#include <QEvent>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

SheetOverlay::SheetOverlay(qreal dimming, Geometry geometry, QWidget* parent)
    : QWidget(parent), m_dimming(dimming), m_geometry(geometry)
{
    setAttribute(Qt::WA_TranslucentBackground);
    // Clicks on the dimming layer stop here instead of reaching the screen underneath.
    setAttribute(Qt::WA_NoMousePropagation);
    m_panel = new RoundedPanel(20, RoundedPanel::Fill::windowBackground, this);
    m_panel->setObjectName(QStringLiteral("sheetPanel"));
    auto* layout = new QVBoxLayout(m_panel);
    layout->setContentsMargins(0, 0, 0, 0);
    if (parent) {
        parent->installEventFilter(this);
        setGeometry(parent->rect());
    }
}

void SheetOverlay::setContent(QWidget* content)
{
    delete m_content;
    m_content = content;
    if (content)
        m_panel->layout()->addWidget(content);
}

QRect SheetOverlay::panelGeometry() const
{
    const int margin = qRound(ViewStyle::points(m_geometry.margin));
    const QSize available = rect().marginsRemoved(QMargins(margin, margin, margin, margin)).size();
    const int width = std::max(ViewStyle::points(m_geometry.minimum.width()),
                               std::min<qreal>(ViewStyle::points(m_geometry.ideal.width()), available.width()));
    const int height = std::max(ViewStyle::points(m_geometry.minimum.height()),
                                std::min<qreal>(ViewStyle::points(m_geometry.ideal.height()), available.height()));
    QRect panel(0, 0, width, height);
    panel.moveCenter(rect().center());
    return panel;
}

bool SheetOverlay::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == parentWidget() && event->type() == QEvent::Resize)
        setGeometry(parentWidget()->rect());
    return QWidget::eventFilter(watched, event);
}

void SheetOverlay::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillRect(rect(), QColor(0, 0, 0, qRound(m_dimming * 255)));
    // A soft shadow under the panel, offset downwards, built from a few widening translucent outlines.
    const QRectF panel = QRectF(m_panel->geometry()).translated(0, ViewStyle::points(18));
    const qreal radius = ViewStyle::points(20);
    constexpr int steps = 8;
    for (int step = steps; step >= 1; --step) {
        const qreal spread = ViewStyle::points(32) * step / steps;
        QPainterPath path;
        path.addRoundedRect(panel.adjusted(-spread / 2, -spread / 2, spread / 2, spread / 2), radius + spread / 2,
                            radius + spread / 2);
        painter.fillPath(path, QColor(0, 0, 0, qRound(0.28 * 255 / steps)));
    }
}

void SheetOverlay::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    m_panel->setGeometry(panelGeometry());
}
