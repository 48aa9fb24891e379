/*
 * Turns a symbol name into an icon or a pixmap. It uses the freedesktop theme icon when the table
 * names one and the theme has it; otherwise it renders the SVG from the :/symbols/ resources at
 * device resolution and tints it. Rendered pixmaps go into QPixmapCache, keyed by name, size, tint
 * and ratio, so a repeated request skips the SVG work. icon() wraps the drawing in an engine that
 * renders at whatever size each paint asks for, while pixmap() renders once at the size given.
 */
#include "Views/Components/SymbolIcons.h"

#include <QFile>
#include <QHash>
#include <QIconEngine>
#include <QPainter>
#include <QPixmapCache>
#include <QSvgRenderer>
#include <utility>

namespace {

// Pairs a symbol name with a theme icon name. Plain char pointers let the table stay constexpr.
struct SymbolThemeName {
    const char* symbol;
    const char* theme;
};

// An empty theme name keeps a symbol on our own drawing even where a theme offers something similar.
constexpr SymbolThemeName kThemeNames[] = {
    {"house", "go-home"},
    {"trash", "edit-delete"},
    {"person.fill", ""},
    // Application shell
    {"xmark.circle.fill", ""},
    {"lock.fill", ""},
    // Library window
    {"magnifyingglass", "edit-find"},
    {"gearshape", "preferences-system"},
    {"square.and.arrow.up", "document-send"},
    {"iphone", "phone"},
    {"text.bubble", ""},
    {"tray", ""},
    {"tray.and.arrow.down", ""},
    {"tray.and.arrow.down.fill", ""},
    {"lock.shield", ""},
    {"person.crop.circle.badge.xmark", ""},
    {"person.text.rectangle", ""},
    {"hand.tap", ""},
    {"sidebar.left", ""},
    // Wi-Fi send: tinted drawings of our own, so the window keeps its accent, green and yellow.
    {"wifi", ""},
    {"iphone.radiowaves.left.and.right", ""},
    {"shippingbox", ""},
    {"iphone.and.arrow.forward", ""},
    {"checkmark.circle.fill", ""},
    {"exclamationmark.triangle.fill", ""},
    // Conversation view
    {"calendar", "x-office-calendar"},
    {"chevron.up", "go-up"},
    {"chevron.down", "go-down"},
    {"arrow.down.to.line.compact", ""},
    {"photo", ""},
    {"video", ""},
    {"waveform", ""},
    {"doc", ""},
    {"link", ""},
    {"paperclip", ""},
    {"play.fill", ""},
};

QString drawingPath(const QString& symbolName)
{
    // Resource path of a symbol: for example, "trash" gives ":/symbols/trash.svg".
    return QStringLiteral(":/symbols/") + symbolName + QStringLiteral(".svg");
}

QPixmap renderDrawing(const QString& symbolName, int logicalSize, const QColor& tint, qreal devicePixelRatio)
{
    // The tint is written as eight zero-padded hex digits of its ARGB value, so two tints that
    // differ only in alpha get separate cache entries.
    const QString key = QStringLiteral("symbol:%1:%2:%3:%4")
                            .arg(symbolName)
                            .arg(logicalSize)
                            .arg(tint.rgba(), 8, 16, QLatin1Char('0'))
                            .arg(devicePixelRatio);
    QPixmap cached;
    if (QPixmapCache::find(key, &cached))
        return cached;
    // Physical side length: 16 logical pixels at ratio 2 gives 32. qMax keeps the side at least 1
    // when the size is zero or negative.
    const int side = qMax(1, qRound(logicalSize * devicePixelRatio));
    QPixmap result(side, side);
    result.fill(Qt::transparent);
    QSvgRenderer renderer(drawingPath(symbolName));
    // A missing or unreadable SVG leaves the pixmap transparent, and that blank result is still
    // cached and returned.
    if (renderer.isValid()) {
        QPainter painter(&result);
        painter.setRenderHint(QPainter::Antialiasing);
        renderer.render(&painter, QRectF(0, 0, side, side));
        // The drawings are single-colour shapes, so the tint replaces their colour and keeps their coverage.
        painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
        painter.fillRect(result.rect(), tint);
    }
    // Setting the ratio after drawing makes the 32-pixel result paint across 16 logical pixels.
    result.setDevicePixelRatio(devicePixelRatio);
    QPixmapCache::insert(key, result);
    return result;
}

// Draws our symbol at whatever size and ratio a button asks for, so that icons stay sharp on any screen.
class SymbolIconEngine : public QIconEngine {
public:
    SymbolIconEngine(QString symbolName, QColor tint) : m_symbolName(std::move(symbolName)), m_tint(tint) {}

    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State state) override
    {
        // Renders at the target device's ratio, so a high-density screen gets a full-resolution
        // pixmap. A painter with no device falls back to ratio 1.
        const qreal ratio = painter->device() ? painter->device()->devicePixelRatioF() : 1.0;
        painter->drawPixmap(rect, scaledPixmap(rect.size(), mode, state, ratio));
    }

    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override
    {
        return scaledPixmap(size, mode, state, 1.0);
    }

    QPixmap scaledPixmap(const QSize& size, QIcon::Mode mode, QIcon::State, qreal scale) override
    {
        QColor tint = m_tint;
        // Disabled icons keep the tint at 35% of its opacity; for example, opaque white ends up
        // with alpha 0.35. The icon state is ignored.
        if (mode == QIcon::Disabled)
            tint.setAlphaF(tint.alphaF() * 0.35f);
        // A non-square request gets a square drawn at the smaller side.
        return renderDrawing(m_symbolName, qMin(size.width(), size.height()), tint, scale);
    }

    // The clone carries the name and tint, so a copied QIcon keeps drawing the same symbol.
    QIconEngine* clone() const override { return new SymbolIconEngine(m_symbolName, m_tint); }

private:
    QString m_symbolName;
    QColor m_tint;
};

} // namespace

QString SymbolIcons::themeName(const QString& symbolName)
{
    // Built once, on the first call, from kThemeNames. An unknown symbol gets an empty string from
    // value(), the same result as an entry with no theme name.
    static const QHash<QString, QString> names = [] {
        QHash<QString, QString> table;
        for (const SymbolThemeName& entry : kThemeNames)
            table.insert(QString::fromLatin1(entry.symbol), QString::fromLatin1(entry.theme));
        return table;
    }();
    return names.value(symbolName);
}

bool SymbolIcons::hasDrawing(const QString& symbolName)
{
    return QFile::exists(drawingPath(symbolName));
}

QIcon SymbolIcons::icon(const QString& symbolName, const QColor& tint)
{
    const QString theme = themeName(symbolName);
    // Theme icons are returned untinted; the tint applies only to our own drawings.
    if (!theme.isEmpty() && QIcon::hasThemeIcon(theme))
        return QIcon::fromTheme(theme);
    // Returns a null QIcon when neither the theme nor the resources have the symbol.
    if (!hasDrawing(symbolName))
        return {};
    return QIcon(new SymbolIconEngine(symbolName, tint));
}

QPixmap SymbolIcons::pixmap(const QString& symbolName, int logicalSize, const QColor& tint, qreal devicePixelRatio)
{
    const QString theme = themeName(symbolName);
    if (!theme.isEmpty() && QIcon::hasThemeIcon(theme)) {
        // A themed icon that yields a null pixmap at this size falls through to the drawing.
        QPixmap themed = QIcon::fromTheme(theme).pixmap(QSize(logicalSize, logicalSize), devicePixelRatio);
        if (!themed.isNull())
            return themed;
    }
    // There is no hasDrawing check here, unlike icon(), so a symbol with no drawing gives a
    // transparent pixmap of the requested size.
    return renderDrawing(symbolName, logicalSize, tint, devicePixelRatio);
}
