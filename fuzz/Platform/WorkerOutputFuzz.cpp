// What the application keeps of a decoding worker's output, which a hostile file's decoder writes: the first byte
// chooses how the rest is split between reads, which must not change what is kept.

#include "Platform/WorkerOutput.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    const qsizetype step = 1 + data[0];
    const QByteArrayView bytes(reinterpret_cast<const char*>(data + 1), qsizetype(size - 1));
    WorkerOutput whole;
    whole.add(bytes);
    whole.finish();
    WorkerOutput split;
    for (qsizetype at = 0; at < bytes.size(); at += step)
        split.add(bytes.sliced(at, std::min(step, bytes.size() - at)));
    split.finish();
    const QList<QString> lines = whole.lines();
    if (lines != split.lines() || whole.lineCount() != split.lineCount())
        __builtin_trap();
    if (lines.size() > WorkerOutput::keptLines || whole.lineCount() < lines.size())
        __builtin_trap();
    for (const QString& line : lines) {
        if (line.isEmpty() || line.size() > WorkerOutput::lineCharacters)
            __builtin_trap();
        for (const QChar character : line) {
            if (character.unicode() < 0x20 || character.unicode() == 0x7f)
                __builtin_trap();
        }
    }
    return 0;
}
