#pragma once

#include <QPointer>
#include <QSize>
#include <QWidget>

class QScrollArea;
class RoundedPanel;

// A panel floating in the middle of its parent over a dimming layer that covers the parent and swallows
// clicks, so that nothing behind the panel can be used while it is up. It keeps itself the parent's size, and
// the panel shrinks with the parent; content taller than the panel scrolls. While it is the topmost sheet the
// keyboard focus stays inside it, and when it goes the focus returns to where it was before it came.
class SheetOverlay : public QWidget {
    Q_OBJECT

public:
    struct Geometry {
        // The panel keeps this size, or the content's minimum when that is larger, while the parent has room for
        // it and the margin, and gives up the margin before it gives up its size.
        QSize minimum;
        QSize ideal;
        int margin = 32;
    };

    // The least space left around the panel in a parent too small for the panel's minimum.
    static constexpr int tightMargin = 12;

    SheetOverlay(qreal dimming, Geometry geometry, QWidget* parent);
    ~SheetOverlay() override;

    // Takes ownership of `content` and shows it in the panel; a previous content is deleted.
    void setContent(QWidget* content);
    QWidget* content() const { return m_content; }

    QRect panelGeometry() const;
    // Moves the focus into the content: to the child the content gave the focus to, else to its first child
    // that takes the focus from the keyboard.
    void focusContent();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    bool focusNextPrevChild(bool next) override;
    void hideEvent(QHideEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    bool isTopmost() const;
    bool takesFocus(const QWidget* widget) const;
    QWidget* firstFocusable() const;
    void keepFocusInside(QWidget* previous, QWidget* current);
    void giveFocusBack();

    qreal m_dimming;
    Geometry m_geometry;
    RoundedPanel* m_panel;
    QScrollArea* m_scroll;
    QPointer<QWidget> m_content;
    QPointer<QWidget> m_contentFocus;
    // Where the focus was in the sheet's window when the sheet came up.
    QPointer<QWidget> m_focusBefore;
    QMetaObject::Connection m_focusWatch;
};
