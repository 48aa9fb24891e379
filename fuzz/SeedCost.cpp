// Prints what each seed costs a fuzz target, one "<units> <milliseconds> <path>" line a seed, for the test script to
// bound. The cost is CPU time of the whole process (on all its threads, since decoders may use some), which counts
// only the cycles this process ran, where the time on the wall grows with everything else the machine runs. The
// units are that time over the CPU time of a fixed reference workload measured beside the seed, in the same
// process and build: what makes both dearer alike (a slower machine, the sanitizers, memory that a busy host hands
// out slowly) leaves the units alone, while a seed that became several times dearer shows several times the units.
#include <sched.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fstream>
#include <iterator>
#include <limits>
#include <memory>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);
extern "C" __attribute__((weak)) int LLVMFuzzerInitialize(int* argc, char*** argv);

namespace {

// Each seed runs this many times and its cheapest run counts: that leaves out one-time set-up (plugins, tables)
// paid by the first run, and it is the run that a neighbour's cache traffic or a preemption disturbed least. The
// reference is taken as often, each time right after a run of the seed.
constexpr int measuredRuns = 3;

// A seed cheaper than this is far below any limit whatever the machine, so it is not worth a reference beside it;
// its units are given as 0.
constexpr double referenceFloorSeconds = 0.1;

double processCpuSeconds()
{
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

// A copy of exactly the seed's size for each run, as libFuzzer gives it, so that a read past the end still trips
// the address sanitizer here.
double seedSeconds(const std::vector<std::uint8_t>& seed)
{
    const std::unique_ptr<std::uint8_t[]> copy(new std::uint8_t[seed.size()]);
    if (!seed.empty())
        std::memcpy(copy.get(), seed.data(), seed.size());
    const double start = processCpuSeconds();
    LLVMFuzzerTestOneInput(copy.get(), seed.size());
    return processCpuSeconds() - start;
}

volatile std::uint64_t referenceSink = 0;

// The reference: what decoding a large picture mostly is, fresh memory filled and read back.
double referenceSeconds()
{
    constexpr std::size_t bytes = std::size_t(32) << 20;
    const double start = processCpuSeconds();
    const std::unique_ptr<std::uint8_t[]> buffer(new std::uint8_t[bytes]);
    std::memset(buffer.get(), 0x5a, bytes);
    std::uint64_t hash = 14695981039346656037U;
    for (std::size_t offset = 0; offset < bytes; offset += 4)
        hash = (hash ^ buffer[offset]) * 1099511628211U;
    referenceSink = referenceSink + hash;
    return processCpuSeconds() - start;
}

} // namespace

int main(int argc, char** argv)
{
    // All threads on the one CPU this process runs on: a decoder's threads then take turns instead of spinning on
    // each other's locks, spinning that grows with the machine's load and would count as the seed's cost.
    if (const int cpu = sched_getcpu(); cpu >= 0) {
        cpu_set_t one;
        CPU_ZERO(&one);
        CPU_SET(cpu, &one);
        sched_setaffinity(0, sizeof(one), &one);
    }
    if (LLVMFuzzerInitialize)
        LLVMFuzzerInitialize(&argc, &argv);
    std::vector<std::vector<std::uint8_t>> seeds;
    for (int index = 1; index < argc; ++index) {
        std::ifstream file(argv[index], std::ios::binary);
        if (!file) {
            std::fprintf(stderr, "cannot read %s\n", argv[index]);
            return 2;
        }
        seeds.emplace_back(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
    }
    for (std::size_t index = 0; index < seeds.size(); ++index) {
        double cheapest = std::numeric_limits<double>::infinity();
        double reference = std::numeric_limits<double>::infinity();
        for (int run = 0; run < measuredRuns; ++run) {
            cheapest = std::min(cheapest, seedSeconds(seeds[index]));
            if (cheapest >= referenceFloorSeconds)
                reference = std::min(reference, referenceSeconds());
        }
        const double units = cheapest >= referenceFloorSeconds ? cheapest / reference : 0.0;
        std::printf("%.2f %.0f %s\n", units, cheapest * 1000, argv[index + 1]);
        std::fflush(stdout);
    }
    return 0;
}
