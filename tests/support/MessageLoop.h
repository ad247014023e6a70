#pragma once

#include <juce_events/juce_events.h>

#include <functional>

/** Waits for the message thread's work in the tests that run JUCE's message loop themselves. */
namespace MessageLoop
{
    /** Runs the message loop in steps of stepMs until the condition holds or timeoutMs have
        passed; returns whether it holds. The condition is looked at once more at the deadline. */
    bool runUntil (const std::function<bool()>& condition, int timeoutMs, int stepMs = 20);
}
