// The shared entry of every benchmark program: Google Benchmark's own flags, an unknown flag as an
// error, then the run. Programs whose cases depend on sizes read from their own flags register them
// in `registerCases`, called after those flags are taken and before the run; a program that
// sums up its results passes its own reporter.
#pragma once

#include <benchmark/benchmark.h>

namespace orvel::bench {

inline int runBenchmarks(int argc, char** argv, void (*registerCases)() = nullptr,
                         benchmark::BenchmarkReporter* reporter = nullptr) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    if (registerCases)
        registerCases();
    if (reporter)
        benchmark::RunSpecifiedBenchmarks(reporter);
    else
        benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

}  // namespace orvel::bench
