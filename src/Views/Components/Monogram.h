#pragma once

#include <QColor>
#include <QList>
#include <QPixmap>
#include <QString>
#include <optional>

class QPainter;
class QRectF;

// A person without a photo: a circle in one of ten colours chosen by a stable hash of a key, with the
// name's initials, or a person glyph when the name gives none.
class Monogram {
public:
    static const QList<QColor>& palette();

    static std::optional<QString> initials(const QString& displayName);
    // True for a text that reads as a phone number or e-mail address.
    static bool looksLikeUnresolvedHandle(const QString& text);
    static int paletteIndex(const QString& key);

    // The drawn monogram, cached by initials, colour, diameter and pixel ratio.
    static QPixmap pixmap(const QString& displayName, const QString& paletteKey, int diameter, qreal devicePixelRatio);
    static void paint(QPainter& painter, const QRectF& rect, const QString& displayName, const QString& paletteKey);

    static void clearCache();
};
