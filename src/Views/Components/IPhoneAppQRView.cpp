/*
 * Shows a fixed-size QR code of the companion app's download address above a wrapped caption. The
 * constructor encodes the address with qrImage, which turns the libqrencode module grid into a
 * greyscale bitmap. It hands that bitmap to a private widget that paints it scaled into a rounded
 * white square without smoothing, so the modules keep hard edges. When encoding fails, only the
 * caption appears.
 */
#include "Views/Components/IPhoneAppQRView.h"

#include "Views/Components/MorrowlarkAppLinks.h"
#include "Views/Components/ViewStyle.h"

#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include <qrencode.h>

#include <cstring>
#include <memory>

namespace {

// Draws the code unsmoothed in a fixed square, on white, with rounded corners.
class QRCodeImageView : public QWidget {
public:
    QRCodeImageView(QImage image, QWidget* parent) : QWidget(parent), m_image(std::move(image))
    {
        // The bitmap is stretched or shrunk to fit this square; for example, a 25-module code at
        // scale 8 is (25 + 8) × 8 = 264 pixels and is drawn at 140.
        setFixedSize(140, 140);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath rounded;
        rounded.addRoundedRect(QRectF(rect()), 8, 8);
        painter.fillPath(rounded, Qt::white);
        painter.setClipPath(rounded);
        // Turned off after antialiasing is set, so the scaled modules keep hard edges instead of
        // blurring into grey.
        painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
        painter.drawImage(QRectF(rect()), m_image);
    }

private:
    QImage m_image;
};

} // namespace

IPhoneAppQRView::IPhoneAppQRView(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("iPhoneAppQRView"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(16, 16, 16, 16);
    layout->setSpacing(10);
    const QImage image = qrImage(MorrowlarkAppLinks::iPhoneAppURL().toString(QUrl::FullyEncoded), 8);
    if (!image.isNull()) {
        auto* code = new QRCodeImageView(image, this);
        code->setObjectName(QStringLiteral("iPhoneAppQRImage"));
        layout->addWidget(code, 0, Qt::AlignHCenter);
    }
    auto* caption =
        new QLabel(QStringLiteral("Point your iPhone's camera at this code to get Morrowlark for iPhone."), this);
    caption->setObjectName(QStringLiteral("iPhoneAppQRCaption"));
    caption->setTextFormat(Qt::PlainText);
    caption->setWordWrap(true);
    caption->setAlignment(Qt::AlignHCenter);
    caption->setFixedWidth(200);
    caption->setFont(ViewStyle::systemFont(12));
    ViewStyle::setSecondary(caption);
    layout->addWidget(caption, 0, Qt::AlignHCenter);
}

QImage IPhoneAppQRView::qrImage(const QString& text, int scale)
{
    const QByteArray bytes = text.toUtf8();
    if (bytes.isEmpty() || scale < 1)
        return {};
    // Version 0 lets the library pick the smallest symbol that holds the bytes; the unique_ptr
    // frees the result on every return path.
    const std::unique_ptr<QRcode, decltype(&QRcode_free)> code(
        QRcode_encodeData(static_cast<int>(bytes.size()), reinterpret_cast<const unsigned char*>(bytes.constData()), 0,
                          QR_ECLEVEL_M),
        &QRcode_free);
    if (!code)
        return {};
    const int modules = code->width;
    const int side = (modules + 2 * quietZoneModules) * scale;
    QImage image(side, side, QImage::Format_Grayscale8);
    // Starting all white gives the quiet zone and the light modules without drawing them.
    image.fill(255);
    for (int y = 0; y < modules; ++y) {
        for (int x = 0; x < modules; ++x) {
            // The lowest bit of each module byte is its colour; the others describe its role in the symbol.
            if ((code->data[y * modules + x] & 1) == 0)
                continue;
            const int left = (x + quietZoneModules) * scale;
            const int top = (y + quietZoneModules) * scale;
            for (int row = top; row < top + scale; ++row)
                std::memset(image.scanLine(row) + left, 0, static_cast<size_t>(scale));
        }
    }
    return image;
}
