// Reading one scene exchange: socket counts and acknowledgements, records from the scene block.
#include "orvel/peers/SceneExchangeReader.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstring>
#include <optional>
#include <string_view>

#include "orvel/connector/LinkNames.h"
#include "orvel/connector/ValueReader.h"
#include "orvel/platform/BusErrorGuard.h"
#include "orvel/platform/SharedMemory.h"

namespace orvel::peers {
namespace {

// The link's value reader over the plug-in's scene block, from its start. Every read is checked
// against the block's size and survives a block that shrinks meanwhile (PublishedBlock::read).
class BlockReader : public connector::ValueReader {
public:
    // Holds the block by reference, so the block must outlive the reader. Each reader starts at
    // offset 0.
    explicit BlockReader(const platform::PublishedBlock& block) : block_(block) {}

protected:
    // Copies exactly size bytes at the current offset or fails with why set. The offset moves only
    // on success. Example: with 10 bytes left, a 16-byte read fails before the block is touched.
    bool fetch(void* out, std::size_t size, std::string& why) override {
        if (size > available() ||
            !block_.read(offset_, std::span(static_cast<std::byte*>(out), size))) {
            why = "the block ended";
            return false;
        }
        offset_ += size;
        return true;
    }
    // The block's size is read on each call rather than cached, so fetch checks against the size
    // the block has at that moment.
    std::size_t available() const override { return block_.size() - offset_; }

private:
    const platform::PublishedBlock& block_;
    std::size_t offset_ = 0;
};

// Walks one exchange's phases against one link. Counts and markers come over the socket, the
// records they describe come from the scene block, and a phase ends with an acknowledgement sent
// back on the stream. Every member refers into the caller's state, so the exchange must not
// outlive the call that builds it.
class Exchange {
public:
    Exchange(platform::TcpStream& stream, LinkReader& in, const AcknowledgementFault& fault,
             const std::function<bool()>& stopping, ReceivedScene& scene, ReaderStorage& storage)
        : stream_(stream),
          in_(in),
          fault_(fault),
          stopping_(stopping),
          scene_(scene),
          storage_(storage) {}

    bool openBlock() {
        auto opened = platform::PublishedBlock::open(connector::SceneBlockName, 1, false);
        if (!opened) {
            in_.setProblem("the scene block is missing, not the plug-in's own, or empty");
            return false;
        }
        // Read from a mapping as the renderer does (through the descriptor if there is none),
        // kept while the plug-in keeps its block: a fresh mapping costs a fault on every page.
        auto& kept = storage_.block;
        // When the newly opened block is the same file, the stored mapping is kept; otherwise the
        // stored block is replaced and mapped again.
        if (!kept || !kept->sameFileAs(*opened)) {
            kept = std::move(opened);
            kept->mapForReading();
        }
        // block_ points into storage_, which the caller declares before the exchange, so it stays
        // valid for the exchange's whole life.
        block_ = &*kept;
        // This is the bound that count checks every announced element count against.
        scene_.blockSize = block_->size();
        return true;
    }

    // Reads the records of one phase from the start of the block; its problems are the
    // exchange's.
    template <typename Body>
    bool readBlock(Body&& body) {
        // Each phase gets a new reader at offset 0, because each phase's records are read from the
        // block's start.
        BlockReader block(*block_);
        const bool read = body(block);
        if (!block.ok())
            in_.setProblem(block.problem() + " in the scene block");
        // Fails when the body reports failure or when the reader hit a problem, even one the body
        // ignored.
        return read && block.ok();
    }

    // A count read from the socket that must describe at most `limit` elements.
    std::optional<std::int32_t> count(const char* what, std::size_t elementSize) {
        const auto value = in_.readInt32(what);
        if (!value)
            return std::nullopt;
        // Rejects negative counts and counts whose smallest encoding could not fit in the block.
        // With a 100-byte block and an element size of 8, a count of 12 passes (96 bytes) and 13
        // fails (104 bytes).
        if (*value < 0 || static_cast<std::size_t>(*value) * elementSize > scene_.blockSize) {
            in_.setProblem(std::string(what) +
                           " does not fit the scene block: " + std::to_string(*value));
            return std::nullopt;
        }
        return value;
    }

    // Reads one mesh array as a phase: its count from the socket, checked against the element
    // size, then the elements from the block, then an acknowledgement. Any failed step stops the
    // rest, so a failed read is never acknowledged.
    template <typename T>
    bool array(std::vector<T>& out, const char* what) {
        const auto n = count(what, sizeof(T));
        if (!n)
            return false;
        return readBlock([&](connector::ValueReader& block) {
                   return block.readElements(out, static_cast<std::size_t>(*n), what);
               }) &&
               acknowledge();
    }

    // Acknowledgements are numbered from 1 in the order they are sent, and a scripted fault fires
    // at the one whose number equals fault_.at. With one mesh and no instance paths the numbers
    // run: 1 materials, 2 instances, 3 positions, 4 normals, 5 uvs, 6 extra count, 7 indices, 8
    // closing.
    bool acknowledge() {
        // Nothing is sent when the link already has a problem.
        if (!in_.ok())
            return false;
        const std::size_t number = scene_.acknowledgements + 1;
        // TruncateBlock shrinks the block and then still acknowledges, so the plug-in goes on to
        // its next phase against an empty block.
        if (fault_.kind == AcknowledgementFault::Kind::TruncateBlock && fault_.at == number) {
            truncateBlock();
        } else if (fault_.kind != AcknowledgementFault::Kind::None && fault_.at == number) {
            // StaySilent reads and discards whatever the plug-in sends until it closes or
            // stopping_ turns true, then fails like the other faults. Every other fault kind fails
            // at once, without sending anything.
            if (fault_.kind == AcknowledgementFault::Kind::StaySilent) {
                char sink[256];
                while (!stopping_() &&
                       in_.receiveSome(sink, sizeof sink, std::chrono::milliseconds(200)) != 0) {
                }
            }
            in_.setProblem("scripted fault at acknowledgement " + std::to_string(number));
            return false;
        }
        // The acknowledgement is a four-byte zero.
        const std::int32_t ack = 0;
        if (!stream_.sendAll(&ack, sizeof ack)) {
            in_.setProblem("the plug-in closed before acknowledgement " + std::to_string(number));
            return false;
        }
        // The number is counted only after the send succeeded.
        scene_.acknowledgements = number;
        return true;
    }

private:
    // As a renderer that drops the block before the plug-in's next phase: the plug-in must fail
    // the send, not fault writing into it.
    static void truncateBlock() {
        // Opens the block read-write by its shared-memory path and truncates it to zero bytes.
        // When the open fails, nothing is truncated; the result of the truncation itself is
        // ignored.
        const std::string path = platform::sharedMemoryPath(connector::SceneBlockName);
        const int fd = ::shm_open(path.c_str(), O_RDWR | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC, 0);
        if (fd < 0)
            return;
        [[maybe_unused]] const int truncated = ::ftruncate(fd, 0);
        ::close(fd);
    }

    platform::TcpStream& stream_;
    LinkReader& in_;
    const AcknowledgementFault& fault_;
    const std::function<bool()>& stopping_;
    ReceivedScene& scene_;
    ReaderStorage& storage_;
    const platform::PublishedBlock* block_ = nullptr;
    // Installs the SIGBUS guard of the block's reads once for the whole exchange.
    const platform::BusErrorScope guarded_;
};

// Smallest encodings: a material record is two empty texts, an instance record two empty texts
// and a matrix, a mesh name at least its count.
constexpr std::size_t MinMaterialRecord = 8;
// These are used as element sizes in count: a block of 144 bytes admits at most 2 instance records
// (2 × 72).
constexpr std::size_t MinInstanceRecord = 8 + 64;

}  // namespace

// Reads count records in order and appends each to out. On failure it returns false, and the
// records already read stay in out.
bool readMaterialRecords(connector::ValueReader& block, std::int32_t count,
                         std::vector<ReceivedMaterial>& out) {
    for (std::int32_t i = 0; i < count; ++i) {
        auto name = block.readText("material name");
        auto xml = block.readText("material XML");
        if (!xml)
            return false;
        out.push_back({std::move(*name), std::move(*xml)});
    }
    return true;
}

// Each instance is two texts followed by the raw matrix bytes, copied straight into
// instance.matrix.
bool readInstanceRecords(connector::ValueReader& block, std::int32_t count,
                         std::vector<ReceivedInstance>& out) {
    for (std::int32_t i = 0; i < count; ++i) {
        ReceivedInstance instance;
        auto mesh = block.readText("instance mesh name");
        auto material = block.readText("instance material name");
        if (!material ||
            !block.read(instance.matrix.data(), sizeof instance.matrix, "instance matrix")) {
            return false;
        }
        instance.mesh = std::move(*mesh);
        instance.material = std::move(*material);
        out.push_back(std::move(instance));
    }
    return true;
}

// Returns true with scene.complete left false when the plug-in disconnects before sending
// anything. Any other failure returns false with a problem set on in. A finished exchange returns
// true with complete set.
bool readSceneExchange(platform::TcpStream& stream, LinkReader& in, bool withInstancePaths,
                       const AcknowledgementFault& fault, const std::function<bool()>& stopping,
                       ReceivedScene& scene, ReaderStorage* storage) {
    // Without storage from the caller, a local one is used, so the mapped block and the spare
    // meshes last only for this call.
    ReaderStorage own;
    ReaderStorage& kept = storage != nullptr ? *storage : own;
    std::vector<ReceivedMesh>& spares = kept.spareMeshes;
    std::int32_t version = 0;
    // The version's first byte is awaited alone, for up to an hour. A connection closed between
    // exchanges (zero bytes) is thereby told apart from one closed inside the version, where
    // reading the remaining three bytes fails.
    const long got = in.receiveSome(&version, 1, std::chrono::hours(1));
    if (got == 0)
        return true;  // nothing to send: the plug-in just disconnected
    if (got < 0 || !in.receiveExact(reinterpret_cast<char*>(&version) + 1, 3)) {
        in.setProblem("stream ended inside the scene version");
        return false;
    }
    scene.version = version;
    // The exchange, and with it the SIGBUS guard, is set up only once a version has arrived.
    Exchange exchange(stream, in, fault, stopping, scene, kept);
    if (auto info = in.readText("scene-info JSON"))
        scene.sceneInfoJson = std::move(*info);
    // The scene-info text comes over the socket before the block is opened; a failed read leaves
    // in not ok and stops the exchange here.
    if (!in.ok() || !exchange.openBlock())
        return false;

    const auto materials = exchange.count("material count", MinMaterialRecord);
    if (!materials)
        return false;
    const bool materialsRead = exchange.readBlock([&](connector::ValueReader& block) {
        return readMaterialRecords(block, *materials, scene.materials);
    });
    if (!materialsRead || !exchange.acknowledge())
        return false;

    const auto instances = exchange.count("instance count", MinInstanceRecord);
    if (!instances)
        return false;
    const bool instancesRead = exchange.readBlock([&](connector::ValueReader& block) {
        return readInstanceRecords(block, *instances, scene.instances);
    });
    if (!instancesRead || !exchange.acknowledge())
        return false;

    const auto meshes = in.readInt32("used mesh count");
    if (!meshes)
        return false;
    // The used-mesh count may be zero but may not exceed the instance count read above.
    if (*meshes < 0 || *meshes > *instances) {
        in.setProblem("used mesh count out of range: " + std::to_string(*meshes));
        return false;
    }
    // Per mesh: the name comes over the socket, then positions, normals and uvs as three phases,
    // then the extra byte count with an acknowledgement of its own, and indices as a last phase.
    for (std::int32_t i = 0; i < *meshes; ++i) {
        ReceivedMesh mesh;
        // Every array is read to its count, so nothing of the spare's old scene stays.
        if (!spares.empty()) {
            mesh = std::move(spares.back());
            spares.pop_back();
            // extraByteCount is not read from the link, so a reused spare would otherwise keep its
            // earlier value.
            mesh.extraByteCount = 0;
        }
        auto name = in.readText("mesh name");
        if (!name)
            return false;
        mesh.name = std::move(*name);
        if (!exchange.array(mesh.positions, "position count") ||
            !exchange.array(mesh.normals, "normal count") ||
            !exchange.array(mesh.uvs, "uv count")) {
            return false;
        }
        const auto extra = in.readInt32("extra byte count");
        if (!extra)
            return false;
        if (*extra != 0) {
            in.setProblem("extra bytes are never transferred, got a count of " +
                          std::to_string(*extra));
            return false;
        }
        // This acknowledgement belongs to the extra count; the indices phase then acknowledges
        // separately.
        if (!exchange.acknowledge() || !exchange.array(mesh.indices, "index count"))
            return false;
        scene.meshes.push_back(std::move(mesh));
    }

    // The instance-path phase exists only when the caller asks for it, and it starts with a marker
    // that must be 1.
    if (withInstancePaths) {
        const auto marker = in.readInt32("instance-path marker");
        if (!marker)
            return false;
        if (*marker != 1) {
            in.setProblem("instance-path marker is " + std::to_string(*marker) + ", not 1");
            return false;
        }
        const bool pathsRead = exchange.readBlock([&](connector::ValueReader& block) {
            scene.instancePathsJson = block.readText("instance-path JSON");
            return scene.instancePathsJson.has_value();
        });
        if (!pathsRead)
            return false;
        // This is the phase's own acknowledgement; it is followed by the closing one that every
        // exchange sends.
        if (!exchange.acknowledge())
            return false;
    }
    // The closing acknowledgement ends every complete exchange, and only after it is complete set.
    if (!exchange.acknowledge())
        return false;
    scene.complete = true;
    return true;
}

}  // namespace orvel::peers
