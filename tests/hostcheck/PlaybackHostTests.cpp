#include "HostState.h"
#include "HostedPlugin.h"
#include "MidiFixtures.h"

#include <gtest/gtest.h>

// Samples given to the built plug-in through its saved state play through each format's
// wrapper at the positions the engine computes: 120 bpm, 4/4, 48 kHz, 512-sample blocks.

namespace
{
    constexpr double sampleRate = 48000.0;
    constexpr int blockSize = 512;
    constexpr double samplesPerQuarter = sampleRate / 2.0;   // 120 bpm

    struct TimedEvent
    {
        juce::int64 position;           // in samples from the transport's start
        std::vector<juce::uint8> bytes;

        bool operator== (const TimedEvent& other) const { return position == other.position && bytes == other.bytes; }
    };

    std::ostream& operator<< (std::ostream& os, const TimedEvent& e)
    {
        os << e.position << ":";
        for (auto b : e.bytes)
            os << " " << juce::String::toHexString ((int) b).paddedLeft ('0', 2);
        return os;
    }

    class HostedPlaybackTest : public ::testing::TestWithParam<const char*>
    {
    protected:
        void SetUp() override
        {
            juce::String error;
            plugin = loadPlugin (GetParam(), sampleRate, blockSize, error);
            ASSERT_NE (plugin, nullptr) << GetParam() << ": " << error;
            plugin->setPlayHead (&playHead);
        }

        void TearDown() override
        {
            if (plugin != nullptr)
                plugin->setPlayHead (nullptr);
        }

        /** A one-track file: note 60 for one quarter note from tick 0. */
        juce::File oneNoteFile() const
        {
            return folder.writeBytes ("one-note.mid", MidiFixtures::makeRawMidiFile (0, 480, { MidiFixtures::makeNoteTrackBody (60, 480) }));
        }

        /** Runs blocks from the transport's start; `inputAt` gives each block's incoming MIDI.
            The transport stops at block `stopBlock`. Returns channel messages only (meta events
            do not travel through every format). */
        std::vector<TimedEvent> run (int numBlocks, int stopBlock,
                                     std::function<juce::MidiBuffer (int block)> inputAt = {})
        {
            std::vector<TimedEvent> out;

            for (int block = 0; block < numBlocks; ++block)
            {
                const auto start = (juce::int64) block * blockSize;
                const auto seconds = (double) start / sampleRate;
                playHead.position = TestPlayHead::playingAt (120.0, (double) start / samplesPerQuarter, seconds, block < stopBlock);

                const auto midi = processOneBlock (*plugin, inputAt ? inputAt (block) : juce::MidiBuffer(), blockSize);
                for (const auto meta : midi)
                    if (meta.numBytes > 0 && meta.data[0] < 0xf0)
                        out.push_back ({ start + meta.samplePosition, { meta.data, meta.data + meta.numBytes } });
            }
            return out;
        }

        MidiFixtures::TemporaryFolder folder;
        TestPlayHead playHead;
        std::unique_ptr<juce::AudioPluginInstance> plugin;
    };

    const std::vector<juce::uint8> noteOn60 { 0x90, 60, 100 }, noteOff60 { 0x80, 60, 0 };
    const std::vector<juce::uint8> allNotesOff { 0xb0, 0x7b, 0 }, allSoundOff { 0xb0, 0x78, 0 }, resetControllers { 0xb0, 0x79, 0 };
}

TEST_P (HostedPlaybackTest, ASampleWithoutTriggerPlaysFromTheTransportStartOnItsGrid)
{
    restoreSampleList (*plugin, GetParam(), { { "a", oneNoteFile(), -1, true, 0 } }, false);

    const auto stopBlock = 60;
    const auto stop = (juce::int64) stopBlock * blockSize;

    EXPECT_EQ (run (64, stopBlock), (std::vector<TimedEvent> {
        { 0, noteOn60 },
        { (juce::int64) samplesPerQuarter, noteOff60 },
        { stop, allNotesOff }, { stop, allSoundOff }, { stop, resetControllers } }));
}

TEST_P (HostedPlaybackTest, ATriggeredSampleStartsAtTheNextBarAndStopsOnRelease)
{
    restoreSampleList (*plugin, GetParam(), { { "t", oneNoteFile(), 62, false, -2 } }, false);

    // The trigger arrives in bar 1 (block 30, about quarter 1.3); the sample starts at bar 2
    // (quarter 4.0). The release comes after the sample's note-on, before its note-off.
    const auto triggerBlock = 30, releaseBlock = 200;
    const auto bar2 = (juce::int64) (4.0 * samplesPerQuarter);
    const auto release = (juce::int64) releaseBlock * blockSize;

    const auto events = run (240, 230, [&] (int block)
    {
        juce::MidiBuffer in;
        if (block == triggerBlock)  in.addEvent (juce::MidiMessage::noteOn (1, 62, (juce::uint8) 90), 10);
        if (block == releaseBlock)  in.addEvent (juce::MidiMessage::noteOff (1, 62), 10);
        return in;
    });

    const auto stop = (juce::int64) 230 * blockSize;
    EXPECT_EQ (events, (std::vector<TimedEvent> {
        { bar2, noteOn60 },
        { release, noteOff60 },                       // the release switches the sounding note off
        { stop, allNotesOff }, { stop, allSoundOff }, { stop, resetControllers } }));
}

TEST_P (HostedPlaybackTest, AFormatOneFileWithAConductorTrackPlaysTheNotesOfEveryTrack)
{
    // As a sequencer writes it: a conductor track with tempo and metre, then one track per
    // part, here on channels 2 and 3, with events of both at tick 480.
    using MidiFixtures::makeTrack;
    const auto song = MidiFixtures::makeMidiFile (480, {
        makeTrack ({ { 0, juce::MidiMessage::tempoMetaEvent (500000) }, { 0, juce::MidiMessage::timeSignatureMetaEvent (4, 4) } }),
        makeTrack ({ { 0,   juce::MidiMessage::noteOn (2, 60, (juce::uint8) 100) }, { 480, juce::MidiMessage::noteOff (2, 60) } }),
        makeTrack ({ { 240, juce::MidiMessage::noteOn (3, 64, (juce::uint8) 100) }, { 480, juce::MidiMessage::noteOn (3, 67, (juce::uint8) 100) },
                     { 720, juce::MidiMessage::noteOff (3, 67) },                    { 960, juce::MidiMessage::noteOff (3, 64) } }) });
    restoreSampleList (*plugin, GetParam(), { { "song", folder.writeMidiFile ("song.mid", song, 1), -1, true, 0 } }, false);

    const auto stopBlock = 120;
    const auto stop = (juce::int64) stopBlock * blockSize;
    const auto at = [] (int tick) { return (juce::int64) tick * (juce::int64) samplesPerQuarter / 480; };
    const auto stopEdge = [&] (int channel) -> std::vector<TimedEvent>
    {
        const auto status = (juce::uint8) (0xb0 + channel - 1);
        return { { stop, { status, 0x7b, 0 } }, { stop, { status, 0x78, 0 } }, { stop, { status, 0x79, 0 } } };
    };

    std::vector<TimedEvent> expected {
        { at (0),   { 0x91, 60, 100 } },
        { at (240), { 0x92, 64, 100 } },
        { at (480), { 0x81, 60, 0 } },
        { at (480), { 0x92, 67, 100 } },
        { at (720), { 0x82, 67, 0 } },
        { at (960), { 0x82, 64, 0 } } };
    for (auto channel : { 1, 2, 3 })
        for (const auto& e : stopEdge (channel))
            expected.push_back (e);

    EXPECT_EQ (run (124, stopBlock), expected);
}

TEST_P (HostedPlaybackTest, ALoopBackSwitchesOffANoteThatWouldSoundPastTheLoopEnd)
{
    // A note held for two seconds (four quarter notes) under a loop of 1.5 s that the host
    // plays three times, splitting the block at the loop's end as hosts do, then stops.
    const auto heldNote = folder.writeBytes ("held-note.mid", MidiFixtures::makeRawMidiFile (0, 480, { MidiFixtures::makeNoteTrackBody (60, 4 * 480) }));
    restoreSampleList (*plugin, GetParam(), { { "a", heldNote, -1, true, 0 } }, false);

    const juce::int64 loopLength = (juce::int64) (1.5 * sampleRate);
    juce::int64 elapsed = 0;   // samples the host has run, across the loop's passes
    std::vector<TimedEvent> out;

    auto runBlock = [&] (juce::int64 transport, int numSamples, bool playing)
    {
        playHead.position = TestPlayHead::playingAt (120.0, (double) transport / samplesPerQuarter,
                                                     (double) transport / sampleRate, playing);
        const auto midi = processOneBlock (*plugin, {}, numSamples);
        for (const auto meta : midi)
            if (meta.numBytes > 0 && meta.data[0] < 0xf0)
                out.push_back ({ elapsed + meta.samplePosition, { meta.data, meta.data + meta.numBytes } });
        elapsed += numSamples;
    };

    for (int pass = 0; pass < 3; ++pass)
        for (juce::int64 transport = 0; transport < loopLength; transport += blockSize)
            runBlock (transport, (int) std::min<juce::int64> (blockSize, loopLength - transport), true);

    runBlock (0, blockSize, false);

    const auto stop = 3 * loopLength;
    EXPECT_EQ (out, (std::vector<TimedEvent> {
        { 0, noteOn60 },
        { loopLength, noteOff60 },                    // at the start of the first block after the loop back
        { stop, allNotesOff }, { stop, allSoundOff }, { stop, resetControllers } }));
}

TEST_P (HostedPlaybackTest, ANoteTriggeredInAPreRollSoundsForItsLengthThoughTheClockStandsStill)
{
    // The host counts in from quarter -4; its clock reads below 0 until the song starts (VST3
    // plug-ins get 0 there). A note of eight quarters triggered in the count-in ends at its
    // own end, after the song has started, and nothing cuts it before.
    const auto longNote = folder.writeBytes ("long-note.mid", MidiFixtures::makeRawMidiFile (0, 480, { MidiFixtures::makeNoteTrackBody (60, 8 * 480) }));
    restoreSampleList (*plugin, GetParam(), { { "t", longNote, 62, true, 0 } }, false);

    const auto countIn = (juce::int64) (4.0 * samplesPerQuarter);
    const auto triggerBlock = 47, stopBlock = 460;
    std::vector<TimedEvent> out;

    for (int block = 0; block <= stopBlock; ++block)
    {
        const auto elapsed = (juce::int64) block * blockSize;
        const auto song = elapsed - countIn;
        playHead.position = TestPlayHead::playingAt (120.0, (double) song / samplesPerQuarter, (double) song / sampleRate, block < stopBlock);

        juce::MidiBuffer in;
        if (block == triggerBlock)
            in.addEvent (juce::MidiMessage::noteOn (1, 62, (juce::uint8) 90), 0);

        for (const auto meta : processOneBlock (*plugin, in, blockSize))
            if (meta.numBytes > 0 && meta.data[0] < 0xf0)
                out.push_back ({ elapsed + meta.samplePosition, { meta.data, meta.data + meta.numBytes } });
    }

    const auto triggered = (juce::int64) triggerBlock * blockSize;
    const auto stop = (juce::int64) stopBlock * blockSize;
    EXPECT_EQ (out, (std::vector<TimedEvent> {
        { triggered, noteOn60 },
        { triggered + (juce::int64) (8.0 * samplesPerQuarter), noteOff60 },
        { stop, allNotesOff }, { stop, allSoundOff }, { stop, resetControllers } }));
}

INSTANTIATE_TEST_SUITE_P (Formats, HostedPlaybackTest, ::testing::Values ("VST3", "LV2"),
                          [] (const auto& info) { return std::string (info.param); });
