#pragma once

#include <QByteArray>
#include <QImage>
#include <QSize>
#include <QString>

#include <functional>

// The decoding worker's side of DecodingWorkers: the whole life of a worker process, which answers the application's
// requests on its socket (descriptor 3) until the application closes it or ends. Before each request it arms a timer on
// its own CPU time that ends it with SIGKILL at the limit it was started with, and its data limit (in builds without
// sanitizers, whose shadow memory a data limit would refuse) makes an allocation past its memory limit fail.
namespace DecodingWorker {

// Decodes bytes to an image that covers the pixel size; a null image when they hold no picture.
using Decode = std::function<QImage(const QByteArray& bytes, QSize pixelSize)>;

// Runs the worker with the arguments the application gives ("--cpu-milliseconds=N", "--data-bytes=N"); never returns.
[[noreturn]] void run(int argc, char** argv, const Decode& decode);

// The real path, modification time and size of the file at the path, links followed; empty when nothing is there.
QString fileIdentity(const QString& path);

} // namespace DecodingWorker
