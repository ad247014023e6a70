#pragma once

#include "NativeFunctions.h"
#include "PluginProcessor.h"

#include <utility>
#include <vector>

/** A processor and its native functions without an editor or a web view. The functions are
    called with arguments written as JSON text, the way the web view delivers them, and their
    replies are read back as one-line JSON text. */
class NativeFunctionHarness
{
public:
    using Function = void (NativeFunctions::*) (const juce::Array<juce::var>&, NativeFunctions::Completion);

    static constexpr const char* versionText = "v1.0.0\nBuilt at: Oct 23 2025 20:49:01";

    /** Calls the function with the arguments of argumentsJson (a JSON array) and returns every
        reply it handed to the completion, as JSON text. */
    std::vector<juce::String> callForReplies (Function function, const juce::String& argumentsJson);

    /** Calls the function and returns its reply; a test failure unless there is exactly one
        reply and it has exactly one of the keys "ok" and "err". */
    juce::String call (Function function, const juce::String& argumentsJson);

    /** The reply of "getMidiSamples". */
    juce::String getState();

    /** The start of every state reply, up to the opening of "samples". */
    static juce::String stateReplyPrefix (bool passMidiEventsThrough = false);

    /** A whole state reply with these MidiSampleInfo texts, comma-separated. */
    static juce::String stateReply (const juce::String& sampleInfos, bool passMidiEventsThrough = false);

    ZarnMidiPlayerAudioProcessor processor;
    std::vector<std::pair<int, int>> resizes;
    NativeFunctions functions { processor, versionText,
                                [this] (int width, int height) { resizes.emplace_back (width, height); } };
};

/** Parses a JSON array of arguments. */
juce::Array<juce::var> parseArguments (const juce::String& argumentsJson);

/** The reply as one-line JSON text. */
juce::String toJsonText (const juce::var& reply);

/** The text of {"err": message}. */
juce::String errorReply (const juce::String& message);

/** True when the reply is an object with exactly one of "ok" and "err". */
bool hasExactlyOneOfOkAndErr (const juce::var& reply);
