/*
 * Pumps JUCE's message loop in short steps, checking the condition before each step and once more
 * after the deadline.
 */
#include "MessageLoop.h"

bool MessageLoop::runUntil (const std::function<bool()>& condition, int timeoutMs, int stepMs)
{
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;

    while (juce::Time::getMillisecondCounter() < end)
    {
        if (condition())
            return true;

        juce::MessageManager::getInstance()->runDispatchLoopUntil (stepMs);
    }

    return condition();
}
