#include "solver/fork_guard.h"

#include <pthread.h>

#include <atomic>
#include <mutex>

namespace tarvex {
namespace {

std::atomic<bool> forked_child{false};

void mark_forked_child() { forked_child.store(true, std::memory_order_relaxed); }

}  // namespace

bool parallel_regions_allowed() {
    // Registered on first use rather than at load time: a fork before the
    // first region leaves libgomp without a pool to lose, so nothing is missed.
    static std::once_flag registered;
    std::call_once(registered, [] { pthread_atfork(nullptr, nullptr, mark_forked_child); });
    return !forked_child.load(std::memory_order_relaxed);
}

}  // namespace tarvex
