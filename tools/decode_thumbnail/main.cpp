// Decodes files the way an attachment's thumbnail is decoded, one after another, and prints what each gave and how
// long it took; run it under /usr/bin/time to see what a hostile file costs.

#include "Platform/ThumbnailDecoder.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QStringList>
#include <cstdio>

int main(int argc, char** argv)
{
    QGuiApplication application(argc, argv);
    const QStringList files = QCoreApplication::arguments().mid(1);
    if (files.isEmpty()) {
        std::fputs("usage: decode_thumbnail FILE...\n", stderr);
        return 2;
    }
    for (const QString& file : files) {
        QElapsedTimer timer;
        timer.start();
        // The size of a compact attachment card on a screen of scale two.
        const QImage image = ThumbnailDecoder::decodeFile(file, QSize(164, 164));
        const qint64 milliseconds = timer.elapsed();
        if (image.isNull())
            std::printf("%s: no thumbnail, %lld ms\n", qUtf8Printable(file), milliseconds);
        else
            std::printf("%s: %d x %d, %lld ms\n", qUtf8Printable(file), image.width(), image.height(), milliseconds);
    }
    return 0;
}
