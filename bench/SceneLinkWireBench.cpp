// The wire cost of the bulk of every sync: a 1M-triangle mesh (grid points, normals, tangents,
// one UV set, counts, indices, material ids) in a set message, counted, written into a
// preallocated buffer, read from a mu::MemoryStream and from a std::istringstream, and
// checksummed. Each benchmark times its work interleaved with its baseline on the same bytes
// (a memcpy of the message, or for the checksum a plain read pass over the mesh's arrays) and
// reports x_baseline, the best time of the work over the best time of the baseline, and
// x_baseline_mean, the same over the means.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <sstream>
#include <streambuf>
#include <string>
#include <vector>

#include "BaselineRatio.h"
#include "BenchMain.h"
#include "SceneLinkGridMesh.h"
#include "ms/Mesh.h"
#include "ms/Message.h"
#include "mu/AlignedArray.h"
#include "mu/CounterStream.h"
#include "mu/MemoryStream.h"

namespace {

// The benchmark's one message and its bytes, built once.
struct Wire {
    Wire() {
        mesh = orvel::bench::gridMesh();
        message.scene->entities = {mesh};
        std::ostringstream out;
        message.serialize(out);
        bytes = std::move(out).str();
        for (const auto& array :
             {bytesOf(mesh->points), bytesOf(mesh->normals), bytesOf(mesh->tangents),
              bytesOf(mesh->m_uv[0]), bytesOf(mesh->counts), bytesOf(mesh->indices),
              bytesOf(mesh->material_ids)})
            arrays.push_back(array);
    }

    template <class T>
    static std::pair<const char*, std::size_t> bytesOf(const mu::CopyOnWriteArray<T>& a) {
        return {reinterpret_cast<const char*>(a.cdata()), a.size() * sizeof(T)};
    }

    std::shared_ptr<ms::Mesh> mesh;
    ms::SetMessage message;
    std::string bytes;
    std::vector<std::pair<const char*, std::size_t>> arrays;  // the mesh's geometry
};

const Wire& wire() {
    static const Wire w;
    return w;
}

// Output into a fixed buffer: the stream library copies each write straight into it.
class FixedBuffer : public std::streambuf {
public:
    explicit FixedBuffer(std::size_t size) {
        bytes_.resize(size);
        std::memset(bytes_.data(), 0, size);  // paged in, as the memcpy's destination
        rewind();
    }
    void rewind() { setp(bytes_.data(), bytes_.data() + bytes_.size()); }
    std::size_t written() const { return static_cast<std::size_t>(pptr() - pbase()); }

private:
    mu::AlignedArray<char> bytes_;
};

// Sum of the 64-bit words: the least a pass that reads every byte can cost.
std::uint64_t readPass(const std::vector<std::pair<const char*, std::size_t>>& arrays) {
    std::uint64_t sum = 0;
    for (const auto& [data, size] : arrays) {
        const std::size_t words = size / 8;
        const auto* w = reinterpret_cast<const std::uint64_t*>(data);
        for (std::size_t i = 0; i < words; ++i)
            sum += w[i];
    }
    return sum;
}

// Runs work and baseline alternately, timing each.
void measure(benchmark::State& state, std::size_t bytes, const std::function<void()>& work,
             const std::function<void()>& baseline, const std::function<void()>& untimed = {}) {
    orvel::bench::measureAgainstBaseline(state, work, baseline, untimed);
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(bytes));
    state.counters["MB"] = static_cast<double>(bytes) / 1e6;
}

// A memcpy of the message's bytes between buffers already paged in.
struct MessageCopy {
    MessageCopy() : dst(wire().bytes.size()) { std::memset(dst.data(), 1, dst.size()); }
    void operator()() {
        std::memcpy(dst.data(), wire().bytes.data(), dst.size());
        benchmark::DoNotOptimize(dst.data());
    }
    std::vector<char> dst;
};

void BM_CountingPass(benchmark::State& state) {
    const Wire& w = wire();
    MessageCopy copy;
    std::streamsize counted = 0;
    measure(
        state, w.bytes.size(),
        [&] {
            mu::CounterStream counter;
            w.message.serialize(counter);
            counter.flush();
            counted = counter.size();
        },
        std::ref(copy));
    if (counted != static_cast<std::streamsize>(w.bytes.size()))
        state.SkipWithError("the count differs from the message's size");
}

void BM_SerializeIntoPreallocatedBuffer(benchmark::State& state) {
    const Wire& w = wire();
    MessageCopy copy;
    FixedBuffer buffer(w.bytes.size());
    std::ostream out(&buffer);
    measure(
        state, w.bytes.size(),
        [&] {
            buffer.rewind();
            w.message.serialize(out);
        },
        std::ref(copy));
    if (buffer.written() != w.bytes.size())
        state.SkipWithError("the written size differs from the message's size");
}

template <class Stream>
void readMessage(benchmark::State& state, Stream& in, const std::function<void()>& rewind) {
    const Wire& w = wire();
    MessageCopy copy;
    auto message = std::make_unique<ms::SetMessage>();
    measure(
        state, w.bytes.size(),
        [&] {
            rewind();
            message->deserialize(in);
        },
        std::ref(copy),
        // Dropping the scene read returns the mesh to its pool, cleared, as a receiver would.
        [&] { message = std::make_unique<ms::SetMessage>(); });
    if (in.tellg() != static_cast<std::streamoff>(w.bytes.size()))
        state.SkipWithError("the message was not read to its end");
}

void BM_ReadFromMemoryStream(benchmark::State& state) {
    const Wire& w = wire();
    mu::MemoryStream in(w.bytes.data(), w.bytes.size());
    readMessage(state, in, [&] {
        in.clear();
        in.seekg(0);
    });
}

void BM_ReadFromStringStream(benchmark::State& state) {
    const Wire& w = wire();
    std::istringstream in(w.bytes);
    readMessage(state, in, [&] {
        in.clear();
        in.seekg(0);
    });
}

void BM_ChecksumGeometry(benchmark::State& state) {
    const Wire& w = wire();
    std::size_t bytes = 0;
    for (const auto& array : w.arrays)
        bytes += array.second;
    measure(
        state, bytes, [&] { benchmark::DoNotOptimize(w.mesh->checksumGeometry()); },
        [&] { benchmark::DoNotOptimize(readPass(w.arrays)); });
}

BENCHMARK(BM_CountingPass);
BENCHMARK(BM_SerializeIntoPreallocatedBuffer);
BENCHMARK(BM_ReadFromMemoryStream);
BENCHMARK(BM_ReadFromStringStream);
BENCHMARK(BM_ChecksumGeometry);

}  // namespace

int main(int argc, char** argv) {
    return orvel::bench::runBenchmarks(argc, argv);
}
