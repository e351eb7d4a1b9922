// Largest single heap request made while a watch is alive, seen through the sanitizer runtime's
// allocation hooks; in a build without that runtime nothing can be seen.
#pragma once

#include <atomic>
#include <cstddef>
#include <optional>

extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*onMalloc)(const volatile void*,
                                                                          std::size_t),
                                                         void (*onFree)(const volatile void*))
    __attribute__((weak));

namespace scenelink_testing {

class AllocationWatch {
public:
    AllocationWatch() {
        static const bool installed = __sanitizer_install_malloc_and_free_hooks != nullptr &&
                                      __sanitizer_install_malloc_and_free_hooks(onMalloc, onFree);
        installed_ = installed;
        largest().store(0);
    }

    // Bytes of the largest request since construction; nothing when this build cannot tell.
    std::optional<std::size_t> largestRequest() const {
        if (!installed_)
            return std::nullopt;
        return largest().load();
    }

private:
    static std::atomic<std::size_t>& largest() { return largest_; }
    static void onMalloc(const volatile void*, std::size_t size) {
        std::size_t seen = largest().load(std::memory_order_relaxed);
        while (size > seen && !largest().compare_exchange_weak(seen, size)) {
        }
    }
    static void onFree(const volatile void*) {}

    static inline constinit std::atomic<std::size_t> largest_{0};
    bool installed_ = false;
};

}  // namespace scenelink_testing
