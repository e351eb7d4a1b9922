// Child program of the exit tests: ends the process while a static still holds pooled objects,
// with the holder made before or after the pools. Exits 3 when an object was left undestroyed.
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "ms/InstanceInfo.h"
#include "ms/ObjectPool.h"
#include "ms/PropertyInfo.h"
#include "mu/MemoryStream.h"

namespace exitchild {

std::atomic<int> alive{0};

struct Tracked {
    Tracked() { ++alive; }
    ~Tracked() { --alive; }
};

void resetForPool(Tracked&) {}

// Stands in for a process-wide sender that keeps its records until exit.
struct Holder {
    std::vector<std::shared_ptr<ms::PropertyInfo>> records;
    std::vector<std::shared_ptr<ms::InstanceInfo>> instances;
    std::vector<std::shared_ptr<Tracked>> tracked;
};

Holder& holder() {
    static Holder instance;
    return instance;
}

void fill(Holder& h) {
    for (int i = 0; i < 3; ++i) {
        h.records.push_back(ms::PropertyInfo::create());
        h.records.back()->setString("{\"k\":1}", 7);
        h.instances.push_back(ms::InstanceInfo::create());
        h.instances.back()->matrices.resize(4);
        h.tracked.push_back(ms::makePooled<Tracked>());
    }
    // Some of each kind wait in the pools as well.
    ms::PropertyInfo::create();
    ms::InstanceInfo::create();
    ms::makePooled<Tracked>();
}

void checkNothingLeftAlive() {
    if (alive != 0) {
        std::fprintf(stderr, "%d pooled objects were never destroyed\n", alive.load());
        _exit(3);
    }
}

}  // namespace exitchild

int main(int argc, char** argv) {
    using namespace exitchild;
    // Registered first, so it runs after every static has been destroyed.
    std::atexit(checkNothingLeftAlive);
    const bool holderFirst = argc > 1 && std::strcmp(argv[1], "holder-first") == 0;
    if (holderFirst) {
        Holder& h = holder();  // constructed before the pools: destroyed after their teardown
        fill(h);
    } else {
        fill(*std::make_unique<Holder>());  // the pools exist before the holder
        fill(holder());
    }
    return 0;
}
