/*
 * radii picks one radius per corner, and path walks the outline clockwise from the top edge, with
 * a straight edge and then a quarter arc at each corner, each arc sized by that corner's radius.
 */
#include "Views/ChatBubbleShape.h"

ChatBubbleShape::Radii ChatBubbleShape::radii() const
{
    // The order is topLeft, topRight, bottomRight, bottomLeft; the last outgoing bubble gets
    // tailRadius at bottom right, and the last incoming one gets it at bottom left.
    return Radii{radius, radius, isLastInRun && isOutgoing ? tailRadius : radius,
                 isLastInRun && !isOutgoing ? tailRadius : radius};
}

QPainterPath ChatBubbleShape::path(const QRectF& rect) const
{
    const Radii r = radii();
    QPainterPath path;
    // Qt's angles run counter-clockwise with y up, so the clockwise walk of a y-down rectangle uses negative sweeps.
    path.moveTo(rect.left() + r.topLeft, rect.top());
    path.lineTo(rect.right() - r.topRight, rect.top());
    // The arc box is the 2r square in the corner, going from 90 (top) to 0 (right).
    path.arcTo(QRectF(rect.right() - 2 * r.topRight, rect.top(), 2 * r.topRight, 2 * r.topRight), 90, -90);
    path.lineTo(rect.right(), rect.bottom() - r.bottomRight);
    path.arcTo(QRectF(rect.right() - 2 * r.bottomRight, rect.bottom() - 2 * r.bottomRight, 2 * r.bottomRight,
                      2 * r.bottomRight),
               0, -90);
    path.lineTo(rect.left() + r.bottomLeft, rect.bottom());
    // From 270 (bottom) to 180 (left), ending at the left edge.
    path.arcTo(QRectF(rect.left(), rect.bottom() - 2 * r.bottomLeft, 2 * r.bottomLeft, 2 * r.bottomLeft), 270, -90);
    path.lineTo(rect.left(), rect.top() + r.topLeft);
    path.arcTo(QRectF(rect.left(), rect.top(), 2 * r.topLeft, 2 * r.topLeft), 180, -90);
    path.closeSubpath();
    return path;
}
