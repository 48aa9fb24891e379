#include "Views/Components/SheetOverlay.h"

#include "Views/Components/RoundedPanel.h"
#include "Views/Components/ViewStyle.h"

#include <QApplication>
#include <QEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QVBoxLayout>

namespace {

// One side of the panel: the ideal while it fits inside the margins, down to the minimum, then down to what the
// parent leaves inside the tight margins.
int panelExtent(int parent, int minimum, int ideal, int margin)
{
    const int roomy = std::min(ideal, parent - 2 * margin);
    if (roomy >= minimum)
        return roomy;
    return std::max(0, std::min(minimum, parent - 2 * qRound(ViewStyle::points(SheetOverlay::tightMargin))));
}

} // namespace

SheetOverlay::SheetOverlay(qreal dimming, Geometry geometry, QWidget* parent)
    : QWidget(parent), m_dimming(dimming), m_geometry(geometry),
      // The window's own focus, which it keeps while a dialog of its own (a question, the password) has the keyboard.
      m_focusBefore(parent ? parent->window()->focusWidget() : QApplication::focusWidget())
{
    setAttribute(Qt::WA_TranslucentBackground);
    // Clicks on the dimming layer stop here instead of reaching the screen underneath.
    setAttribute(Qt::WA_NoMousePropagation);
    m_panel = new RoundedPanel(20, RoundedPanel::Fill::windowBackground, this);
    m_panel->setObjectName(QStringLiteral("sheetPanel"));
    auto* layout = new QVBoxLayout(m_panel);
    layout->setContentsMargins(0, 0, 0, 0);
    m_scroll = ViewStyle::verticalScrollArea(QStringLiteral("sheetScroll"), m_panel);
    layout->addWidget(m_scroll);
    // The content asks for a new layout through the viewport when what it needs changes.
    m_scroll->viewport()->installEventFilter(this);
    if (parent) {
        parent->installEventFilter(this);
        setGeometry(parent->rect());
    }
    m_focusWatch = connect(qApp, &QApplication::focusChanged, this, &SheetOverlay::keepFocusInside);
}

SheetOverlay::~SheetOverlay()
{
    // Hiding hands the focus back while the content still exists.
    if (isVisible())
        hide();
    // QWidget's destructor deletes the children after this one has run, and the focused one among them announces
    // its going to the whole application; the connection itself would last until QObject's destructor.
    disconnect(m_focusWatch);
}

void SheetOverlay::setContent(QWidget* content)
{
    delete m_scroll->takeWidget();
    m_content = content;
    if (!content)
        return;
    const bool paintsItself = content->autoFillBackground();
    // Moving the content into the panel forgets which child it gave the focus to, so that is noted first.
    m_contentFocus = content->focusWidget();
    m_scroll->setWidget(content);
    // The scroll area makes its widget fill its rectangle, which would square the panel's rounded corners.
    content->setAutoFillBackground(paintsItself);
    m_panel->setGeometry(panelGeometry());
}

QRect SheetOverlay::panelGeometry() const
{
    const int margin = qRound(ViewStyle::points(m_geometry.margin));
    QSize minimum(qRound(ViewStyle::points(m_geometry.minimum.width())),
                  qRound(ViewStyle::points(m_geometry.minimum.height())));
    QSize ideal(qRound(ViewStyle::points(m_geometry.ideal.width())),
                qRound(ViewStyle::points(m_geometry.ideal.height())));
    // Content that needs more than the panel's own minimum gets it where the parent has the room, so that it
    // scrolls only in a parent too small for it.
    if (m_content) {
        minimum = minimum.expandedTo(m_content->minimumSizeHint());
        ideal = ideal.expandedTo(minimum);
    }
    const int width = panelExtent(rect().width(), minimum.width(), ideal.width(), margin);
    const int height = panelExtent(rect().height(), minimum.height(), ideal.height(), margin);
    QRect panel(0, 0, width, height);
    panel.moveCenter(rect().center());
    return panel;
}

void SheetOverlay::focusContent()
{
    QWidget* target = m_content ? m_content->focusWidget() : nullptr;
    if (!target)
        target = m_contentFocus;
    if (!target || !target->isVisible() || !target->isEnabled())
        target = firstFocusable();
    (target ? target : this)->setFocus(Qt::OtherFocusReason);
}

bool SheetOverlay::isTopmost() const
{
    const QWidget* parent = parentWidget();
    if (!parent)
        return true;
    // Raising a sheet moves it to the end of its parent's children.
    const QObjectList& siblings = parent->children();
    for (auto sibling = siblings.crbegin(); sibling != siblings.crend(); ++sibling) {
        const auto* sheet = qobject_cast<const SheetOverlay*>(*sibling);
        if (sheet && sheet->isVisible())
            return sheet == this;
    }
    return true;
}

bool SheetOverlay::takesFocus(const QWidget* widget) const
{
    return widget && isAncestorOf(widget) && widget->isVisible() && widget->isEnabled() &&
           (widget->focusPolicy() & Qt::TabFocus);
}

QWidget* SheetOverlay::firstFocusable() const
{
    for (QWidget* widget = nextInFocusChain(); widget && widget != this; widget = widget->nextInFocusChain()) {
        if (takesFocus(widget))
            return widget;
    }
    return nullptr;
}

bool SheetOverlay::focusNextPrevChild(bool next)
{
    // A hidden sheet is on its way out: the focus goes back rather than to the next control inside.
    if (!isVisible()) {
        giveFocusBack();
        return true;
    }
    // Tab and Backtab, and a focused control that is disabled or hidden, move the focus around the sheet only.
    QWidget* start = QApplication::focusWidget();
    if (!start || !(start == this || isAncestorOf(start)))
        start = this;
    QWidget* widget = start;
    do {
        widget = next ? widget->nextInFocusChain() : widget->previousInFocusChain();
        if (takesFocus(widget)) {
            widget->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
            return true;
        }
    } while (widget && widget != start);
    if (!takesFocus(start))
        setFocus(Qt::OtherFocusReason);
    return true;
}

void SheetOverlay::keepFocusInside(QWidget* previous, QWidget* current)
{
    if (!current || current == this || isAncestorOf(current) || !isVisible() || current->window() != window() ||
        !isTopmost())
        return;
    // A shortcut or a click cannot hand the keyboard to the screen the sheet covers.
    QWidget* target = takesFocus(previous) ? previous : firstFocusable();
    (target ? target : this)->setFocus(Qt::OtherFocusReason);
}

void SheetOverlay::giveFocusBack()
{
    const QWidget* focus = QApplication::focusWidget();
    const bool focusIsHere = !focus || focus == this || isAncestorOf(focus) || !focus->isVisible();
    if (!focusIsHere || !m_focusBefore || m_focusBefore->window() != window() || !m_focusBefore->isVisible() ||
        !m_focusBefore->isEnabled())
        return;
    m_focusBefore->setFocus(Qt::OtherFocusReason);
}

void SheetOverlay::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    giveFocusBack();
}

bool SheetOverlay::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == parentWidget() && event->type() == QEvent::Resize)
        setGeometry(parentWidget()->rect());
    else if (watched == m_scroll->viewport() && event->type() == QEvent::LayoutRequest)
        m_panel->setGeometry(panelGeometry());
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
