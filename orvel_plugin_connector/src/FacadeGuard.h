// Keeps exceptions from crossing the connector's call surface: each entry point runs its body
// under a guard that logs the failure and hands back the entry point's failure value.
#pragma once

#include <spdlog/spdlog.h>

#include <exception>
#include <type_traits>

namespace orvel::connector {

inline void logFacadeFailure(const char* operation, const char* what) noexcept {
    try {
        spdlog::error("{} failed: {}", operation, what);
    } catch (...) {
        // Nothing is left to report a failure of the log itself to.
    }
}

// Runs body and returns its result, or fallback when it throws.
template <typename Result, typename Body>
Result guarded(const char* operation, Result fallback, Body&& body) noexcept {
    try {
        return body();
    } catch (const std::exception& error) {
        logFacadeFailure(operation, error.what());
    } catch (...) {
        logFacadeFailure(operation, "unknown exception");
    }
    return fallback;
}

template <typename Body>
void guarded(const char* operation, Body&& body) noexcept {
    try {
        body();
    } catch (const std::exception& error) {
        logFacadeFailure(operation, error.what());
    } catch (...) {
        logFacadeFailure(operation, "unknown exception");
    }
}

}  // namespace orvel::connector
