#include "HostState.h"
#include "HostedPlugin.h"
#include "MidiFixtures.h"
#include "SpecialFiles.h"
#include "StateBlocks.h"

#include <gtest/gtest.h>

namespace
{
    class HostedStateTest : public ::testing::TestWithParam<const char*>
    {
    protected:
        std::unique_ptr<juce::AudioPluginInstance> newInstance()
        {
            juce::String error;
            auto plugin = loadPlugin (GetParam(), 48000.0, 512, error);
            EXPECT_NE (plugin, nullptr) << GetParam() << ": " << error;
            return plugin;
        }

        static juce::MemoryBlock hostStateOf (juce::AudioPluginInstance& plugin)
        {
            juce::MemoryBlock state;
            plugin.getStateInformation (state);
            return state;
        }

        static void restore (juce::AudioPluginInstance& plugin, const juce::MemoryBlock& hostState)
        {
            plugin.setStateInformation (hostState.getData(), (int) hostState.getSize());
        }

        /** The plug-in's own block, saved by a new instance after the host restored this state. */
        juce::MemoryBlock pluginBlockAfterRestoring (const juce::MemoryBlock& hostState)
        {
            auto plugin = newInstance();
            if (plugin == nullptr)
                return {};

            restore (*plugin, hostState);
            return carriedBlock (GetParam(), hostStateOf (*plugin));
        }

        juce::File midiFile (const juce::String& name, int ticksPerQuarterNote) const
        {
            return folder.writeBytes (name, MidiFixtures::makeRawMidiFile (0, (juce::uint16) ticksPerQuarterNote,
                                                                           { MidiFixtures::makeNoteTrackBody (60, ticksPerQuarterNote) }));
        }

        MidiFixtures::TemporaryFolder folder;
    };
}

TEST_P (HostedStateTest, ANewInstanceRestoresTheSampleListWithTheFilesReadAgain)
{
    const ListedSample first { "0197a1e0-0000-7000-8000-000000000001", midiFile ("first.mid", 480), -1, true, 0 };
    const ListedSample second { "0197a1e0-0000-7000-8000-000000000002",
                                midiFile (juce::CharPointer_UTF8 ("second \xe2\x80\x94 \"two\" & more.mid"), 96), 64, false, -2 };
    const auto bothListed = stateBlockListing ({ first, second }, true);

    // A project in which the plug-in holds both samples and passes MIDI through.
    auto plugin = newInstance();
    ASSERT_NE (plugin, nullptr);
    const auto emptyHostState = hostStateOf (*plugin);
    ASSERT_EQ (carriedBlock (GetParam(), emptyHostState), stateBlockListing ({}, false));

    restore (*plugin, withCarriedBlock (GetParam(), emptyHostState, bothListed));
    const auto hostState = hostStateOf (*plugin);
    ASSERT_EQ (carriedBlock (GetParam(), hostState), bothListed);

    // Reopening the project in a new instance gives both samples back.
    EXPECT_EQ (pluginBlockAfterRestoring (hostState), bothListed);

    // The MIDI data is not in the project, but a sample whose file has gone stays in it: a
    // project opened and saved again while its files are missing keeps every sample.
    ASSERT_TRUE (second.file.deleteFile());
    EXPECT_EQ (pluginBlockAfterRestoring (hostState), bothListed);

    ASSERT_TRUE (first.file.deleteFile());
    EXPECT_EQ (pluginBlockAfterRestoring (hostState), bothListed);
}

TEST_P (HostedStateTest, ARejectedBlockLeavesTheInstanceAsItWas)
{
    const auto listed = stateBlockListing ({ { "kept", midiFile ("kept.mid", 480), 60, true, -1 } }, true);

    auto plugin = newInstance();
    ASSERT_NE (plugin, nullptr);
    const auto emptyHostState = hostStateOf (*plugin);
    restore (*plugin, withCarriedBlock (GetParam(), emptyHostState, listed));
    ASSERT_EQ (carriedBlock (GetParam(), hostStateOf (*plugin)), listed);

    // A block whose text stops inside the root's start tag, after a complete attribute.
    const juce::String cutShort ("<MIDI_SAMPLES PASS_MIDI_THROUGH=\"0\"");
    restore (*plugin, withCarriedBlock (GetParam(), emptyHostState, makeStateBlock (cutShort)));

    EXPECT_EQ (carriedBlock (GetParam(), hostStateOf (*plugin)), listed);
}

TEST_P (HostedStateTest, ARestoreNamingAFifoReturnsAtOnce)
{
    const auto fifo = SpecialFiles::makeFifo (folder.getChildFile ("pipe.mid"));
    const ListedSample kept { "kept", midiFile ("kept.mid", 480), 60, true, -1 };
    const ListedSample piped { "piped", fifo, -1, true, 0 };

    auto plugin = newInstance();
    ASSERT_NE (plugin, nullptr);
    const auto hostState = withCarriedBlock (GetParam(), hostStateOf (*plugin), stateBlockListing ({ kept, piped }, false));

    // Opening the FIFO would wait for a writer; the guard releases it so a regression fails here.
    const auto returned = SpecialFiles::returnsWithin (std::chrono::seconds (5),
                                                       [&] { restore (*plugin, hostState); },
                                                       [&] { SpecialFiles::releaseReaderOf (fifo); });
    ASSERT_TRUE (returned) << "the restore waited on the FIFO";

    // The FIFO counts as a file that cannot be read: remembered, not lost.
    EXPECT_EQ (carriedBlock (GetParam(), hostStateOf (*plugin)), stateBlockListing ({ kept, piped }, false));
}

INSTANTIATE_TEST_SUITE_P (Formats, HostedStateTest, ::testing::Values ("VST3", "LV2"),
                          [] (const auto& info) { return std::string (info.param); });
