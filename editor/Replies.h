#pragma once

#include <juce_core/juce_core.h>

/** The envelope of every native function's reply: an object with "ok" (the value of a
    successful call) and/or "err" (a message). A key is left out only when its argument is the
    undefined var; a void var is kept. The page tests a reply for the presence of "ok". */
juce::var makeResult (const juce::var& value, const juce::var& error);

/** A reply that carries the message under "err" and nothing else. */
juce::var makeError (const juce::var& message);
