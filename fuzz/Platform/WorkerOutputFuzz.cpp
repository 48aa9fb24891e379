// What the application keeps of a decoding worker's output, which a hostile file's decoder writes: the first byte
// chooses how the rest is split between reads, which must not change what is kept.

#include "Platform/WorkerOutput.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>

namespace {

// What must never reach the log: controls, line and paragraph separators, and the bidirectional controls.
bool breaksALine(QChar character)
{
    static constexpr char16_t bidiControls[] = {0x061c, 0x200e, 0x200f, 0x202a, 0x202b, 0x202c,
                                                0x202d, 0x202e, 0x2066, 0x2067, 0x2068, 0x2069};
    const QChar::Category category = character.category();
    return category == QChar::Other_Control || category == QChar::Separator_Line ||
           category == QChar::Separator_Paragraph ||
           std::find(std::begin(bidiControls), std::end(bidiControls), character.unicode()) != std::end(bidiControls);
}

} // namespace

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
            if (breaksALine(character))
                __builtin_trap();
        }
    }
    return 0;
}
