#pragma once

#include <juce_core/juce_core.h>

#if JUCE_WINDOWS
 #include <mutex>
#else
 #include <pthread.h>
#endif

/** A mutex for the short sections that the audio thread shares with other threads.

    When the audio thread (real-time priority) waits for a thread of normal priority that holds
    the lock, the system lends the holder the waiter's priority until it lets go, so the holder
    cannot be kept off the processor by the waiting audio thread or anything else, and the wait
    lasts no longer than the holder's short section. A spin lock has no such help: a real-time
    waiter that spins on the holder's core can starve it for milliseconds.

    Meets the standard Lockable requirements, for std::lock_guard and std::unique_lock. */
class PriorityInheritanceMutex
{
public:
    PriorityInheritanceMutex();
    ~PriorityInheritanceMutex();

    void lock() noexcept;
    bool try_lock() noexcept;
    void unlock() noexcept;

private:
   #if JUCE_WINDOWS
    std::mutex mutex;
   #else
    pthread_mutex_t mutex;
   #endif

    JUCE_DECLARE_NON_COPYABLE (PriorityInheritanceMutex)
};
