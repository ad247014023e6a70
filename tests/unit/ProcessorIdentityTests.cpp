/*
 * Tests what the processor reports to a host and to its editor. It is a MIDI effect with no audio
 * buses, no parameters and no tail, and it has a single program that can be neither switched nor
 * renamed. The file also checks its empty starting state and the plugin factory. Each query runs
 * against a newly built processor, so a case that calls a setter cannot affect the next one.
 * Answers are compared as juce::var so that ints, doubles, bools and strings fit in one table.
 */
#include "PluginProcessor.h"

#include <gtest/gtest.h>

namespace
{
    // One query: a label for failure messages, a function that asks the processor something and
    // wraps the answer in a var, and the var it must equal.
    struct IdentityCase
    {
        const char* what;
        std::function<juce::var (ZarnMidiPlayerAudioProcessor&)> ask;
        juce::var expected;
    };

    // A stereo-in, stereo-out layout, used to show that isBusesLayoutSupported answers true even
    // for buses the processor does not have.
    juce::AudioProcessor::BusesLayout stereoInOut()
    {
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add (juce::AudioChannelSet::stereo());
        layout.outputBuses.add (juce::AudioChannelSet::stereo());
        return layout;
    }
}

TEST (ProcessorIdentity, AnswersEveryQueryAsAMidiEffectWithOneUnnamedProgram)
{
    // Program indexes 7 and -1 are out of range yet still give an empty name. Selecting program 3
    // leaves the current program at 0, and renaming program 0 leaves its name empty.
    const std::vector<IdentityCase> cases {
        { "name",                 [] (auto& p) { return juce::var (p.getName()); },                     "ZarnMidiPlayer" },
        { "tail length",          [] (auto& p) { return juce::var (p.getTailLengthSeconds()); },        0.0 },
        { "accepts MIDI",         [] (auto& p) { return juce::var (p.acceptsMidi()); },                 true },
        { "produces MIDI",        [] (auto& p) { return juce::var (p.producesMidi()); },                true },
        { "is a MIDI effect",     [] (auto& p) { return juce::var (p.isMidiEffect()); },                true },
        { "has an editor",        [] (auto& p) { return juce::var (p.hasEditor()); },                   true },
        { "programs",             [] (auto& p) { return juce::var (p.getNumPrograms()); },              1 },
        { "current program",      [] (auto& p) { return juce::var (p.getCurrentProgram()); },           0 },
        { "program 0's name",     [] (auto& p) { return juce::var (p.getProgramName (0)); },            "" },
        { "program 7's name",     [] (auto& p) { return juce::var (p.getProgramName (7)); },            "" },
        { "program -1's name",    [] (auto& p) { return juce::var (p.getProgramName (-1)); },           "" },
        { "after setCurrentProgram (3)",
                                  [] (auto& p) { p.setCurrentProgram (3); return juce::var (p.getCurrentProgram()); }, 0 },
        { "after renaming program 0",
                                  [] (auto& p) { p.changeProgramName (0, "Lead"); return juce::var (p.getProgramName (0)); }, "" },
        { "input buses",          [] (auto& p) { return juce::var (p.getBusCount (true)); },            0 },
        { "output buses",         [] (auto& p) { return juce::var (p.getBusCount (false)); },           0 },
        { "empty layout supported",
                                  [] (auto& p) { return juce::var (p.isBusesLayoutSupported ({})); },   true },
        { "stereo layout supported",
                                  [] (auto& p) { return juce::var (p.isBusesLayoutSupported (stereoInOut())); }, true },
        { "parameters",           [] (auto& p) { return juce::var (p.getParameters().size()); },        0 },
    };

    for (const auto& c : cases)
    {
        // A fresh processor per case, because two cases call setters whose effects must not carry
        // over.
        ZarnMidiPlayerAudioProcessor processor;
        EXPECT_EQ (c.ask (processor), c.expected) << c.what;
    }
}

TEST (ProcessorIdentity, StartsEmptyWithPassThroughOffAndAStatusObjectWithoutProperties)
{
    ZarnMidiPlayerAudioProcessor processor;

    EXPECT_TRUE (processor.samples.empty());
    EXPECT_TRUE (processor.playbacks.empty());
    EXPECT_FALSE (processor.passMidiEventsThrough.load());
    EXPECT_FALSE (processor.wasPlaying());
    // The beat length is an atomic double that starts at 0.
    EXPECT_EQ (processor.beatLengthInQuarters.load(), 0.0);

    // debugInfo holds a DynamicObject from construction rather than a void var, so it has
    // properties to count even before anything is reported.
    auto* status = processor.debugInfo.getDynamicObject();
    ASSERT_NE (status, nullptr);
    EXPECT_EQ (status->getProperties().size(), 0);

    // The status object handed to the editor is this same object, still without properties.
    auto sent = processor.getStatus();
    EXPECT_EQ (sent.getDynamicObject(), status);
    EXPECT_EQ (juce::JSON::toString (sent, true), "{}");
}

TEST (ProcessorIdentity, FactoryMakesANewProcessorEachCall)
{
    // createPluginFilter returns an owning raw pointer; the unique_ptrs delete both processors at
    // the end of the test. The two calls must give two distinct objects, the first of the
    // processor's own type.
    std::unique_ptr<juce::AudioProcessor> a (createPluginFilter());
    std::unique_ptr<juce::AudioProcessor> b (createPluginFilter());

    ASSERT_NE (dynamic_cast<ZarnMidiPlayerAudioProcessor*> (a.get()), nullptr);
    EXPECT_NE (a.get(), b.get());
}
