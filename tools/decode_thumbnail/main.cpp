// Decodes files the way an attachment's thumbnail is decoded, through a decoding worker as the application does, one
// after another, and prints what each gave and what it cost the worker; run it under /usr/bin/time to see what a
// hostile file costs the process that asks.

#include "Platform/DecodingWorkers.h"
#include "Utilities/LogOutput.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QStringList>
#include <cstdio>

int main(int argc, char** argv)
{
    LogOutput::install();
    QCoreApplication application(argc, argv);
    const QStringList files = QCoreApplication::arguments().mid(1);
    if (files.isEmpty()) {
        std::fputs("usage: decode_thumbnail FILE...\n", stderr);
        return 2;
    }
    DecodingWorkers workers(DecodingWorkers::programBesideThisExecutable(), DecodingWorkers::Limits(), 1);
    workers.setMeasuresPeaks(true);
    for (const QString& file : files) {
        QElapsedTimer timer;
        timer.start();
        // The size of a compact attachment card on a screen of scale two.
        // Stored attachment paths are absolute, and the worker reads no other; a path typed here may be relative.
        const DecodingWorkers::FileOutcome outcome =
            workers.decodeFile(QFileInfo(file).absoluteFilePath(), QSize(164, 164),
                               [](const QString& identity) { return !identity.isEmpty(); });
        const qint64 milliseconds = timer.elapsed();
        const QByteArray cost = QStringLiteral("%1 ms; the worker's CPU %2 ms, its peak %3 MB")
                                    .arg(milliseconds)
                                    .arg(outcome.cpuMilliseconds)
                                    .arg(double(outcome.peakResidentBytes) / (1024 * 1024), 0, 'f', 1)
                                    .toUtf8();
        if (outcome.ending != DecodingWorkers::Ending::answered)
            std::printf("%s: no thumbnail, the worker %s: %s; %s\n", qUtf8Printable(file),
                        outcome.ending == DecodingWorkers::Ending::workerEnded ? "ended" : "was unavailable",
                        qUtf8Printable(outcome.reason), cost.constData());
        else if (outcome.image.isNull())
            std::printf("%s: no thumbnail, %s\n", qUtf8Printable(file), cost.constData());
        else
            std::printf("%s: %d x %d, %s\n", qUtf8Printable(file), outcome.image.width(), outcome.image.height(),
                        cost.constData());
    }
    return 0;
}
