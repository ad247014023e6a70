#pragma once

#include <juce_core/juce_core.h>

/** The plug-in's saved-state block around an XML text, laid out by hand the way JUCE wraps XML
    state: the "VC2!" magic, the text's length in bytes, the text and a zero byte. The bytes are
    taken as they are, so a test can wrap text that is not valid UTF-8. */
juce::MemoryBlock makeStateBlock (const void* text, size_t numBytes);
juce::MemoryBlock makeStateBlock (const juce::String& xmlText);
