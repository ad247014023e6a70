/*
 * Checks setPluginState against a table of argument lists, each run in a fresh
 * NativeFunctionHarness. Each case compares the JSON reply text, the processor's stored
 * pass-through flag and the window sizes the harness's resize callback received. The table shows
 * the order of checks: the argument must be an object, and a present passMidiEventsThrough must be
 * a boolean and is stored before width and height are looked at. The window is resized only when
 * both sizes are numbers. A second test builds NativeFunctions with a resize callback that throws,
 * to see how that failure reaches the reply.
 */
#include "support/NativeFunctionHarness.h"

#include <gtest/gtest.h>

namespace
{
    using Sizes = std::vector<std::pair<int, int>>;
}

TEST (SetPluginState, SetsPassThroughAndResizesOnlyWhenTheArgumentsAllowIt)
{
    const auto notAnObject = errorReply ("Parameter must be an object");
    const auto notABool = errorReply ("passMidiEventsThrough must be a boolean");
    const auto notNumbers = errorReply ("width and height must be numbers");
    // Success replies are full state replies with an empty sample list, since the harness loads no
    // samples; only the flag differs.
    const auto stateOff = NativeFunctionHarness::stateReply ({}, false);
    const auto stateOn = NativeFunctionHarness::stateReply ({}, true);

    struct Case
    {
        const char* arguments;
        juce::String expectedReply;
        bool expectedPassThrough;
        Sizes expectedResizes;
    };

    // Only the first array element is read, as the last case's second object shows. A flag of 1
    // fails before the sizes are checked, so nothing is stored or resized, while a string width
    // after a valid flag still leaves the flag stored. Both sizes null count as absent, but one
    // null beside a number is refused. Fractions truncate toward zero (800.9 gives 800, -0.5 gives
    // 0). 1e12 clamps to the int maximum while the integer 4294967296 is refused, and negative
    // sizes pass unchanged.
    const std::vector<Case> cases {
        { R"([])",                                                        notAnObject,  false, {} },
        { R"(["x"])",                                                     notAnObject,  false, {} },
        { R"([5])",                                                       notAnObject,  false, {} },
        { R"([true])",                                                    notAnObject,  false, {} },
        { R"([[true]])",                                                  errorReply ("Invalid object parameter"), false, {} },
        { R"([{}])",                                                      stateOff,     false, {} },
        { R"([{"passMidiEventsThrough": true}])",                         stateOn,      true,  {} },
        { R"([{"passMidiEventsThrough": false}])",                        stateOff,     false, {} },
        { R"([{"passMidiEventsThrough": null}])",                         stateOff,     false, {} },
        { R"([{"passMidiEventsThrough": 1, "width": 400, "height": 600}])", notABool,   false, {} },
        { R"([{"passMidiEventsThrough": "true"}])",                       notABool,     false, {} },
        { R"([{"width": 400}])",                                          notNumbers,   false, {} },
        { R"([{"height": 600}])",                                         notNumbers,   false, {} },
        { R"([{"width": 400, "height": null}])",                          notNumbers,   false, {} },
        { R"([{"width": null, "height": null}])",                         stateOff,     false, {} },
        { R"([{"width": 400, "height": "600"}])",                         notNumbers,   false, {} },
        { R"([{"width": true, "height": 600}])",                          notNumbers,   false, {} },
        { R"([{"width": 4294967296, "height": 600}])",                    notNumbers,   false, {} },
        { R"([{"passMidiEventsThrough": true, "width": "400", "height": 600}])", notNumbers, true, {} },
        { R"([{"width": 400, "height": 600}])",                           stateOff,     false, { { 400, 600 } } },
        { R"([{"width": 800.9, "height": 600.2}])",                       stateOff,     false, { { 800, 600 } } },
        { R"([{"width": 1080, "height": 700}])",                          stateOff,     false, { { 1080, 700 } } },
        { R"([{"width": -5, "height": 0}])",                              stateOff,     false, { { -5, 0 } } },
        { R"([{"width": 1e12, "height": -0.5}])",                         stateOff,     false, { { std::numeric_limits<int>::max(), 0 } } },
        { R"([{"passMidiEventsThrough": true, "width": 1080, "height": 700}, {"width": 1}])",
                                                                          stateOn,      true,  { { 1080, 700 } } },
    };

    // A fresh harness per case keeps one case's flag and resizes out of the next.
    for (const auto& c : cases)
    {
        NativeFunctionHarness harness;

        EXPECT_EQ (harness.call (&NativeFunctions::setPluginState, c.arguments), c.expectedReply) << c.arguments;
        EXPECT_EQ (harness.processor.getPassMidiEventsThrough(), c.expectedPassThrough) << c.arguments;
        EXPECT_EQ (harness.resizes, c.expectedResizes) << c.arguments;
    }
}

TEST (SetPluginState, TurnsAFailedResizeIntoAnErrorAndKeepsTheStoredFlag)
{
    ZarnMidiPlayerAudioProcessor processor;
    NativeFunctions functions (processor, "v", [] (int, int) { throw std::runtime_error ("no window"); });
    std::vector<juce::String> replies;

    functions.setPluginState (parseArguments (R"([{"passMidiEventsThrough": true, "width": 400, "height": 600}])"),
                              [&] (juce::var reply) { replies.push_back (toJsonText (reply)); });

    // The throw turns into a generic error reply, yet the flag stored before the resize stays set.
    EXPECT_EQ (replies, std::vector<juce::String> { R"({"err": "Unknown error occurred while setting plugin state"})" });
    EXPECT_TRUE (processor.getPassMidiEventsThrough());
}
