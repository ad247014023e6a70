/*
 * Drives the processor's native functions the way the web view would. A JSON array text is parsed
 * into arguments, and the function is called through a member pointer. Each reply handed to its
 * completion is checked for exactly one of "ok" and "err" and kept as one-line JSON text. call
 * narrows this to a single expected reply, and the state helpers build the text a getMidiSamples
 * reply should print as.
 */
#include "NativeFunctionHarness.h"

#include <gtest/gtest.h>

juce::Array<juce::var> parseArguments (const juce::String& argumentsJson)
{
    const auto parsed = juce::JSON::parse (argumentsJson);
    const auto* array = parsed.getArray();
    // Only a debug build stops here; otherwise text that is not an array becomes an empty argument
    // list.
    jassert (array != nullptr);   // the test's argument text must be a JSON array
    return array != nullptr ? *array : juce::Array<juce::var>();
}

juce::String toJsonText (const juce::var& reply)
{
    return juce::JSON::toString (reply, true);
}

juce::String errorReply (const juce::String& message)
{
    // The message goes in unescaped, so it must hold no quote or backslash for the result to match
    // toJsonText output.
    return "{\"err\": \"" + message + "\"}";
}

bool hasExactlyOneOfOkAndErr (const juce::var& reply)
{
    const auto* object = reply.getDynamicObject();
    return object != nullptr
        && object->getProperties().size() == 1
        && (object->hasProperty ("ok") != object->hasProperty ("err"));
}

std::vector<juce::String> NativeFunctionHarness::callForReplies (Function function, const juce::String& argumentsJson)
{
    // The completion writes into this local by reference, so only replies given while the function
    // runs are collected.
    std::vector<juce::String> replies;

    (functions.*function) (parseArguments (argumentsJson), [&] (juce::var reply)
    {
        EXPECT_TRUE (hasExactlyOneOfOkAndErr (reply)) << toJsonText (reply);
        replies.push_back (toJsonText (reply));
    });

    return replies;
}

juce::String NativeFunctionHarness::call (Function function, const juce::String& argumentsJson)
{
    const auto replies = callForReplies (function, argumentsJson);
    EXPECT_EQ (replies.size(), 1u) << "arguments " << argumentsJson;
    // With no reply the result is empty, after the failure recorded above.
    return replies.empty() ? juce::String() : replies.front();
}

juce::String NativeFunctionHarness::getState()
{
    return call (&NativeFunctions::getMidiSamples, "[]");
}

juce::String NativeFunctionHarness::stateReplyPrefix (bool passMidiEventsThrough)
{
    return juce::String (R"({"ok": {"versionText": "v1.0.0\nBuilt at: Oct 23 2025 20:49:01", "passMidiEventsThrough": )")
         + (passMidiEventsThrough ? "true" : "false") + R"(, "samples": [)";
}

juce::String NativeFunctionHarness::stateReply (const juce::String& sampleInfos, bool passMidiEventsThrough)
{
    // Closes the samples array, then the ok object, then the outer object.
    return stateReplyPrefix (passMidiEventsThrough) + sampleInfos + "]}}";
}
