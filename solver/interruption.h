// Ending a long call early when its caller asks.
#pragma once

#include <atomic>

namespace tarvex {

// The caller's hook: stop_requested(context) returns true to end the call.
// Only the calling thread calls it (thread 0 of the OpenMP team, or the
// caller itself outside a parallel region), never two at a time, about once
// per millisecond of that thread's work and never after it has answered
// true; so it may use whatever belongs to the calling thread (the binding
// checks for pending Python signals). It must not throw: an exception cannot
// leave a parallel region. The solver itself knows nothing about the caller.
struct Interruption {
    bool (*stop_requested)(void* context) = nullptr;
    void* context = nullptr;
};

// Asks the hook, if there is one.
inline bool asks_to_stop(const Interruption& interruption) {
    return interruption.stop_requested != nullptr &&
           interruption.stop_requested(interruption.context);
}

// One team's view of the hook during one parallel region: the calling thread
// asks the hook, and every thread sees the answer at its next check and
// stops there. A relaxed flag is enough: a thread that sees it late does one
// more piece of work, and the end of the region orders everything else.
class TeamStop {
public:
    explicit TeamStop(const Interruption* hook) : hook_(hook) {}
    TeamStop(const TeamStop&) = delete;
    TeamStop& operator=(const TeamStop&) = delete;

    // Called by each thread between pieces of work, with whether it is the
    // calling thread; true when the team is to stop.
    bool check(bool calling_thread) {
        if (stopped()) return true;
        if (calling_thread && hook_ != nullptr && asks_to_stop(*hook_)) {
            flag_.store(true, std::memory_order_relaxed);
            return true;
        }
        return false;
    }

    bool stopped() const { return flag_.load(std::memory_order_relaxed); }

private:
    const Interruption* hook_;
    std::atomic<bool> flag_{false};
};

}  // namespace tarvex
