/*
 * Tests the Playback state kept for one MIDI sample: its starting values, how emitPlaybackEvent
 * copies each message into the output buffer while tracking which notes sound on which channel,
 * and how emitSoundingNoteOffs then sends a note-off at position 0 for every note still sounding.
 * The table-driven test feeds each case's messages in order to a fresh Playback. It compares the
 * buffer with the input and checks whether an end-of-track message cleared active. It then sweeps
 * twice to show that a sweep does not clear what it sends. Two further tests check the note-off
 * bytes against JUCE's own and the bitmask of channels used.
 */
#include "Playback.h"
#include "support/MidiEvents.h"
#include "support/SampleBuilders.h"

#include <gtest/gtest.h>

namespace
{
    // One scenario: the messages fed in with their sample positions, the note-off bytes each sweep
    // should produce, and whether the playback should still be active afterwards; stillActive
    // defaults to true, so only the end-of-track case sets it.
    struct EmissionCase
    {
        const char* what;
        std::vector<TimedBytes> emitted;        // passed to emitPlaybackEvent, in order
        std::vector<std::vector<juce::uint8>> noteOffs;   // what the sweep then sends, all at position 0
        bool stillActive = true;
    };

    // A sample whose only event is end-of-track at time 0; the emission tests pass messages in
    // directly, so the sample only has to exist for the Playback constructor and must outlive the
    // playback.
    MidiSample oneEventSample()
    {
        return SampleBuilders::makeSample ({}, { { 0.0, Bytes::endOfTrack() } });
    }
}

TEST (Playback, StartsWithNothingEmittedAndTheTrackLength)
{
    // The playback stores a pointer to the sample rather than a copy, and takes numEvents from the
    // sample's five events; lastEmittedIndex of -1 means no event has gone out yet.
    auto sample = SampleBuilders::makeSample ({}, SampleBuilders::makeDenseEvents (5, 10.0));
    const Playback playback (sample, 12.5);

    EXPECT_EQ (playback.sample, &sample);
    EXPECT_EQ (playback.lastEmittedIndex, -1);
    EXPECT_EQ (playback.numEvents, 5);
    EXPECT_EQ (playback.startPpq, 12.5);
    EXPECT_TRUE (playback.active);
    EXPECT_FALSE (playback.notesOffPending);
    EXPECT_TRUE (playback.soundingNotes.isEmpty());
}

TEST (Playback, EmitsEveryMessageAndKeepsTheSoundingNotesPerChannel)
{
    using namespace Bytes;
    // Arbitrary system-exclusive and meta messages, used only to show that non-channel messages
    // pass through without touching the note state.
    const std::vector<juce::uint8> sysex { 0xf0, 0x7e, 0x7f, 0x09, 0x01, 0xf7 };
    const std::vector<juce::uint8> tempo { 0xff, 0x51, 0x03, 0x07, 0xa1, 0x20 };

    // The ordering case stores notes 64, 60 and 62 on channel 1 and note 60 on channel 3, and the
    // sweep returns 60/ch1, 60/ch3, 62/ch1, 64/ch1: note number is the outer loop and channel the
    // inner one. Repeated note-ons of one note are not counted, so a single note-off silences
    // both.
    const std::vector<EmissionCase> cases {
        { "a note-on sounds until the sweep",
          { { 5, noteOn (1, 60) } }, { noteOff (1, 60) } },
        { "two note-ons of one note and one note-off leave nothing sounding",
          { { 0, noteOn (1, 60) }, { 3, noteOn (1, 60, 80) }, { 9, noteOff (1, 60, 64) } }, {} },
        { "a note-off for a note that is not sounding still goes out",
          { { 7, noteOff (1, 61) } }, {} },
        { "a note-on with velocity 0 is a note-off",
          { { 0, noteOn (1, 60) }, { 1, noteOn (1, 60, 0) } }, {} },
        { "the end-of-track event goes out and ends the playback",
          { { 0, noteOn (1, 60) }, { 4, endOfTrack() } }, { noteOff (1, 60) }, false },
        { "system-exclusive and meta events go out and change nothing",
          { { 2, sysex }, { 2, tempo }, { 3, controller (1, 7, 100) } }, {} },
        { "a note switched on from channel 10 is switched off on channel 10",
          { { 0, noteOn (10, 36) } }, { noteOff (10, 36) } },
        { "a note-off on one channel leaves the note sounding on another",
          { { 0, noteOn (1, 60) }, { 0, noteOn (10, 60) }, { 1, noteOff (1, 60) } }, { noteOff (10, 60) } },
        { "the sweep walks notes in ascending order, then channels",
          { { 0, noteOn (1, 64) }, { 0, noteOn (3, 60) }, { 0, noteOn (1, 60) }, { 0, noteOn (1, 62) } },
          { noteOff (1, 60), noteOff (3, 60), noteOff (1, 62), noteOff (1, 64) } },
        { "a note-off on the wrong channel changes nothing",
          { { 0, noteOn (2, 60) }, { 1, noteOff (3, 60) } }, { noteOff (2, 60) } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        auto sample = oneEventSample();
        Playback playback (sample, 0.0);
        juce::MidiBuffer out;

        for (const auto& e : c.emitted)
            playback.emitPlaybackEvent (out, juce::MidiMessage (e.bytes.data(), (int) e.bytes.size(), 999.0), e.position);

        // Every message comes out unchanged and in order, including a note-off for a silent note,
        // sysex, meta and end-of-track.
        EXPECT_EQ (eventsOf (out), c.emitted);
        // Of these cases, only the one with an end-of-track message clears active.
        EXPECT_EQ (playback.active, c.stillActive);

        std::vector<TimedBytes> expectedNoteOffs;
        for (const auto& bytes : c.noteOffs)
            expectedNoteOffs.push_back ({ 0, bytes });

        juce::MidiBuffer sweep;
        playback.emitSoundingNoteOffs (sweep);
        EXPECT_EQ (eventsOf (sweep), expectedNoteOffs);

        // The sweep leaves the notes recorded: a second one sends the same again.
        juce::MidiBuffer secondSweep;
        playback.emitSoundingNoteOffs (secondSweep);
        EXPECT_EQ (eventsOf (secondSweep), expectedNoteOffs);
    }
}

TEST (Playback, NoteOffsOfChannelOneMatchJuceNoteOff)
{
    // Channel 1, note 127, velocity 1; the sweep's note-off must match the first three raw bytes
    // of JUCE's MidiMessage::noteOff with velocity 0.
    auto sample = oneEventSample();
    Playback playback (sample, 0.0);
    juce::MidiBuffer out;
    playback.emitPlaybackEvent (out, juce::MidiMessage::noteOn (1, 127, (juce::uint8) 1), 0);

    juce::MidiBuffer sweep;
    playback.emitSoundingNoteOffs (sweep);

    const auto expected = juce::MidiMessage::noteOff (1, 127, (juce::uint8) 0);
    EXPECT_EQ (eventsOf (sweep), (std::vector<TimedBytes> { { 0, { expected.getRawData(), expected.getRawData() + 3 } } }));
}

TEST (Playback, RecordsTheChannelsOfItsChannelMessages)
{
    using namespace Bytes;
    auto sample = oneEventSample();
    Playback playback (sample, 0.0);
    juce::MidiBuffer out;

    // A note-on on channel 3, a controller on channel 16, and two non-channel messages
    // (end-of-track and a short sysex) that must set no bit.
    for (const auto& bytes : { noteOn (3, 60), controller (16, 1, 0), endOfTrack(), std::vector<juce::uint8> { 0xf0, 0x01, 0xf7 } })
        playback.emitPlaybackEvent (out, juce::MidiMessage (bytes.data(), (int) bytes.size()), 0);

    // channelsUsed holds bit (channel - 1) for each channel seen, so channel 3 gives bit 2 and
    // channel 16 gives bit 15: 0x4 | 0x8000 = 0x8004.
    EXPECT_EQ (playback.channelsUsed, (1u << 2) | (1u << 15));
}
