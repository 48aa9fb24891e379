#pragma once

#include <QPainterPath>
#include <QRectF>

// The outline of a chat bubble: rounded corners, and a small corner on the sender's side at the bottom of
// the last bubble of a run.
struct ChatBubbleShape {
    bool isOutgoing = false;
    qreal radius = 17;
    bool isLastInRun = false;

    struct Radii {
        qreal topLeft;
        qreal topRight;
        qreal bottomRight;
        qreal bottomLeft;

        friend bool operator==(const Radii&, const Radii&) = default;
    };

    static constexpr qreal tailRadius = 4;

    Radii radii() const;
    // Radii are used as they are, even when the rectangle is smaller than them.
    QPainterPath path(const QRectF& rect) const;
};
