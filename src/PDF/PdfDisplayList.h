#pragma once

#include "PDF/PdfTextMeasurer.h"

#include <QColor>
#include <QLineF>
#include <QList>
#include <QRectF>
#include <QString>
#include <variant>

enum class PdfShapeKind { rectangle, roundedRectangle, oval, line };

// A filled rectangle, rounded rectangle or oval, or a stroked line.
struct PdfShape {
    PdfShapeKind kind = PdfShapeKind::rectangle;
    QRectF rect;
    qreal radius = 0;
    QLineF line;
    qreal lineWidth = 0;
    QColor color;

    friend bool operator==(const PdfShape&, const PdfShape&) = default;
};

// Text drawn into a rectangle: only the broken lines listed are drawn, each on its baseline.
struct PdfTextItem {
    QString text;
    PdfFont font;
    QColor color;
    QRectF rect;
    QList<PdfLineBox> lines;

    friend bool operator==(const PdfTextItem&, const PdfTextItem&) = default;
};

using PdfDrawItem = std::variant<PdfShape, PdfTextItem>;

// One page's drawing in painting order; units are points, origin at the page's top left.
struct PdfPage {
    QList<PdfDrawItem> items;
};

struct PdfDisplayList {
    QSizeF pageSize{612, 792};
    QList<PdfPage> pages;
};
