// Copies into and out of mappings of shared-memory blocks that another process can truncate at
// any moment. Touching a page past a block's new end raises SIGBUS, which would end the host;
// during a guarded copy a handler of ours turns that fault into a failed copy. Every other SIGBUS
// goes on to the handler that was in place before ours, and ours is in place only while a guarded
// copy runs or a BusErrorScope lives.
#pragma once

#include <cstddef>

namespace orvel::platform {

// Keeps the handler in place for its life, so that many guarded copies install it once. Scopes
// nest and may live on any thread; the last one to end puts the earlier handler back, unless
// someone replaced ours meanwhile.
class BusErrorScope {
public:
    BusErrorScope();
    ~BusErrorScope();
    BusErrorScope(const BusErrorScope&) = delete;
    BusErrorScope& operator=(const BusErrorScope&) = delete;
};

// Copies size bytes; false when a page of either range raised SIGBUS (a block truncated under
// the copy), some of the bytes then copied and some not. Any thread, any number at once.
bool copyGuardingBusErrors(void* to, const void* from, std::size_t size);

}  // namespace orvel::platform
