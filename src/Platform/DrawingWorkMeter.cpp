#include "Platform/DrawingWorkMeter.h"

#include <QImage>
#include <QPaintEngine>
#include <QPainterPath>
#include <QPen>
#include <QTransform>

#include <algorithm>
#include <climits>
#include <cmath>

namespace {

// Work in the units of the budget, measured on Qt's raster engine at a thumbnail's size. Filling or stroking takes
// about 16 of them for each pixel it covers and a scaled picture about 24; an outline costs about a hundred a point,
// and its rasteriser about 60 for each row of the picture that an edge crosses when it is filled and 250 when it is
// stroked wide, so that a few crossing lines across the whole picture cost more than a great many small shapes. Any
// drawing call costs a thousand. Text is drawn from cached glyphs and costs its characters and what it covers.
constexpr qint64 pixelWork = 16;
constexpr qint64 picturePixelWork = 24;
constexpr qint64 pointWork = 100;
constexpr qint64 fillRowWork = 60;
constexpr qint64 strokeRowWork = 250;
constexpr qint64 callWork = 1'000;
constexpr qint64 characterWork = 200;

// A length in whole pixels, at most `most`: nothing for one that is not a positive number, as hostile coordinates may
// make it.
qint64 wholePixels(qreal length, qreal most)
{
    return length > 0 ? qint64(std::min(length, most)) : 0;
}

} // namespace

class DrawingWorkMeter::Engine : public QPaintEngine {
public:
    explicit Engine(QSize size) : QPaintEngine(QPaintEngine::AllFeatures), m_bounds(QPointF(0, 0), QSizeF(size)) {}

    qint64 work() const { return m_work; }

    bool begin(QPaintDevice*) override { return true; }
    bool end() override { return true; }
    Type type() const override { return QPaintEngine::User; }

    void updateState(const QPaintEngineState& changed) override
    {
        if (changed.state() & QPaintEngine::DirtyTransform)
            m_transform = changed.transform();
        if (changed.state() & QPaintEngine::DirtyPen)
            m_pen = changed.pen();
        if (changed.state() & QPaintEngine::DirtyBrush)
            m_brush = changed.brush();
    }

    void drawPath(const QPainterPath& path) override
    {
        addOutline(
            path.elementCount(),
            [&path](int index) { return QPointF(path.elementAt(index).x, path.elementAt(index).y); },
            [&path](int index) { return path.elementAt(index).isMoveTo(); }, false);
    }

    void drawPolygon(const QPointF* points, int pointCount, PolygonDrawMode mode) override
    {
        addOutline(
            pointCount, [points](int index) { return points[index]; }, [](int index) { return index == 0; },
            mode == PolylineMode);
    }

    void drawPixmap(const QRectF& target, const QPixmap&, const QRectF&) override { addPicture(target); }

    void drawImage(const QRectF& target, const QImage&, const QRectF&, Qt::ImageConversionFlags) override
    {
        addPicture(target);
    }

    void drawTiledPixmap(const QRectF& target, const QPixmap&, const QPointF&) override { addPicture(target); }

    void drawTextItem(const QPointF& origin, const QTextItem& text) override
    {
        const QRectF box(origin.x(), origin.y() - text.ascent(), text.width(), text.ascent() + text.descent());
        add(callWork + text.text().size() * characterWork + pixelsCovered(m_transform.mapRect(box)) * pixelWork);
    }

private:
    void add(qint64 work) { m_work = std::min(m_work + work, LLONG_MAX / 2); }

    // What the picture holds of a box on it, in whole pixels.
    qint64 pixelsCovered(const QRectF& onPicture) const
    {
        const QRectF covered = onPicture.intersected(m_bounds);
        if (!(covered.width() > 0 && covered.height() > 0))
            return 0;
        return (wholePixels(covered.width(), m_bounds.width()) + 1) *
               (wholePixels(covered.height(), m_bounds.height()) + 1);
    }

    // The rows of the picture that an edge between the two points crosses, one at least.
    qint64 rowsCrossed(QPointF from, QPointF to) const
    {
        const qreal top = std::max<qreal>(std::min(from.y(), to.y()), 0);
        const qreal bottom = std::min<qreal>(std::max(from.y(), to.y()), m_bounds.height());
        return 1 + wholePixels(bottom - top, m_bounds.height());
    }

    // An outline of `count` points, each subpath closed as filling closes it; curves are taken along their control
    // points, which the curve never leaves.
    template <typename PointAt, typename StartsSubpath>
    void addOutline(int count, PointAt pointAt, StartsSubpath startsSubpath, bool outlineOnly)
    {
        const bool filled = !outlineOnly && m_brush.style() != Qt::NoBrush;
        const bool stroked = m_pen.style() != Qt::NoPen;
        qint64 rows = 0;
        QPointF start;
        QPointF previous;
        QPointF topLeft;
        QPointF bottomRight;
        for (int index = 0; index < count; ++index) {
            const QPointF point = m_transform.map(pointAt(index));
            if (startsSubpath(index)) {
                if (index > 0)
                    rows += rowsCrossed(previous, start);
                start = point;
            } else {
                rows += rowsCrossed(previous, point);
            }
            previous = point;
            topLeft = index == 0 ? point : QPointF(std::min(topLeft.x(), point.x()), std::min(topLeft.y(), point.y()));
            bottomRight = index == 0
                              ? point
                              : QPointF(std::max(bottomRight.x(), point.x()), std::max(bottomRight.y(), point.y()));
        }
        if (count > 0)
            rows += rowsCrossed(previous, start);
        QRectF bounds(topLeft, bottomRight);
        qint64 work = callWork + count * pointWork;
        if (filled)
            work += rows * fillRowWork + pixelsCovered(bounds) * pixelWork;
        if (stroked) {
            // A cosmetic pen is as wide on the picture as it is given, any other as wide as the shape is scaled.
            const qreal width = std::max<qreal>(m_pen.widthF(), 1);
            const qreal onPicture = m_pen.isCosmetic() ? width : width * std::sqrt(std::abs(m_transform.determinant()));
            const qreal half = wholePixels(onPicture, m_bounds.height()) / 2.0;
            bounds.adjust(-half, -half, half, half);
            work += (rows + count * (wholePixels(onPicture, m_bounds.height()) + 1)) * strokeRowWork +
                    pixelsCovered(bounds) * pixelWork;
        }
        add(work);
    }

    void addPicture(const QRectF& target)
    {
        add(callWork + pixelsCovered(m_transform.mapRect(target)) * picturePixelWork);
    }

    QRectF m_bounds;
    QTransform m_transform;
    QPen m_pen;
    QBrush m_brush;
    qint64 m_work = 0;
};

DrawingWorkMeter::DrawingWorkMeter(QSize size) : m_size(size), m_engine(std::make_unique<Engine>(size)) {}

DrawingWorkMeter::~DrawingWorkMeter() = default;

QPaintEngine* DrawingWorkMeter::paintEngine() const
{
    return m_engine.get();
}

qint64 DrawingWorkMeter::work() const
{
    return m_engine->work();
}

int DrawingWorkMeter::metric(PaintDeviceMetric metric) const
{
    // Text and lengths in physical units come out as they would on a picture of the same size.
    static const int picturesDpi = QImage(1, 1, QImage::Format_ARGB32_Premultiplied).logicalDpiX();
    switch (metric) {
    case PdmWidth:
        return m_size.width();
    case PdmHeight:
        return m_size.height();
    case PdmWidthMM:
        return qRound(m_size.width() * 25.4 / picturesDpi);
    case PdmHeightMM:
        return qRound(m_size.height() * 25.4 / picturesDpi);
    case PdmNumColors:
        return INT_MAX;
    case PdmDepth:
        return 32;
    case PdmDpiX:
    case PdmDpiY:
    case PdmPhysicalDpiX:
    case PdmPhysicalDpiY:
        return picturesDpi;
    case PdmDevicePixelRatio:
        return 1;
    case PdmDevicePixelRatioScaled:
        return int(devicePixelRatioFScale());
    }
    return QPaintDevice::metric(metric);
}
