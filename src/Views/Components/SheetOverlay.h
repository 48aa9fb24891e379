#pragma once

#include <QPointer>
#include <QSize>
#include <QWidget>

class RoundedPanel;

// A panel floating in the middle of its parent over a dimming layer that covers the parent and swallows
// clicks, so that nothing behind the panel can be used while it is up. It keeps itself the parent's size.
class SheetOverlay : public QWidget {
    Q_OBJECT

public:
    struct Geometry {
        QSize minimum;
        QSize ideal;
        int margin = 32;
    };

    SheetOverlay(qreal dimming, Geometry geometry, QWidget* parent);

    // Takes ownership of `content` and shows it in the panel; a previous content is deleted.
    void setContent(QWidget* content);
    QWidget* content() const { return m_content; }

    QRect panelGeometry() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    qreal m_dimming;
    Geometry m_geometry;
    RoundedPanel* m_panel;
    QPointer<QWidget> m_content;
};
