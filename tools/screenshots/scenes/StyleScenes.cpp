/*
 * Registers a screenshot scene named "style" that builds one fixed-size widget. The widget shows a
 * label for each shared text style, a label in the secondary text colour, three symbol icons
 * tinted with the accent colour, and the number of threads in the sample library. All colours come
 * from the new widget's palette when the scene is built. Registration runs during static
 * initialisation through the namespace-scope flag.
 */
#include "App/AppViewModel.h"
#include "ScreenshotScene.h"
#include "Views/Components/SymbolIcons.h"
#include "Views/Components/ViewStyle.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace {

// The shared text styles and symbols side by side, to check sizes and tinting in both palettes.
std::unique_ptr<QWidget> buildStyleSheetScene(ScreenshotContext& context)
{
    auto widget = std::make_unique<QWidget>();
    widget->setObjectName(QStringLiteral("styleScene"));
    // Auto-fill makes the widget paint its palette's window colour behind the labels instead of
    // staying transparent in the capture.
    widget->setAutoFillBackground(true);
    auto* layout = new QVBoxLayout(widget.get());
    const QList<QPair<ViewStyle::TextStyle, QString>> styles = {
        {ViewStyle::TextStyle::LargeTitle, QStringLiteral("Large title")},
        {ViewStyle::TextStyle::Title, QStringLiteral("Title")},
        {ViewStyle::TextStyle::Title2, QStringLiteral("Title 2")},
        {ViewStyle::TextStyle::Headline, QStringLiteral("Headline")},
        {ViewStyle::TextStyle::Body, QStringLiteral("Body")},
        {ViewStyle::TextStyle::Callout, QStringLiteral("Callout")},
        {ViewStyle::TextStyle::Caption, QStringLiteral("Caption")},
    };
    for (const auto& [style, text] : styles) {
        auto* label = new QLabel(text);
        // Plain text format keeps the sample strings from being read as rich text.
        label->setTextFormat(Qt::PlainText);
        label->setFont(ViewStyle::font(style));
        layout->addWidget(label);
    }
    auto* secondary = new QLabel(QStringLiteral("Secondary text"));
    secondary->setTextFormat(Qt::PlainText);
    QPalette palette = secondary->palette();
    // The secondary colour is taken from the parent widget's palette and set only on the label's
    // WindowText role, so the label's other roles stay as they were.
    palette.setColor(QPalette::WindowText, ViewStyle::secondaryText(widget->palette()));
    secondary->setPalette(palette);
    layout->addWidget(secondary);
    auto* symbols = new QHBoxLayout;
    for (const QString& name : {QStringLiteral("house"), QStringLiteral("trash"), QStringLiteral("person.fill")}) {
        auto* icon = new QLabel;
        icon->setPixmap(
            SymbolIcons::pixmap(name, 24, ViewStyle::accent(widget->palette()), widget->devicePixelRatioF()));
        symbols->addWidget(icon);
    }
    // The trailing stretch keeps the three icons packed at the left instead of spread across the
    // row.
    symbols->addStretch();
    layout->addLayout(symbols);
    auto* library =
        new QLabel(QStringLiteral("%1 conversations in the sample library").arg(context.viewModel().threads().size()));
    library->setTextFormat(Qt::PlainText);
    layout->addWidget(library);
    // Once the widget is resized to 360 by 420, this final stretch puts any extra height below the
    // content.
    layout->addStretch();
    widget->resize(360, 420);
    return widget;
}

// The namespace-scope initialiser runs the registration before main; the bool only gives the call
// a place to run.
const bool registered = registerScreenshotScene(QStringLiteral("style"), buildStyleSheetScene);

} // namespace
