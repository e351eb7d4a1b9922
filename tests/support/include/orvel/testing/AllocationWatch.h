// What the heap was asked for while a watch is alive, seen through the sanitizer runtime's
// allocation hooks: the largest single request and how far the live bytes rose. In a build
// without that runtime nothing can be seen.
#pragma once

#include <atomic>
#include <cstddef>
#include <optional>

extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*onMalloc)(const volatile void*,
                                                                          std::size_t),
                                                         void (*onFree)(const volatile void*))
    __attribute__((weak));
extern "C" std::size_t __sanitizer_get_current_allocated_bytes() __attribute__((weak));

namespace orvel::testing {

class AllocationWatch {
public:
    AllocationWatch() {
        static const bool installed = __sanitizer_install_malloc_and_free_hooks != nullptr &&
                                      __sanitizer_get_current_allocated_bytes != nullptr &&
                                      __sanitizer_install_malloc_and_free_hooks(onMalloc, onFree);
        installed_ = installed;
        largest_.store(0);
        if (installed_) {
            start_ = __sanitizer_get_current_allocated_bytes();
            peak_.store(start_);
        }
    }

    // Bytes of the largest request since construction; nothing when this build cannot tell.
    std::optional<std::size_t> largestRequest() const {
        if (!installed_)
            return std::nullopt;
        return largest_.load();
    }

    // How far the live heap rose above where it stood at construction (other threads count
    // too); nothing when this build cannot tell.
    std::optional<std::size_t> peakGrowth() const {
        if (!installed_)
            return std::nullopt;
        const std::size_t peak = peak_.load();
        return peak > start_ ? peak - start_ : 0;
    }

private:
    static void raise(std::atomic<std::size_t>& mark, std::size_t value) {
        std::size_t seen = mark.load(std::memory_order_relaxed);
        while (value > seen && !mark.compare_exchange_weak(seen, value)) {
        }
    }
    static void onMalloc(const volatile void*, std::size_t size) {
        raise(largest_, size);
        raise(peak_, __sanitizer_get_current_allocated_bytes());
    }
    static void onFree(const volatile void*) {}

    static inline constinit std::atomic<std::size_t> largest_{0};
    static inline constinit std::atomic<std::size_t> peak_{0};
    std::size_t start_ = 0;
    bool installed_ = false;
};

}  // namespace orvel::testing
