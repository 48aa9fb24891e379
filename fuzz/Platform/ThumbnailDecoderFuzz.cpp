#include "Platform/ThumbnailDecoder.h"

#include <QGuiApplication>

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerInitialize(int*, char*** argv)
{
    // An SVG document's text needs the font database, which only a GUI application has, as the application itself
    // does; the offscreen platform needs no display. The fuzzer's own flags stay away from Qt's parsing.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    static int arguments = 1;
    static char* program[] = {(*argv)[0], nullptr};
    static QGuiApplication application(arguments, program);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    (void)ThumbnailDecoder::decode(bytes, QSize(164, 164));
    return 0;
}
