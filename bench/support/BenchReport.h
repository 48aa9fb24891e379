#pragma once

#include <functional>
#include <vector>

// Timing and the one output line of every benchmark: "name: median ms (baseline: median ms, ratio x)".
namespace BenchReport {

double median(std::vector<double> values);
double elapsedMs(const std::function<void()>& work);
void figure(const char* name, double medianMs, double baselineMs);

} // namespace BenchReport
