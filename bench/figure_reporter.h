#pragma once

// Google Benchmark cases that measure one of the figures keep it as a counter named
// "name [unit]" (see figure()). Run with --figures, a benchmark binary prints only those, in the
// figures' own form; without it, Google Benchmark's usual table with every counter.

#include "bench/figures.h"

#include <benchmark/benchmark.h>

#include <optional>
#include <string>

namespace ostavel::bench {

// Why a run gave no figure (it called SkipWithError), or nothing. Google Benchmark 1.8 names a run
// that stopped "skipped", with its reason in skip_message; 1.7 named it error_occurred, with
// error_message.
template <typename Run> std::optional<std::string> failure_of(const Run& run) {
    if constexpr (requires { run.skip_message; }) {
        if (run.skipped)
            return run.skip_message;
    } else {
        if (run.error_occurred)
            return run.error_message;
    }
    return std::nullopt;
}

inline void figure(benchmark::State& state, const std::string& name, double value,
                   const std::string& unit) {
    state.counters[name + " [" + unit + "]"] = value;
}

// A case whose time per iteration is itself a figure names it with its label: "figure NAME".
inline void time_is_figure(benchmark::State& state, const std::string& name) {
    state.SetLabel("figure " + name);
}

class FigureReporter final : public benchmark::BenchmarkReporter {
public:
    bool ReportContext(const Context&) override { return true; }

    void ReportRuns(const std::vector<Run>& runs) override {
        for (const auto& run : runs)
            report(run);
    }

private:
    static void report(const Run& run) {
        if (const auto failure = failure_of(run)) {
            print_unavailable(run.benchmark_name(), *failure);
            return;
        }
        if (run.report_label.starts_with("figure "))
            print_figure(run.report_label.substr(7), run.GetAdjustedRealTime(),
                         benchmark::GetTimeUnitString(run.time_unit));
        for (const auto& [key, counter] : run.counters) {
            const auto open = key.rfind(" [");
            if (open == std::string::npos || !key.ends_with(']'))
                continue;
            print_figure(key.substr(0, open), counter.value,
                         key.substr(open + 2, key.size() - open - 3));
        }
    }
};

// The main of a benchmark binary that can print its figures.
inline int figures_main(int argc, char** argv) {
    bool figures_only = false;
    int kept = 1;
    for (int i = 1; i < argc; ++i) {
        if (std::string_view{argv[i]} == "--figures")
            figures_only = true;
        else
            argv[kept++] = argv[i];
    }
    argc = kept;
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    if (figures_only) {
        FigureReporter reporter;
        benchmark::RunSpecifiedBenchmarks(&reporter);
    } else {
        benchmark::RunSpecifiedBenchmarks();
    }
    benchmark::Shutdown();
    return 0;
}

} // namespace ostavel::bench
