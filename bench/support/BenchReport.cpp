/*
 * Timing helpers shared by the benches: elapsedMs times one callable in milliseconds, median
 * returns the upper middle of the sorted samples, and figure prints a result beside its baseline
 * with their ratio, or 0 when the baseline is zero.
 */
#include "support/BenchReport.h"

#include <QElapsedTimer>
#include <algorithm>
#include <cstdio>

double BenchReport::median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.at(values.size() / 2);
}

double BenchReport::elapsedMs(const std::function<void()>& work)
{
    QElapsedTimer timer;
    timer.start();
    work();
    return static_cast<double>(timer.nsecsElapsed()) / 1e6;
}

void BenchReport::figure(const char* name, double medianMs, double baselineMs)
{
    std::printf("%s: %.1f ms (baseline: %.1f ms, ratio %.2fx)\n", name, medianMs, baselineMs,
                baselineMs > 0 ? medianMs / baselineMs : 0.0);
    std::fflush(stdout);
}
