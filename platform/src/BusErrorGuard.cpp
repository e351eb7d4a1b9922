// The SIGBUS handler behind guarded copies: a jump back out of the copy for a fault inside its
// ranges, the earlier handler for anything else.
#include "orvel/platform/BusErrorGuard.h"

#include <setjmp.h>
#include <signal.h>

#include <atomic>
#include <cstring>
#include <mutex>

namespace orvel::platform {
namespace {

// The copy under way on this thread, if any.
struct Guard {
    sigjmp_buf* jump;
    const char* ranges[2][2];  // [begin, end) of the target and of the source
};
thread_local Guard* activeGuard = nullptr;

std::mutex installMutex;
std::size_t scopes = 0;
struct sigaction earlier {};

bool inside(const void* address, const char* const (&range)[2]) {
    const auto* byte = static_cast<const char*>(address);
    return byte >= range[0] && byte < range[1];
}

// As if ours had never been installed. A default or ignored action cannot be called: the
// default one is restored and, for a fault, the faulting access runs again and ends the process
// as it would have; a SIGBUS someone sent is raised again unless it was ignored.
void passOn(int signal, siginfo_t* info, void* context) {
    if ((earlier.sa_flags & SA_SIGINFO) != 0) {
        earlier.sa_sigaction(signal, info, context);
        return;
    }
    if (earlier.sa_handler != SIG_DFL && earlier.sa_handler != SIG_IGN) {
        earlier.sa_handler(signal);
        return;
    }
    const bool sent = info == nullptr || info->si_code <= 0;
    if (sent && earlier.sa_handler == SIG_IGN)
        return;
    struct sigaction fallback {};
    fallback.sa_handler = SIG_DFL;
    sigemptyset(&fallback.sa_mask);
    ::sigaction(signal, &fallback, nullptr);
    if (sent)
        ::raise(signal);
}

void onBusError(int signal, siginfo_t* info, void* context) {
    const Guard* guard = activeGuard;
    if (guard != nullptr && info != nullptr &&
        (inside(info->si_addr, guard->ranges[0]) || inside(info->si_addr, guard->ranges[1]))) {
        siglongjmp(*guard->jump, 1);
    }
    passOn(signal, info, context);
}

}  // namespace

BusErrorScope::BusErrorScope() {
    const std::lock_guard lock(installMutex);
    if (scopes++ != 0)
        return;
    struct sigaction ours {};
    ours.sa_sigaction = &onBusError;
    // No deferral: the jump out of the handler leaves SIGBUS unblocked without saving the
    // signal mask at every copy.
    ours.sa_flags = SA_SIGINFO | SA_NODEFER | SA_ONSTACK;
    sigemptyset(&ours.sa_mask);
    ::sigaction(SIGBUS, &ours, &earlier);
}

BusErrorScope::~BusErrorScope() {
    const std::lock_guard lock(installMutex);
    if (--scopes != 0)
        return;
    struct sigaction current {};
    ::sigaction(SIGBUS, nullptr, &current);
    if ((current.sa_flags & SA_SIGINFO) != 0 && current.sa_sigaction == &onBusError)
        ::sigaction(SIGBUS, &earlier, nullptr);
}

bool copyGuardingBusErrors(void* to, const void* from, std::size_t size) {
    const BusErrorScope scope;
    sigjmp_buf jump;
    const auto* target = static_cast<const char*>(to);
    const auto* source = static_cast<const char*>(from);
    Guard guard{&jump, {{target, target + size}, {source, source + size}}};
    if (sigsetjmp(jump, 0) != 0) {
        activeGuard = nullptr;
        return false;
    }
    activeGuard = &guard;
    // The compiler must not move the copy out from between the guard's set and clear.
    std::atomic_signal_fence(std::memory_order_seq_cst);
    std::memcpy(to, from, size);
    std::atomic_signal_fence(std::memory_order_seq_cst);
    activeGuard = nullptr;
    return true;
}

}  // namespace orvel::platform
