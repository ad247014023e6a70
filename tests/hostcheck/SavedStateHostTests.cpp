#include "HostState.h"
#include "HostedPlugin.h"
#include "MidiFixtures.h"
#include "SpecialFiles.h"
#include "StateBlocks.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>

namespace
{
    /** Ends the host check with a failure when it is not destroyed within the limit. A host
        restores state on its message thread, so a restore that never returns cannot be left
        behind on a thread of its own: it would hang the whole run. */
    class Watchdog
    {
    public:
        Watchdog (std::chrono::seconds limit, juce::String whatItWatches)
            : what (std::move (whatItWatches)),
              thread ([this, limit]
              {
                  std::unique_lock<std::mutex> lock (mutex);
                  if (! finished.wait_for (lock, limit, [this] { return done; }))
                  {
                      std::fprintf (stderr, "%s did not return within %d s\n", what.toRawUTF8(), (int) limit.count());
                      std::_Exit (1);
                  }
              })
        {
        }

        ~Watchdog()
        {
            {
                const std::lock_guard<std::mutex> lock (mutex);
                done = true;
            }
            finished.notify_one();
            thread.join();
        }

    private:
        const juce::String what;
        std::mutex mutex;
        std::condition_variable finished;
        bool done = false;
        std::thread thread;
    };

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
    const auto returned = SpecialFiles::returnsWithin (SpecialFiles::blockedAfter,
                                                       [&] { restore (*plugin, hostState); },
                                                       [&] { SpecialFiles::releaseReaderOf (fifo); });
    ASSERT_TRUE (returned) << "the restore waited on the FIFO";

    // The FIFO counts as a file that cannot be read: remembered, not lost.
    EXPECT_EQ (carriedBlock (GetParam(), hostStateOf (*plugin)), stateBlockListing ({ kept, piped }, false));
}

TEST_P (HostedStateTest, DamagedTextsRestoreAtOnceAsThePluginReadsThem)
{
    const ListedSample kept { "kept", midiFile ("kept.mid", 480), 60, true, -1 };
    const auto listed = stateBlockListing ({ kept }, true);

    juce::MemoryBlock foundByFuzzing;
    foundByFuzzing.loadFromHexString (
        "56 43 32 21 a9 00 f1 00 3c 3f 2d 38 22 3f 3e 20 3c 4d 49 44 49 5f 53 41 4d 50 4c 45 53 20 50 41"
        "53 53 5f 4d 49 44 49 5f 54 48 52 4f 55 47 48 3d 22 22 3e 3c 53 41 4d 50 4c 45 20 69 64 3d 22 26"
        "71 75 6f 74 3b 26 23 33 34 39 3b 26 6c 74 3b 26 23 24 30 3b 22 20 22 20 65 6e 63 6f 64 69 6e 67"
        "3d 22 55 54 46 2d 3c 3f 2d 38 22 3f 3e 64 3d 22 26 71 75 6f 74 3b 26 23 32 33 33 3b 3b 26 6c 74"
        "3b 26 23 24 30 3b 22 20 22 20 65 6e 63 6f 64 69 6e 67 3d 22 55 54 46 2d 38 22 3f 46 20 20 69 64"
        "3d 22 26 71 75 6f 74 3b 26 23 33 33 33 3b 26 6c 74 3b 26 23 31 30 3b 22 20 66 41 4d 50 4c 45 53"
        "3e 00");

    // Processing instructions followed by text inside an element: JUCE's parser once looped
    // for ever on these, freezing the host that opened such a project.
    const struct { const char* what; juce::MemoryBlock block; juce::MemoryBlock expected; } cases[] {
        { "another root",    makeStateBlock (juce::String ("<a><?x?>y</a>")),   stateBlockListing ({ kept }, false) },
        { "an unclosed root", makeStateBlock (juce::String ("<I ><?\?>d>")),     listed },
        { "the root",        makeStateBlock (juce::String (R"(<?xml version="1.0" encoding="UTF-8"?> )"
                                                           R"(<MIDI_SAMPLES PASS_MIDI_THROUGH="1"><??>x</MIDI_SAMPLES>)")),
                                                                                 stateBlockListing ({}, true) },
        { "a damaged sample", foundByFuzzing,                                    listed },
    };

    auto plugin = newInstance();
    ASSERT_NE (plugin, nullptr);
    const auto emptyHostState = hostStateOf (*plugin);

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        restore (*plugin, withCarriedBlock (GetParam(), emptyHostState, listed));
        ASSERT_EQ (carriedBlock (GetParam(), hostStateOf (*plugin)), listed);

        const auto damaged = withCarriedBlock (GetParam(), emptyHostState, c.block);
        const auto started = juce::Time::getMillisecondCounterHiRes();
        {
            const Watchdog watchdog (std::chrono::seconds (10), juce::String (GetParam()) + " restoring " + c.what);
            restore (*plugin, damaged);
        }
        const auto elapsed = juce::Time::getMillisecondCounterHiRes() - started;
        std::printf ("%s: restored the damaged text in %s in %.2f ms\n", GetParam(), c.what, elapsed);

        EXPECT_EQ (carriedBlock (GetParam(), hostStateOf (*plugin)), c.expected);
    }
}

INSTANTIATE_TEST_SUITE_P (Formats, HostedStateTest, ::testing::Values ("VST3", "LV2"),
                          [] (const auto& info) { return std::string (info.param); });
