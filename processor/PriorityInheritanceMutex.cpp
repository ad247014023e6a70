/*
 * Builds the lock from a pthread mutex that uses the priority-inheritance protocol, or on Windows
 * from a plain std::mutex. lock, try_lock and unlock are passed straight through to it.
 */
#include "PriorityInheritanceMutex.h"

#if JUCE_WINDOWS

PriorityInheritanceMutex::PriorityInheritanceMutex() = default;
PriorityInheritanceMutex::~PriorityInheritanceMutex() = default;
void PriorityInheritanceMutex::lock() noexcept       { mutex.lock(); }
bool PriorityInheritanceMutex::try_lock() noexcept   { return mutex.try_lock(); }
void PriorityInheritanceMutex::unlock() noexcept     { mutex.unlock(); }

#else

PriorityInheritanceMutex::PriorityInheritanceMutex()
{
    pthread_mutexattr_t attributes;
    pthread_mutexattr_init (&attributes);
    // With this protocol, a holder runs at the priority of its highest-priority waiter.
    pthread_mutexattr_setprotocol (&attributes, PTHREAD_PRIO_INHERIT);
    pthread_mutex_init (&mutex, &attributes);
    pthread_mutexattr_destroy (&attributes);
}

PriorityInheritanceMutex::~PriorityInheritanceMutex()   { pthread_mutex_destroy (&mutex); }
void PriorityInheritanceMutex::lock() noexcept          { pthread_mutex_lock (&mutex); }
// pthread_mutex_trylock returns zero only when it took the lock. Any error code, EBUSY included,
// reads as false.
bool PriorityInheritanceMutex::try_lock() noexcept      { return pthread_mutex_trylock (&mutex) == 0; }
void PriorityInheritanceMutex::unlock() noexcept        { pthread_mutex_unlock (&mutex); }

#endif
