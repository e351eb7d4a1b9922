// The shared entry's exit status, for CTest: a case that reports an error fails the program, one
// that does not leaves it passing.
#include "BenchMain.h"

namespace {

void Passes(benchmark::State& state) {
    for (auto _ : state)
        benchmark::DoNotOptimize(state.iterations());
}
BENCHMARK(Passes);

void ReportsAnError(benchmark::State& state) {
    state.SkipWithError("an error reported on purpose");
    for (auto _ : state) {
    }
}
BENCHMARK(ReportsAnError);

}  // namespace

int main(int argc, char** argv) {
    return orvel::bench::runBenchmarks(argc, argv);
}
