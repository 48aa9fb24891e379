#pragma once

#include <QImage>
#include <QString>
#include <QWidget>

// The companion app's download page as a QR code with a caption.
class IPhoneAppQRView : public QWidget {
    Q_OBJECT

public:
    static constexpr int quietZoneModules = 4;

    explicit IPhoneAppQRView(QWidget* parent = nullptr);

    // The text as a QR code (error correction M), `scale` pixels per module inside a white quiet zone of four
    // modules; a null image for an empty text or one too long for any code.
    static QImage qrImage(const QString& text, int scale);
};
