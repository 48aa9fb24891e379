/*
 * Drives the screenshot tool: it moves the process into a temporary home, reads --out, --list and
 * scene names, writes the sample library once, then renders each wanted scene twice. For each
 * palette it sets the application palette, builds a fresh ScreenshotContext, whose constructor
 * clears settings, builds the scene's widget, shows it, lets the event loop settle and saves a
 * grab as DIR/<scene>-light.png or -dark.png. Failures are counted rather than stopping the run;
 * the exit code is 1 when any scene built nothing, any picture could not be saved or any named
 * scene does not exist, and 2 for a usage error.
 */
#include "ScreenshotLibrary.h"
#include "ScreenshotScene.h"

#include <QApplication>
#include <QCursor>
#include <QDir>
#include <QPalette>
#include <QStyle>
#include <QStyleFactory>
#include <QTemporaryDir>
#include <QTextStream>
#include <algorithm>
#include <cstdio>

namespace {

// Sets fixed colours for each role listed, and a grey for disabled window, button and plain text.
QPalette darkPalette()
{
    QPalette palette;
    const QColor window(40, 40, 42);
    const QColor base(30, 30, 32);
    const QColor text(235, 235, 240);
    const QColor disabledText(120, 120, 126);
    palette.setColor(QPalette::Window, window);
    palette.setColor(QPalette::WindowText, text);
    palette.setColor(QPalette::Base, base);
    palette.setColor(QPalette::AlternateBase, QColor(46, 46, 48));
    palette.setColor(QPalette::ToolTipBase, QColor(58, 58, 60));
    palette.setColor(QPalette::ToolTipText, text);
    palette.setColor(QPalette::PlaceholderText, QColor(140, 140, 146));
    palette.setColor(QPalette::Text, text);
    palette.setColor(QPalette::Button, QColor(58, 58, 60));
    palette.setColor(QPalette::ButtonText, text);
    palette.setColor(QPalette::BrightText, Qt::white);
    palette.setColor(QPalette::Light, QColor(72, 72, 74));
    palette.setColor(QPalette::Midlight, QColor(62, 62, 64));
    palette.setColor(QPalette::Mid, QColor(50, 50, 52));
    palette.setColor(QPalette::Dark, QColor(20, 20, 22));
    palette.setColor(QPalette::Shadow, Qt::black);
    palette.setColor(QPalette::Highlight, QColor(10, 132, 255));
    palette.setColor(QPalette::HighlightedText, Qt::white);
    palette.setColor(QPalette::Link, QColor(64, 156, 255));
    palette.setColor(QPalette::LinkVisited, QColor(160, 120, 255));
    for (const QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        palette.setColor(QPalette::Disabled, role, disabledText);
    return palette;
}

// Keeps the style's standard palette and changes only the highlight colours.
QPalette lightPalette(const QPalette& standard)
{
    QPalette palette = standard;
    palette.setColor(QPalette::Highlight, QColor(0, 122, 255));
    palette.setColor(QPalette::HighlightedText, Qt::white);
    return palette;
}

int usage()
{
    std::fputs("usage: screenshots --out DIR [--list] [scene ...]\n", stderr);
    return 2;
}

} // namespace

// Renders each named scene in a light and a dark palette into DIR/<scene>-light.png and -dark.png.
int main(int argc, char** argv)
{
    // Set before QApplication exists, since it picks the platform plugin when it is constructed; a
    // platform chosen by the caller is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // Scenes must never read or write the user's own settings, library or caches.
    QTemporaryDir home;
    if (!home.isValid())
        return 1;
    // Each XDG folder becomes a subfolder, named after its variable, inside the temporary
    // directory.
    for (const char* variable : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME"})
        qputenv(variable, home.filePath(QString::fromLatin1(variable)).toUtf8());
    qputenv("HOME", home.path().toUtf8());

    // Default-constructed QSettings, as the context uses, resolves to these names inside the
    // private config folder.
    QApplication::setOrganizationName(QStringLiteral("Morrowlark"));
    QApplication::setApplicationName(QStringLiteral("Morrowlark"));
    QApplication app(argc, argv);
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    // The pointer rests off every window, so no control at a window's corner is drawn as hovered.
    QCursor::setPos(-1000, -1000);

    QString outputFolder;
    QStringList wanted;
    bool listOnly = false;
    const QStringList arguments = QApplication::arguments().mid(1);
    for (qsizetype index = 0; index < arguments.size(); ++index) {
        // An "--out" with no value after it fails this test and then the '-' test below, so it
        // gives usage.
        if (arguments.at(index) == QStringLiteral("--out") && index + 1 < arguments.size())
            outputFolder = arguments.at(++index);
        else if (arguments.at(index) == QStringLiteral("--list"))
            listOnly = true;
        else if (arguments.at(index).startsWith(QLatin1Char('-')))
            return usage();
        else
            wanted.append(arguments.at(index));
    }
    QTextStream out(stdout);
    const std::vector<ScreenshotScene> scenes = screenshotScenes();
    // Listing exits before the output folder is checked or the library written.
    if (listOnly) {
        for (const ScreenshotScene& scene : scenes)
            out << scene.name << '\n';
        return 0;
    }
    // A missing --out or a folder that cannot be made is a usage error with exit code 2.
    if (outputFolder.isEmpty() || !QDir().mkpath(outputFolder))
        return usage();

    // The library lives inside the temporary home and is removed with it when main returns.
    const QString libraryPath = home.filePath(QStringLiteral("library"));
    QString error;
    if (!writeScreenshotLibrary(libraryPath, home.filePath(QStringLiteral("attachments")), &error)) {
        std::fprintf(stderr, "screenshots: the sample library could not be written: %s\n", qPrintable(error));
        return 1;
    }

    const QPalette standard = QApplication::style()->standardPalette();
    int failures = 0;
    int rendered = 0;
    for (const ScreenshotScene& scene : scenes) {
        // With no names given, every scene is rendered.
        if (!wanted.isEmpty() && !wanted.contains(scene.name))
            continue;
        // Light first, then dark; each pass gets its own context, so one palette's settings
        // changes never reach the other.
        for (const bool dark : {false, true}) {
            QApplication::setPalette(dark ? darkPalette() : lightPalette(standard));
            ScreenshotContext context(libraryPath);
            std::unique_ptr<QWidget> widget = scene.build(context);
            if (!widget) {
                std::fprintf(stderr, "screenshots: scene %s built nothing\n", qPrintable(scene.name));
                ++failures;
                continue;
            }
            // A scene that sized its own widget keeps that size; otherwise it gets 1180 x 760.
            if (!widget->testAttribute(Qt::WA_Resized))
                widget->resize(context.defaultSize());
            widget->show();
            context.settle(250);
            const QString file =
                QDir(outputFolder)
                    .filePath(scene.name + (dark ? QStringLiteral("-dark.png") : QStringLiteral("-light.png")));
            if (!widget->grab().save(file)) {
                std::fprintf(stderr, "screenshots: %s could not be written\n", qPrintable(file));
                ++failures;
            } else {
                ++rendered;
            }
            // Destroys the widget while its context is still alive, since scene widgets may use
            // the context's view model and store.
            widget.reset();
        }
    }
    // Unknown names are reported only after the others have rendered, so a mistyped name does not
    // stop the run.
    for (const QString& name : wanted) {
        if (std::none_of(scenes.begin(), scenes.end(),
                         [&](const ScreenshotScene& scene) { return scene.name == name; })) {
            std::fprintf(stderr, "screenshots: no scene named %s\n", qPrintable(name));
            ++failures;
        }
    }
    // Counts pictures, two for each scene that rendered in both palettes.
    out << "screenshots: " << rendered << " pictures in " << QDir(outputFolder).absolutePath() << '\n';
    return failures == 0 ? 0 : 1;
}
