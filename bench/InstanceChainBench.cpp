// The document walk over chains of Instance links I0 -> I1 -> ... -> Plane of 1,000, 10,000 and
// 100,000 links. Every case walks 100,000 links in all, as one chain or as many separate
// documents of shorter ones, so that every size meets the same memory (a single 1,000-link
// document walked over and over would stay in the caches, which no document a sync walks does);
// beside it, in the same run, the same links as 1,000-link chains. ns_per_link is the time per
// link of the case's chains, x_baseline that against the 1,000-link chains (1.0 for a walk that
// is linear in the links).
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
constexpr int AllLinks = 100000;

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

// Documents of chains of links links each, 100,000 links in all.
std::vector<std::unique_ptr<host::BaseDocument>> makeChains(int links) {
    std::vector<std::unique_ptr<host::BaseDocument>> documents;
    for (int made = 0; made < AllLinks; made += links)
        documents.push_back(makeChain(links));
    return documents;
}

std::size_t walkAll(const std::vector<std::unique_ptr<host::BaseDocument>>& documents) {
    std::size_t sources = 0;
    for (const auto& document : documents)
        sources += walk(*document);
    return sources;
}

void BM_InstanceChainWalk(benchmark::State& state) {
    const auto links = static_cast<int>(state.range(0));
    const auto chains = makeChains(links);
    const auto shortChains = makeChains(ShortChain);
    std::size_t sources = 0;
    const auto best = orvel::bench::measureAgainstBaseline(
        state, [&] { sources = walkAll(chains); },
        [&] { benchmark::DoNotOptimize(walkAll(shortChains)); });
    if (sources != static_cast<std::size_t>(AllLinks))
        state.SkipWithError("the chains did not resolve link by link");
    state.counters["links"] = links;
    state.counters["ns_per_link"] = best.bestWork * 1e9 / AllLinks;
    state.counters["ns_per_link_1000"] = best.bestBaseline * 1e9 / AllLinks;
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
