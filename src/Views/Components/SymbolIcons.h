#pragma once

#include <QColor>
#include <QIcon>
#include <QPixmap>
#include <QString>

// Named symbols as the views use them: the icon theme's icon where the theme has one, else a drawing of
// our own tinted to the colour it is drawn in.
class SymbolIcons {
public:
    static QIcon icon(const QString& symbolName, const QColor& tint);
    static QPixmap pixmap(const QString& symbolName, int logicalSize, const QColor& tint, qreal devicePixelRatio);
    // The freedesktop icon-theme name for a symbol; empty when only our own drawing stands for it.
    static QString themeName(const QString& symbolName);
    // Whether one of our own drawings exists for the symbol.
    static bool hasDrawing(const QString& symbolName);
};
