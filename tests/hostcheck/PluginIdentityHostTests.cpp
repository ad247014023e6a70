/*
 * Checks, for each of VST3 and LV2, that the hosted plug-in loads at 48 kHz with 512-sample blocks
 * and presents itself as a MIDI effect with an editor and no audio channels. SetUp loads a fresh
 * instance for every test. The tests then cover MIDI with no play head, a transport that starts
 * and stops, and a saved, restored and re-saved state.
 */
#include "HostedPlugin.h"

#include <gtest/gtest.h>

namespace
{
    class HostedPluginTest : public ::testing::TestWithParam<const char*>
    {
    protected:
        void SetUp() override
        {
            juce::String error;
            plugin = loadPlugin (GetParam(), 48000.0, 512, error);
            // ASSERT inside SetUp stops the test before its body can dereference a null plugin.
            ASSERT_NE (plugin, nullptr) << GetParam() << ": " << error;
        }

        std::unique_ptr<juce::AudioPluginInstance> plugin;
    };

    juce::MidiBuffer singleNoteOn()
    {
        juce::MidiBuffer midi;
        midi.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100), 17);
        return midi;
    }

    // Keeps only the bytes of each message, so comparisons ignore the sample offsets.
    std::vector<std::vector<juce::uint8>> bytesOf (const juce::MidiBuffer& midi)
    {
        std::vector<std::vector<juce::uint8>> out;
        for (const auto meta : midi)
            out.emplace_back (meta.data, meta.data + meta.numBytes);
        return out;
    }
}

TEST_P (HostedPluginTest, IsAMidiEffectCalledZarnMidiPlayerWithoutAudioBuses)
{
    EXPECT_EQ (plugin->getName(), "ZarnMidiPlayer");
    EXPECT_TRUE (plugin->acceptsMidi());
    EXPECT_TRUE (plugin->producesMidi());
    EXPECT_EQ (plugin->getTotalNumInputChannels(), 0);
    EXPECT_EQ (plugin->getTotalNumOutputChannels(), 0);
    EXPECT_EQ (plugin->getTailLengthSeconds(), 0.0);
    EXPECT_TRUE (plugin->hasEditor());
}

TEST_P (HostedPluginTest, WithoutAPlayHeadTheBlocksMidiGoesThroughUnchanged)
{
    plugin->setPlayHead (nullptr);

    for (int block = 0; block < 4; ++block)
        EXPECT_EQ (bytesOf (processOneBlock (*plugin, singleNoteOn(), 512)), bytesOf (singleNoteOn()));
}

TEST_P (HostedPluginTest, ProcessesBlocksWithAPlayHeadThroughAStartAndAStop)
{
    TestPlayHead playHead;
    plugin->setPlayHead (&playHead);

    // 512 / 48000 ≈ 0.0107 s per block. At 120 bpm there are two beats per second, so the ppq
    // position is seconds * 2.
    const double secondsPerBlock = 512.0 / 48000.0;
    for (int block = 0; block < 32; ++block)
    {
        const auto seconds = block * secondsPerBlock;
        // Blocks 0–23 play and 24–31 are stopped. Note-ons arrive in blocks 0, 8, 16 and 24, so
        // the last one comes after the stop.
        playHead.position = TestPlayHead::playingAt (120.0, seconds * 2.0, seconds, block < 24);
        processOneBlock (*plugin, block % 8 == 0 ? singleNoteOn() : juce::MidiBuffer(), 512);
    }

    // The play head is a local and the plugin is a fixture member, so the pointer is cleared
    // before playHead goes out of scope.
    plugin->setPlayHead (nullptr);
}

TEST_P (HostedPluginTest, GivesBackAStateBlockAndTakesItBack)
{
    juce::MemoryBlock state;
    plugin->getStateInformation (state);
    plugin->setStateInformation (state.getData(), (int) state.getSize());

    juce::MemoryBlock again;
    plugin->getStateInformation (again);
    // A state that has been restored must save back to identical bytes.
    EXPECT_EQ (again, state);
}

INSTANTIATE_TEST_SUITE_P (Formats, HostedPluginTest, ::testing::Values ("VST3", "LV2"),
                          [] (const auto& info) { return std::string (info.param); });
