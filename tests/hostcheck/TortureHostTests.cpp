// The plug-in under load in a host: random block sizes (0 included) and sample rates, a play
// head present, absent and jumping, state set on the message thread while an audio thread
// runs blocks, the editor opened and closed while blocks run, many instances at once.
// Nothing may crash, no note may be left sounding once the transport has stopped, and the
// saved state must come back byte for byte.

#include "HostState.h"
#include "HostFigures.h"
#include "HostedPlugin.h"
#include "MidiFixtures.h"
#include "OutputNoteLedger.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <thread>

#include <X11/Xlib.h>

namespace
{
    juce::MemoryBlock hostStateOf (juce::AudioPluginInstance& plugin)
    {
        juce::MemoryBlock state;
        plugin.getStateInformation (state);
        return state;
    }

    //==============================================================================
    /** MIDI files on disk and the plug-in states that name them. */
    struct Material
    {
        Material()
        {
            using juce::MidiMessage;
            auto notes = MidiFixtures::makeTrack ({
                { 0.0,   MidiMessage::noteOn (1, 60, (juce::uint8) 100) },
                { 0.0,   MidiMessage::noteOn (2, 64, (juce::uint8) 90) },
                { 120.0, MidiMessage::noteOff (1, 60) },
                { 240.0, MidiMessage::noteOn (10, 36, (juce::uint8) 110) },
                { 480.0, MidiMessage::noteOff (2, 64) },
                { 600.0, MidiMessage::noteOff (10, 36) },
                { 720.0, MidiMessage::noteOn (1, 67, (juce::uint8) 80) },
                { 1900.0, MidiMessage::noteOff (1, 67) } });
            song = folder.writeMidiFile ("song.mid", MidiFixtures::makeMidiFile (480, { notes }));
            other = folder.writeMidiFile ("other.mid", MidiFixtures::makeMidiFile (96, { MidiFixtures::makeTrack ({
                { 0.0, MidiMessage::noteOn (3, 50, (juce::uint8) 100) },
                { 50.0, MidiMessage::noteOff (3, 50) },
                { 50.0, MidiMessage::noteOn (3, 52, (juce::uint8) 100) },
                { 95.0, MidiMessage::noteOff (3, 52) } }) }));
        }

        /** Canonical blocks, written as the plug-in writes its state, so they come back unchanged. */
        juce::MemoryBlock busyState() const
        {
            return stateBlockListing ({ { "a-transport", song, -1, true, 0 },
                                        { "b-bar", other, -1, true, -2 },
                                        { "c-trigger", song, 60, false, -1 },
                                        { "d-trigger", other, 61, true, 0 } }, true);
        }

        juce::MemoryBlock quietState() const
        {
            return stateBlockListing ({ { "c-trigger", other, 60, true, -2 } }, false);
        }

        MidiFixtures::TemporaryFolder folder;
        juce::File song, other;
    };

    //==============================================================================
    /** One instance driven like a host's audio thread would drive it, from one seed. */
    class Driver
    {
    public:
        Driver (juce::AudioPluginInstance& p, juce::int64 seed) : plugin (p), random (seed)
        {
            plugin.setPlayHead (&playHead);
        }

        ~Driver()   { plugin.setPlayHead (nullptr); }

        /** Blocks of random sizes with the transport mostly playing; trigger notes pressed
            and released; the play head now and then absent, without a time signature, or
            jumping. */
        void runBlocks (int numBlocks)
        {
            for (int i = 0; i < numBlocks; ++i)
                runBlock (random.nextInt (maxBlockSize + 1), random.nextInt (10) != 0, true);
        }

        /** Releases every held trigger, stops the transport and stays stopped. */
        void stop()
        {
            runBlock (maxBlockSize, true, false);
            runBlock (maxBlockSize, false, false);
            runBlock (maxBlockSize, false, false);
        }

        void changeSampleRate()
        {
            static constexpr double rates[] { 22050.0, 44100.0, 48000.0, 88200.0, 96000.0, 192000.0 };
            sampleRate = rates[random.nextInt ((int) std::size (rates))];
            maxBlockSize = 1 + random.nextInt (4096);
            const juce::ScopedLock lock (plugin.getCallbackLock());
            plugin.releaseResources();
            plugin.setRateAndBufferSizeDetails (sampleRate, maxBlockSize);
            plugin.prepareToPlay (sampleRate, maxBlockSize);
        }

        OutputNoteLedger ledger;
        int blocksRun = 0;
        int noteOnsSent = 0;
        int eventsOutsideTheirBlock = 0;

    private:
        void runBlock (int numSamples, bool playing, bool mayVary)
        {
            const auto variation = mayVary ? random.nextInt (20) : -1;

            if (variation == 0)
            {
                playHead.position.reset();
            }
            else
            {
                if (variation == 1)
                    seconds = juce::jmax (0.0, seconds + random.nextDouble() * 8.0 - 4.0);   // a jump, a loop
                if (variation == 2)
                    bpm = random.nextBool() ? 0.0 : 40.0 + random.nextDouble() * 200.0;

                playHead.position = TestPlayHead::playingAt (bpm, seconds * bpm / 60.0, seconds, playing);
                if (variation == 3)
                    playHead.position->setTimeSignature ({});
                if (variation == 4)
                    playHead.position->setTimeSignature (juce::AudioPlayHead::TimeSignature { 6, 8 });
            }

            juce::MidiBuffer input;
            for (int note = 60; note <= 61; ++note)
            {
                auto& isHeld = held[(size_t) (note - 60)];
                const auto position = numSamples > 0 ? random.nextInt (numSamples) : 0;

                if (isHeld && (! mayVary || random.nextInt (4) == 0))
                {
                    input.addEvent (juce::MidiMessage::noteOff (1, note), position);
                    isHeld = false;
                }
                else if (! isHeld && mayVary && numSamples > 0 && random.nextInt (6) == 0)
                {
                    input.addEvent (juce::MidiMessage::noteOn (1, note, (juce::uint8) 100), position);
                    isHeld = true;
                }
            }

            const auto output = processOneBlock (plugin, input, numSamples);

            for (const auto meta : output)
            {
                if (meta.samplePosition < 0 || meta.samplePosition > numSamples)
                    ++eventsOutsideTheirBlock;
                if (meta.getMessage().isNoteOn())
                    ++noteOnsSent;
            }

            ledger.add (output);
            seconds += numSamples / sampleRate;
            ++blocksRun;
        }

        juce::AudioPluginInstance& plugin;
        juce::Random random;
        TestPlayHead playHead;
        double sampleRate = 48000.0, seconds = 0.0, bpm = 120.0;
        int maxBlockSize = 512;
        std::array<bool, 2> held {};
    };

    // Under Xvfb without a window manager X reports errors that windows can live with; a
    // desktop host's toolkit installs a lenient handler too.
    int ignoreXError (Display*, XErrorEvent*)   { return 0; }

    /** One block on the audio thread, then a pause, as a host's callback comes at intervals. */
    void runPaced (Driver& driver)
    {
        driver.runBlocks (1);
        std::this_thread::sleep_for (std::chrono::microseconds (100));
    }

    /** Runs the message loop for a while, so that the host's and the editor's messages flow. */
    void pumpMessages (int milliseconds)
    {
        juce::MessageManager::getInstance()->runDispatchLoopUntil (milliseconds);
    }

    class TortureTest : public ::testing::TestWithParam<const char*>
    {
    protected:
        std::unique_ptr<juce::AudioPluginInstance> load()
        {
            juce::String error;
            auto plugin = loadPlugin (GetParam(), 48000.0, 512, error);
            EXPECT_NE (plugin, nullptr) << GetParam() << ": " << error;
            return plugin;
        }

        /** Restores a plug-in state block through the host format's own state. */
        void restore (juce::AudioPluginInstance& plugin, const juce::MemoryBlock& pluginBlock)
        {
            const auto hostState = withCarriedBlock (GetParam(), hostStateOf (plugin), pluginBlock);
            plugin.setStateInformation (hostState.getData(), (int) hostState.getSize());
        }

        static void report (const juce::String& figures)
        {
            reportHostFigure ("torture " + juce::String (GetParam()) + ": " + figures);
        }

        Material material;
    };
}

TEST_P (TortureTest, ManyInstancesAtRandomRatesAndBlockSizesLeaveNoNoteSounding)
{
    constexpr int numInstances = 12, blocksPerRound = 150, rounds = 4;
    std::vector<std::unique_ptr<juce::AudioPluginInstance>> plugins;
    std::vector<std::unique_ptr<Driver>> drivers;

    for (int i = 0; i < numInstances; ++i)
    {
        plugins.push_back (load());
        ASSERT_NE (plugins.back(), nullptr);
        restore (*plugins.back(), i % 2 == 0 ? material.busyState() : material.quietState());
        drivers.push_back (std::make_unique<Driver> (*plugins.back(), 1000 + i));
    }

    // Interleaved, as a host runs its instances one after the other in each callback.
    int blocks = 0, noteOns = 0, outside = 0;
    for (int round = 0; round < rounds; ++round)
    {
        for (auto& driver : drivers)
            driver->changeSampleRate();

        for (int block = 0; block < blocksPerRound; ++block)
            for (auto& driver : drivers)
                driver->runBlocks (1);

        for (size_t i = 0; i < drivers.size(); ++i)
        {
            drivers[i]->stop();
            EXPECT_EQ (drivers[i]->ledger.countSounding(), 0)
                << "instance " << i << ", round " << round << ": " << drivers[i]->ledger.describeSounding();
        }
    }

    for (auto& driver : drivers)
    {
        blocks += driver->blocksRun;
        noteOns += driver->noteOnsSent;
        outside += driver->eventsOutsideTheirBlock;
    }
    EXPECT_EQ (outside, 0) << "events placed outside their block";
    EXPECT_GT (noteOns, 0) << "the restored samples never played";

    drivers.clear();
    report (juce::String (numInstances) + " instances, " + juce::String (blocks) + " blocks, "
            + juce::String (noteOns) + " note-ons sent, " + juce::String (outside) + " events outside their block");
}

TEST_P (TortureTest, StateSetOnTheMessageThreadWhileTheAudioThreadRunsBlocks)
{
    auto plugin = load();
    ASSERT_NE (plugin, nullptr);

    std::atomic<bool> running { true };
    Driver driver (*plugin, 77);
    std::thread audio ([&]
    {
        while (running)
            runPaced (driver);
    });

    constexpr int restores = 300;
    for (int i = 0; i < restores; ++i)
    {
        restore (*plugin, i % 3 == 0 ? material.quietState() : material.busyState());
        if (i % 10 == 0)
            hostStateOf (*plugin);
        pumpMessages (1);
    }

    running = false;
    audio.join();
    driver.stop();

    EXPECT_EQ (driver.ledger.countSounding(), 0) << driver.ledger.describeSounding();
    report (juce::String (restores) + " restores while " + juce::String (driver.blocksRun) + " blocks ran, "
            + juce::String (driver.noteOnsSent) + " note-ons sent");
}

TEST_P (TortureTest, StateRoundTripsByteForByte)
{
    auto plugin = load();
    ASSERT_NE (plugin, nullptr);

    for (const auto& block : { material.busyState(), material.quietState() })
    {
        restore (*plugin, block);
        const auto saved = hostStateOf (*plugin);
        EXPECT_EQ (carriedBlock (GetParam(), saved).toString(), block.toString())
            << "the plug-in's block changed on its way through the host";

        auto second = load();
        ASSERT_NE (second, nullptr);
        second->setStateInformation (saved.getData(), (int) saved.getSize());
        EXPECT_EQ (hostStateOf (*second), saved) << "a second instance saves the state differently";
    }
}

TEST_P (TortureTest, EditorOpenedAndClosedWhileBlocksRunAndStateChanges)
{
    if (juce::SystemStats::getEnvironmentVariable ("DISPLAY", {}).isEmpty())
        GTEST_SKIP() << "no display: the editor needs one (the host check runs under xvfb-run)";

    XSetErrorHandler (ignoreXError);

    auto plugin = load();
    ASSERT_NE (plugin, nullptr);
    restore (*plugin, material.busyState());

    std::atomic<bool> running { true };
    Driver driver (*plugin, 99);
    std::thread audio ([&]
    {
        while (running)
            runPaced (driver);
    });

    constexpr int openings = 12;
    for (int i = 0; i < openings; ++i)
    {
        std::unique_ptr<juce::AudioProcessorEditor> editor (plugin->createEditorIfNeeded());
        ASSERT_NE (editor, nullptr);

        // On screen, so that the plug-in makes its web view; state set while it is open.
        editor->addToDesktop (juce::ComponentPeer::windowHasTitleBar);
        editor->setVisible (true);
        pumpMessages (100);
        restore (*plugin, i % 2 == 0 ? material.quietState() : material.busyState());
        pumpMessages (100 + 50 * (i % 3));

        // Closed as a host closes its window: hidden first, and the X events of that handled,
        // because JUCE's host-side XEmbedComponent (the LV2 editor's frame) posts a callback for
        // such an event that would outlive a frame deleted straight away. The waits leave room
        // for a loaded machine.
        editor->setVisible (false);
        pumpMessages (300);
        editor.reset();
        pumpMessages (150);
    }

    running = false;
    audio.join();
    driver.stop();

    EXPECT_EQ (driver.ledger.countSounding(), 0) << driver.ledger.describeSounding();
    report (juce::String (openings) + " editor openings while " + juce::String (driver.blocksRun) + " blocks ran");
}

INSTANTIATE_TEST_SUITE_P (Formats, TortureTest, ::testing::Values ("VST3", "LV2"),
                          [] (const auto& info) { return std::string (info.param); });
