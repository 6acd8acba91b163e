// Ending a long call early when its caller asks.
#pragma once

#include <atomic>
#include <chrono>
#include <thread>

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
// In a region (solve_minima_cpu.cpp does this):
//
//     TeamStop stop(interruption);
//     #pragma omp parallel
//     {
//         const bool calling_thread = omp_get_thread_num() == 0;
//         for (each piece of this thread's share)
//             if (stop.check(calling_thread)) break; else work on the piece;
//         stop.finish(calling_thread, omp_get_num_threads());
//     }
//     return !stop.stopped();  // false: the caller reports the interruption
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

    // Called by each thread of a team of team_size when its share is done.
    // The calling thread then keeps asking the hook until the others are
    // done as well: on a busy machine one of them may lag far behind, and a
    // stop would otherwise go unheard until it caught up. It polls as often
    // as between pieces of work, spinning for the first millisecond (where
    // the team's barrier would spin too) and sleeping in between afterwards,
    // so as not to take the laggard's core.
    void finish(bool calling_thread, int team_size) {
        finished_.fetch_add(1, std::memory_order_relaxed);
        if (!calling_thread) return;
        using Clock = std::chrono::steady_clock;
        constexpr auto poll_interval = std::chrono::microseconds(500);
        const Clock::time_point spin_until = Clock::now() + std::chrono::milliseconds(1);
        Clock::time_point next_poll = Clock::now() + poll_interval;
        while (finished_.load(std::memory_order_relaxed) < team_size) {
            const Clock::time_point now = Clock::now();
            if (now >= next_poll) {
                if (check(true)) return;
                next_poll = now + poll_interval;
            }
            if (now >= spin_until) std::this_thread::sleep_for(std::chrono::microseconds(100));
        }
    }

private:
    const Interruption* hook_;
    std::atomic<bool> flag_{false};
    std::atomic<int> finished_{0};
};

}  // namespace tarvex
