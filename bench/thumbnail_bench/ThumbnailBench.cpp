// Thumbnails of 200 ordinary attachments (photos in baseline and progressive JPEG, screenshots in PNG, GIFs, HEIC
// photos, SVG icons, PDF documents) decoded through a decoding worker, as the application does, beside the same
// decodes in this process, one file after another; and the first thumbnail of freshly made workers, which start their
// process for it, beside the first decode in this process.

#include "Platform/DecodingWorkers.h"
#include "Platform/ThumbnailDecoder.h"
#include "ThumbnailTestImages.h"
#include "support/BenchReport.h"

#include <QBuffer>
#include <QFile>
#include <QGuiApplication>
#include <QPainter>
#include <QPdfWriter>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <cstdio>
#include <functional>

namespace {

// The size of a compact attachment card on a screen of scale two.
constexpr QSize cardPixels(164, 164);
// Each reported figure is the median of five rounds.
constexpr int rounds = 5;

// A photo-like picture: smooth shading with noise, which compresses as a camera's pictures do.
QImage photo(int width, int height, quint32 seed)
{
    // A fixed seed for each picture, so its bytes are the same on every run.
    QRandomGenerator random(seed);
    QImage image(width, height, QImage::Format_RGB32);
    for (int y = 0; y < height; ++y) {
        QRgb* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < width; ++x) {
            const int noise = int(random.bounded(24));
            // A red ramp across, a green ramp down and blue near 128, each plus the same 0–23
            // noise and wrapped by & 0xFF. At x = width − 1, red is 254 + 23 = 277, which wraps to
            // 21.
            line[x] = qRgb((x * 255 / width + noise) & 0xFF, (y * 255 / height + noise) & 0xFF, (128 + noise) & 0xFF);
        }
    }
    return image;
}

// A phone screenshot: flat panels and lines of "text".
QImage screenshot(quint32 seed)
{
    QRandomGenerator random(seed);
    // Forty bars, 48 pixels high, every 60 pixels from y = 80. They alternate between a grey bar
    // at the left margin and a blue bar at the right, 300 to 899 pixels wide. The last bar ends at
    // y = 2468, inside the height.
    QImage image(1170, 2532, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    for (int row = 0; row < 40; ++row) {
        const QColor colour = row % 2 ? QColor(0, 122, 255) : QColor(229, 229, 234);
        const int width = 300 + int(random.bounded(600));
        painter.fillRect(row % 2 ? 1170 - 40 - width : 40, 80 + row * 60, width, 48, colour);
    }
    return image;
}

QByteArray written(const QImage& image, const char* format, bool progressive = false)
{
    // Progressive JPEG comes from the test-image helper rather than from QImage::save.
    if (progressive)
        return ThumbnailTestImages::progressiveJpeg(image);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    // Encoded into memory at quality 90 in the requested format.
    image.save(&buffer, format, 90);
    return bytes;
}

QByteArray icon(quint32 seed)
{
    QRandomGenerator random(seed);
    // A 48-by-48 rounded square filled with a gradient, before the random shapes are added.
    QByteArray svg = "<svg xmlns='http://www.w3.org/2000/svg' width='48' height='48' viewBox='0 0 48 48'>"
                     "<defs><linearGradient id='g'><stop offset='0' stop-color='#3a7'/><stop offset='1' "
                     "stop-color='#27a'/></linearGradient></defs><rect x='4' y='4' width='40' height='40' rx='8' "
                     "fill='url(#g)'/>";
    // Twelve filled quadratic paths with points from 0 to 47, each coloured with three hex digits:
    // a draw of 58 becomes #03a.
    for (int index = 0; index < 12; ++index)
        svg += QStringLiteral("<path d='M%1 %2 L%3 %4 Q24 24 %5 %6 Z' fill='#%7'/>")
                   .arg(random.bounded(48))
                   .arg(random.bounded(48))
                   .arg(random.bounded(48))
                   .arg(random.bounded(48))
                   .arg(random.bounded(48))
                   .arg(random.bounded(48))
                   .arg(random.bounded(0x1000), 3, 16, QLatin1Char('0'))
                   .toUtf8();
    return svg + "</svg>";
}

QByteArray document(int pages)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QPdfWriter writer(&buffer);
    writer.setPageSize(QPageSize(QPageSize::Letter));
    // At 72 dots per inch, painter units are points. The 504-point bar from x = 54 leaves 54
    // points on each side of a Letter page, which is 612 points wide.
    writer.setResolution(72);
    QPainter painter(&writer);
    for (int page = 0; page < pages; ++page) {
        // The writer starts with a first page, so newPage is called only before the second and
        // later pages.
        if (page > 0)
            writer.newPage();
        painter.fillRect(QRectF(54, 54, 504, 60), QColor(40, 80, 160));
        for (int line = 0; line < 40; ++line)
            painter.drawText(QPointF(54, 150 + line * 14),
                             QStringLiteral("Line %1 of page %2 of a report that was sent as an attachment.")
                                 .arg(line + 1)
                                 .arg(page + 1));
    }
    painter.end();
    return bytes;
}

QStringList writeAttachments(const QTemporaryDir& folder)
{
    QStringList paths;
    // A file joins the list only if it opened and all its bytes were written, so the list can hold
    // fewer than the 200 files made below.
    const auto write = [&folder, &paths](const QString& name, const QByteArray& bytes) {
        const QString path = folder.filePath(name);
        QFile file(path);
        if (file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size())
            paths.append(path);
    };
    for (int index = 0; index < 40; ++index)
        write(QStringLiteral("photo-%1.jpg").arg(index), written(photo(3024, 4032, quint32(index)), "jpeg"));
    for (int index = 0; index < 30; ++index)
        write(QStringLiteral("progressive-%1.jpg").arg(index),
              written(photo(2048, 1536, quint32(100 + index)), "jpeg", true));
    for (int index = 0; index < 40; ++index)
        write(QStringLiteral("screenshot-%1.png").arg(index), written(screenshot(quint32(index)), "png"));
    for (int index = 0; index < 20; ++index)
        write(QStringLiteral("animation-%1.gif").arg(index),
              ThumbnailTestImages::gif(ThumbnailTestImages::halves(480 + index, 270)));
    // A HEIC file is written only when the helper returns bytes.
    for (int index = 0; index < 20; ++index) {
        const QByteArray heic = ThumbnailTestImages::heic(photo(1920, 1440, quint32(200 + index)));
        if (!heic.isEmpty())
            write(QStringLiteral("photo-%1.heic").arg(index), heic);
    }
    for (int index = 0; index < 30; ++index)
        write(QStringLiteral("icon-%1.svg").arg(index), icon(quint32(index)));
    // One to five pages, cycling with the index.
    for (int index = 0; index < 20; ++index)
        write(QStringLiteral("document-%1.pdf").arg(index), document(1 + index % 5));
    return paths;
}

} // namespace

int main(int argc, char** argv)
{
    // Set before the application is created, so it runs without a display; the application object
    // is needed to paint the PDFs' text.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication application(argc, argv);
    QTemporaryDir folder;
    // The temporary folder lives until main returns, so every path stays valid for all rounds.
    const QStringList paths = writeAttachments(folder);
    std::printf("%lld attachments\n", static_cast<long long>(paths.size()));
    const QString program = DecodingWorkers::programBesideThisExecutable();

    // The first thumbnail: of workers that have not started a process yet, beside this process's first decode.
    const QString first = paths.first();
    // Measured once, before anything else decodes in this process, so first-use costs fall into
    // it. Later in-process decodes of the same file are the warm baseline.
    const double coldInProcess = BenchReport::elapsedMs([&first] { ThumbnailDecoder::decodeFile(first, cardPixels); });
    std::vector<double> starts;
    std::vector<double> warm;
    for (int round = 0; round < rounds; ++round) {
        // A new workers object each round, so each measured call is the first it is given; the
        // warm in-process decode right after is its baseline.
        DecodingWorkers workers(program, DecodingWorkers::Limits(), 1);
        starts.push_back(BenchReport::elapsedMs([&workers, &first] {
            workers.decodeFile(first, cardPixels, [](const QString& identity) { return !identity.isEmpty(); });
        }));
        warm.push_back(BenchReport::elapsedMs([&first] { ThumbnailDecoder::decodeFile(first, cardPixels); }));
    }
    std::printf("the first decode in this process: %.1f ms\n", coldInProcess);
    BenchReport::figure("first thumbnail of new workers", BenchReport::median(starts), BenchReport::median(warm));

    // Every attachment, one after another, alternating the two ways so that both see the same machine.
    DecodingWorkers workers(program, DecodingWorkers::Limits(), 1);
    int drawn = 0;
    std::vector<double> throughWorker;
    std::vector<double> inProcess;
    for (int round = 0; round < rounds; ++round) {
        inProcess.push_back(BenchReport::elapsedMs([&paths] {
            for (const QString& path : paths)
                ThumbnailDecoder::decodeFile(path, cardPixels);
        }));
        // Reset each round, so the printed count comes from the last round.
        drawn = 0;
        // Runs right after the in-process pass in the same round, so both passes meet similar
        // machine conditions.
        throughWorker.push_back(BenchReport::elapsedMs([&paths, &workers, &drawn] {
            for (const QString& path : paths) {
                const DecodingWorkers::FileOutcome outcome =
                    workers.decodeFile(path, cardPixels, [](const QString& identity) { return !identity.isEmpty(); });
                drawn += outcome.image.isNull() ? 0 : 1;
            }
        }));
    }
    std::printf("%d of them drawn through the worker\n", drawn);
    BenchReport::figure("thumbnails through a worker", BenchReport::median(throughWorker),
                        BenchReport::median(inProcess));
    return 0;
}
