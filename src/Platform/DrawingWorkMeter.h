#pragma once

#include <QPaintDevice>
#include <QSize>
#include <QtGlobal>

#include <memory>

// A paint device that draws nothing and adds up what drawing the same on a picture of its size would cost, so that a
// document can be measured before a single pixel is painted. Filling and stroking cost what they cover on the
// picture, which a few bytes can make the whole of it many thousand times over; outlines cost their points, text its
// characters. The units are those of SvgDocumentBudget::maximumDrawingWork.
class DrawingWorkMeter : public QPaintDevice {
public:
    explicit DrawingWorkMeter(QSize size);
    ~DrawingWorkMeter() override;

    DrawingWorkMeter(const DrawingWorkMeter&) = delete;
    DrawingWorkMeter& operator=(const DrawingWorkMeter&) = delete;

    QPaintEngine* paintEngine() const override;
    qint64 work() const;

protected:
    int metric(PaintDeviceMetric metric) const override;

private:
    class Engine;

    QSize m_size;
    std::unique_ptr<Engine> m_engine;
};
