#pragma once

#include <QWidget>

// A container drawn as a rounded rectangle (or a capsule) filled with a palette colour; the fill follows the
// palette, so the same panel serves the light and the dark appearance.
class RoundedPanel : public QWidget {
    Q_OBJECT

public:
    enum class Fill {
        controlBackground,
        windowBackground,
        // A translucent wash of the window colour with a hairline edge, for controls floating over content.
        material,
    };

    // A negative radius draws a capsule: half the height, whatever the height becomes.
    RoundedPanel(qreal radius, Fill fill, QWidget* parent = nullptr);

    qreal radius() const { return m_radius; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    qreal m_radius;
    Fill m_fill;
};
