#pragma once
// Prints the usual table and keeps each benchmark's time per iteration by name ("Name" or
// "Name/arg"), so that a bench can print the ratio of two measurements of the same run.

#include <benchmark/benchmark.h>

#include <map>
#include <string>
#include <vector>

class RatioReporter : public benchmark::ConsoleReporter {
  public:
    // `cpuTime`: keep CPU time instead of wall time.
    explicit RatioReporter(bool cpuTime = false) : cpuTime_(cpuTime) {}

    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs)
            if (run.run_type == Run::RT_Iteration && !run.error_occurred && run.iterations > 0)
                seconds[run.benchmark_name()] =
                    cpuTime_ ? run.GetAdjustedCPUTime() : run.GetAdjustedRealTime();
        ConsoleReporter::ReportRuns(runs);
    }

    // Time of `a` over time of `b`; 0 when either did not run.
    double Ratio(const std::string& a, const std::string& b) const {
        const auto x = seconds.find(a);
        const auto y = seconds.find(b);
        return x != seconds.end() && y != seconds.end() && y->second > 0 ? x->second / y->second : 0;
    }

    std::map<std::string, double> seconds;

  private:
    bool cpuTime_;
};
