// The decoding worker with ways to misbehave on cue, for the tests of DecodingWorkers and the providers: bytes that
// begin with one of the cues below do what it says instead of decoding; any others decode as in the real worker.

#include "Platform/DecodingWorker.h"
#include "Platform/ThumbnailDecoder.h"

#include <QByteArray>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

namespace {

[[noreturn]] void spin()
{
    volatile unsigned long counter = 0;
    for (;;)
        counter = counter + 1;
}

// Takes 400 MB, far past the limit, touching every page, and holds it without using more CPU time, so that only the
// memory limit can end it. Huge pages make it cheap in CPU time, which page faults of this size otherwise are not.
[[noreturn]] void allocate()
{
    constexpr size_t size = size_t(400) * 1024 * 1024;
    void* memory = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    // Refused by the data limit, as a decoder's allocation would be: it ends the way a failed allocation does.
    if (memory == MAP_FAILED)
        std::abort();
    ::madvise(memory, size, MADV_HUGEPAGE);
    std::memset(memory, 1, size);
    for (;;)
        ::pause();
}

// Writes a million lines and a few more, as a decoder that warns of every chunk of a crafted file does: ten through
// Qt, one on its standard output, the rest straight to its error output in large writes, which costs little CPU time.
void chatter()
{
    for (int warning = 1; warning <= 10; ++warning)
        qWarning("test: warning %d through Qt", warning);
    std::fputs("test: a line on standard output\n", stdout);
    std::fflush(stdout);
    QByteArray block;
    for (int line = 0; line < 1000; ++line)
        block.append("libpng warning: gAMA: Duplicate chunk\n");
    for (int write = 0; write < 1000; ++write) {
        qsizetype written = 0;
        while (written < block.size()) {
            const ssize_t step = ::write(STDERR_FILENO, block.constData() + written, size_t(block.size() - written));
            if (step <= 0)
                std::abort();
            written += step;
        }
    }
}

QImage decode(const QByteArray& bytes, QSize pixelSize)
{
    if (bytes.startsWith("test:spin"))
        spin();
    if (bytes.startsWith("test:allocate"))
        allocate();
    if (bytes.startsWith("test:abort")) {
        qWarning("test: a warning before the crash");
        std::abort();
    }
    // Held until the worker is killed, as a decode stuck in a hung read would be. A path on the line after the cue is
    // made first, so that a test can tell that the hold has begun.
    if (bytes.startsWith("test:hold")) {
        if (bytes.startsWith("test:hold\n")) {
            const QByteArray path = bytes.mid(10).split('\n').value(0);
            const int marker = ::open(path.constData(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
            if (marker >= 0)
                ::close(marker);
        }
        for (;;)
            ::pause();
    }
    // The picture follows the cue's line.
    if (bytes.startsWith("test:chatter\n")) {
        chatter();
        return ThumbnailDecoder::decode(bytes.mid(bytes.indexOf('\n') + 1), pixelSize);
    }
    return ThumbnailDecoder::decode(bytes, pixelSize);
}

} // namespace

int main(int argc, char** argv)
{
    DecodingWorker::run(argc, argv, &decode);
}
