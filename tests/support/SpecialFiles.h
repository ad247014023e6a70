#pragma once

#include <juce_core/juce_core.h>

#include <chrono>
#include <functional>

/** Paths that name something other than a regular file, and a guard for calls that could
    block on them. */
namespace SpecialFiles
{
    /** A FIFO (named pipe) at this path; opening it for reading waits for a writer. */
    juce::File makeFifo (const juce::File& file);

    /** A Unix domain socket bound at this path (the socket itself is closed again). */
    juce::File makeSocket (const juce::File& file);

    /** A symbolic link at this path to the target. */
    juce::File makeLink (const juce::File& link, const juce::String& targetPath);

    /** Opens the FIFO for writing and closes it again, which releases a reader waiting in its
        open; tries for a moment when no reader has arrived yet. */
    void releaseReaderOf (const juce::File& fifo);

    /** Runs call on this thread (a plug-in's state must be set on the message thread) while a
        watchdog thread waits up to timeout. When the call has not returned by then, the watchdog
        calls release, which must make it return (releaseReaderOf for a FIFO). Returns true when
        the call returned in time. */
    bool returnsWithin (std::chrono::milliseconds timeout, const std::function<void()>& call,
                        const std::function<void()>& release);

    /** How long returnsWithin waits before it takes a call to be blocked on a file. A call that
        does not wait on the file returns long before, however busy the machine; one that waits
        would wait for good, so only a failing test ever takes this long. */
    constexpr std::chrono::seconds blockedAfter { 60 };
}
