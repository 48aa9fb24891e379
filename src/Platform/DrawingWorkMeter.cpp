#include "Platform/DrawingWorkMeter.h"

#include <QImage>
#include <QPaintEngine>
#include <QPainterPath>
#include <QPen>
#include <QTransform>

#include <algorithm>
#include <climits>

namespace {

// Work in the units of the budget, measured on Qt's raster engine: antialiased filling or stroking takes about 16 of
// them for each pixel it covers, a scaled picture about 24, and every point of an outline about a hundred, besides
// the thousand any drawing call costs. Text is drawn from cached glyphs.
constexpr qint64 pixelWork = 16;
constexpr qint64 picturePixelWork = 24;
constexpr qint64 pointWork = 100;
constexpr qint64 callWork = 1'000;
constexpr qint64 characterWork = 200;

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

    void drawPath(const QPainterPath& path) override { addShape(path.controlPointRect(), path.elementCount()); }

    void drawPolygon(const QPointF* points, int pointCount, PolygonDrawMode mode) override
    {
        QPolygonF polygon;
        polygon.reserve(pointCount);
        for (int index = 0; index < pointCount; ++index)
            polygon.append(points[index]);
        addShape(polygon.boundingRect(), pointCount, mode == PolylineMode);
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
        add(callWork + text.text().size() * characterWork + coveredPixels(box) * pixelWork);
    }

private:
    void add(qint64 work) { m_work = std::min(m_work + work, LLONG_MAX / 2); }

    // What the picture holds of the box once it is placed, in whole pixels.
    qint64 coveredPixels(const QRectF& box) const
    {
        const QRectF covered = m_transform.mapRect(box).intersected(m_bounds);
        return covered.isEmpty() ? 0 : qint64(covered.width() + 1) * qint64(covered.height() + 1);
    }

    void addShape(QRectF bounds, qint64 points, bool outlineOnly = false)
    {
        const bool filled = !outlineOnly && m_brush.style() != Qt::NoBrush;
        const bool stroked = m_pen.style() != Qt::NoPen;
        if (stroked) {
            // A cosmetic pen is as wide on the picture as it is given, any other as wide as the shape is scaled.
            const qreal half = m_pen.isCosmetic() ? 0 : std::max<qreal>(m_pen.widthF(), 1) / 2;
            bounds.adjust(-half, -half, half, half);
        }
        const qint64 coverings = (filled ? 1 : 0) + (stroked ? 1 : 0);
        add(callWork + points * pointWork + coveredPixels(bounds) * pixelWork * coverings);
    }

    void addPicture(const QRectF& target) { add(callWork + coveredPixels(target) * picturePixelWork); }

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
