// The document walk over chains of Instance links I0 -> I1 -> ... -> Plane of 1,000, 10,000 and
// 100,000 links, each beside as many separate 1,000-link chains as make the same number of links
// (and about the same memory: the objects of either side no longer fit in the caches alike), in
// the same run: x_baseline is the time per link against that of the short chains (1.0 for a walk
// that is linear in the links), ns_per_link the time per link itself, ns_per_link_1000 that of
// the short chains.
//
// Freed memory stays with the process, as it does in a host that has run for a while: without
// this, the long chain's tables would be handed fresh pages by the kernel on every walk, which
// costs as much again as the walk on a virtual machine and is not the walk's doing.
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <memory>
#include <string>
#include <vector>

#include "BaselineRatio.h"
#include "BenchMain.h"
#include "host/standin/Fixture.h"
#include "orvel/conversion/DocumentWalk.h"

namespace {

namespace fixture = host::fixture;
using orvel::conversion::WalkTables;

constexpr int ShortChain = 1000;

// The instances in walk order, the first at the far end of the chain: every one of them starts
// a chain, and the first one's runs through all the others.
std::unique_ptr<host::BaseDocument> makeChain(int links) {
    auto doc = fixture::NewDocument();
    std::vector<host::BaseObject*> instances;
    instances.reserve(static_cast<std::size_t>(links));
    for (int i = 0; i < links; ++i)
        instances.push_back(
            fixture::AddInstance(*doc, host::String("I") + host::StringFromInt(i), nullptr));
    host::BaseObject* target = fixture::AddPolygon(*doc, "Plane", fixture::TriangleMesh());
    for (auto it = instances.rbegin(); it != instances.rend(); ++it) {
        (*it)->SetParameter(host::INSTANCEOBJECT_LINK, host::GeData(host::BaseLink(target)));
        target = *it;
    }
    return doc;
}

std::size_t walk(const host::BaseDocument& doc) {
    WalkTables tables;
    orvel::conversion::WalkDocument(doc, tables, 1);
    return tables.sources.size();
}

void BM_InstanceChainWalk(benchmark::State& state) {
    const auto links = static_cast<int>(state.range(0));
    const auto chain = makeChain(links);
    std::vector<std::unique_ptr<host::BaseDocument>> shortChains;
    for (int r = 0; r < links / ShortChain; ++r)
        shortChains.push_back(makeChain(ShortChain));
    std::size_t sources = 0;
    const auto best = orvel::bench::measureAgainstBaseline(
        state, [&] { sources = walk(*chain); },
        [&] {
            for (const auto& shortChain : shortChains)
                benchmark::DoNotOptimize(walk(*shortChain));
        });
    if (sources != static_cast<std::size_t>(links))
        state.SkipWithError("the chain did not resolve link by link");
    state.counters["links"] = links;
    state.counters["ns_per_link"] = best.bestWork * 1e9 / links;
    state.counters["ns_per_link_1000"] = best.bestBaseline * 1e9 / links;
}
BENCHMARK(BM_InstanceChainWalk)
    ->Arg(1000)
    ->Arg(10000)
    ->Arg(100000)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    ::mallopt(M_MMAP_THRESHOLD, 32 << 20);
    ::mallopt(M_TRIM_THRESHOLD, 1 << 30);
    return orvel::bench::runBenchmarks(argc, argv);
}
