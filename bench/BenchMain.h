// The shared entry of every benchmark program: Google Benchmark's own flags, an unknown flag as an
// error, then the run. Programs whose cases depend on sizes read from their own flags register them
// in `registerCases`, called after those flags are taken and before the run; a program that
// sums up its results passes its own reporter. The exit status is 1 when a case reported an error
// (SkipWithError: an export that failed, a send that broke off), so that CTest sees it fail.
#pragma once

#include <benchmark/benchmark.h>

#include <vector>

namespace orvel::bench {

// Passes everything on to the reporter that shows the results, and notes whether a run of any
// case reported an error.
class ErrorNotingReporter : public benchmark::BenchmarkReporter {
public:
    explicit ErrorNotingReporter(benchmark::BenchmarkReporter& shown) : shown_(shown) {}

    bool sawError() const { return sawError_; }

    bool ReportContext(const Context& context) override { return shown_.ReportContext(context); }
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs)
            sawError_ = sawError_ || run.error_occurred;
        shown_.ReportRuns(runs);
    }
    void Finalize() override { shown_.Finalize(); }

private:
    benchmark::BenchmarkReporter& shown_;
    bool sawError_ = false;
};

inline int runBenchmarks(int argc, char** argv, void (*registerCases)() = nullptr,
                         benchmark::BenchmarkReporter* reporter = nullptr) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    if (registerCases)
        registerCases();
    // The library's own, kept by it for the process: not ours to delete.
    if (reporter == nullptr)
        reporter = benchmark::CreateDefaultDisplayReporter();
    ErrorNotingReporter noting(*reporter);
    benchmark::RunSpecifiedBenchmarks(&noting);
    benchmark::Shutdown();
    return noting.sawError() ? 1 : 0;
}

}  // namespace orvel::bench
