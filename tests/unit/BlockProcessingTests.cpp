/*
 * Drives ZarnMidiPlayerAudioProcessor block by block through a FakePlayHead and checks the MIDI it
 * writes. Samples are added with SampleBuilders, each block sets or clears the play head's
 * position, and processOneBlock returns the block's output as positions with bytes. The processor
 * keeps state between blocks, so each Engine must see its blocks in order. Scenarios cover the
 * transport's start and stop edges, trigger notes and their release, jumps of the host position,
 * quantized starts, missing or odd position fields, the status object, unusable sample rates and
 * samples changed under running playbacks. A reference scan checks the engine's event search
 * against a plain walk.
 */
#include "PluginProcessor.h"
#include "support/FakePlayHead.h"
#include "support/MidiEvents.h"
#include "support/SampleBuilders.h"

#include <gtest/gtest.h>

#include <optional>
#include <random>

// The timeline of these tests is exact in binary floating point: 1024 samples per second,
// blocks of 128 samples (0.125 s), 120 bpm (0.5 s per quarter note) and 8 ticks per quarter
// note, so tick k lies at k / 16 s: in block k / 2, at sample position 64 when k is odd.

using namespace Bytes;
using SampleBuilders::Event;
using SampleBuilders::Settings;
using PositionInfo = juce::AudioPlayHead::PositionInfo;

namespace
{
    constexpr double testSampleRate = 1024.0;
    constexpr int testBlockSize = 128;

    // Owns one processor and the FakePlayHead it reads positions from. The processor gets no
    // inputs or outputs, the given sample rate and blocks of 128 samples.
    struct Engine
    {
        explicit Engine (double sampleRate = testSampleRate)
        {
            processor.setPlayConfigDetails (0, 0, sampleRate, testBlockSize);
            processor.setPlayHead (&playHead);
        }

        void add (const Settings& settings, const std::vector<Event>& events)
        {
            processor.addOrReplaceSample (SampleBuilders::makeSample (settings, events));
        }

        // Runs one block with whatever position the play head already holds. numSamples may differ
        // from the prepared block size, and may even be 0.
        std::vector<TimedBytes> run (const std::vector<TimedBytes>& input = {}, int numSamples = testBlockSize)
        {
            return processOneBlock (processor, numSamples, input);
        }

        std::vector<TimedBytes> runAt (const PositionInfo& position, const std::vector<TimedBytes>& input = {},
                                       int numSamples = testBlockSize)
        {
            playHead.setPosition (position);
            return run (input, numSamples);
        }

        ZarnMidiPlayerAudioProcessor processor;
        FakePlayHead playHead;
    };

    // On the file's timeline each 0.125 s step is one block and 0.5 s is one quarter.
    PositionInfo playing (double seconds)   { return FakePlayHead::at (seconds, true); }
    PositionInfo stopped (double seconds)   { return FakePlayHead::at (seconds, false); }

    // A playing position with its tempo removed, for the case where nothing may be scheduled.
    PositionInfo withoutTempo (double seconds)
    {
        auto position = playing (seconds);
        position.setBpm ({});
        return position;
    }

    // What the stop edge sends on one channel, all at position 0: controllers 123 (all notes off),
    // 120 (all sound off) and 121 (reset all controllers), in that order.
    std::vector<TimedBytes> stopMessages (int channel)
    {
        return { { 0, controller (channel, 123, 0) }, { 0, controller (channel, 120, 0) }, { 0, controller (channel, 121, 0) } };
    }

    // Joins expected outputs, so a stop edge over several channels reads as stopMessages (1) +
    // stopMessages (3).
    std::vector<TimedBytes> operator+ (std::vector<TimedBytes> a, const std::vector<TimedBytes>& b)
    {
        a.insert (a.end(), b.begin(), b.end());
        return a;
    }

    // One block: the play head's position or none, the MIDI fed in, the exact output expected in
    // order, an optional check of the processor afterwards and the block's length.
    struct Step
    {
        std::optional<PositionInfo> position;     // none: the play head has no position
        std::vector<TimedBytes> input;
        std::vector<TimedBytes> expected;
        std::function<void (ZarnMidiPlayerAudioProcessor&)> check = {};
        int numSamples = testBlockSize;
    };

    // Samples are added in the listed order before the first block. passThrough sets whether input
    // MIDI also reaches the output.
    struct Scenario
    {
        const char* what;
        std::vector<std::pair<Settings, std::vector<Event>>> samples;
        std::vector<Step> steps;
        bool passThrough = false;
    };

    void expectPlaybacks (ZarnMidiPlayerAudioProcessor& p, size_t count)    { EXPECT_EQ (p.playbacks.size(), count); }

    // A fresh Engine per scenario keeps state from leaking between scenarios, and the block index
    // in the trace names the failing step.
    void runScenario (const Scenario& scenario)
    {
        SCOPED_TRACE (scenario.what);
        Engine engine;
        engine.processor.setPassMidiEventsThrough (scenario.passThrough);

        for (const auto& [settings, events] : scenario.samples)
            engine.add (settings, events);

        for (size_t i = 0; i < scenario.steps.size(); ++i)
        {
            SCOPED_TRACE ("block " + std::to_string (i));
            const auto& step = scenario.steps[i];

            // A step without a position clears the play head's position rather than keeping the
            // previous one.
            if (step.position.has_value())
                engine.playHead.setPosition (*step.position);
            else
                engine.playHead.clearPosition();

            EXPECT_EQ (engine.run (step.input, step.numSamples), step.expected);

            if (step.check)
                step.check (engine.processor);
        }
    }

    // A sample started by a trigger note; note -1 means none, and then the transport's start edge
    // starts it. Samples are keyed by id, and adding another sample under an id already used
    // replaces the earlier one.
    Settings trigger (int note, bool oneShot, const char* id = "sample")
    {
        Settings s;
        s.id = id;
        s.triggerNoteNumber = note;
        s.isOneShot = oneShot;
        return s;
    }

    // Only quantize is set. The tests use -1 (round to the nearest beat), 0 or more (no rounding)
    // and -2 (the next bar).
    Settings quantized (int quantize)
    {
        Settings s;
        s.quantize = quantize;
        return s;
    }
}

// Bar 5 in 4/4 begins at quarter 16, which playing (8.0) gives. In the second scenario ticks 120
// and 127 (7.5 s and 7.9375 s) lie before that start. Tick 127 lies within one block before it, so
// every unplayed event up to it is caught up at position 1, while tick 129 (8.0625 s) goes out at
// 64. In the third scenario nothing lies within that block before the start, so tick 120's events
// are left out.
TEST (BlockProcessing, PlaysTracksAtSampleAccuratePositions)
{
    // Tick k is at k/16 s, so in the first scenario ticks 0 and 1 land in block 0 at positions 0
    // and 64, and tick 3 (0.1875 s) lands at 64 of block 1. The end of track at tick 4 (0.25 s)
    // ends the playback, and its still sounding note 62 is switched off at position 0 of that
    // block.
    const std::vector<Scenario> scenarios {
        { "the start edge plays a sample without trigger note from the timeline's origin, and the stop edge silences channel 1",
          { { {}, { { 0, noteOn (1, 60) }, { 1, noteOff (1, 60) }, { 3, noteOn (1, 62) }, { 4, endOfTrack() } } } },
          { { playing (0.0),   {}, { { 0, noteOn (1, 60) }, { 64, noteOff (1, 60) } }, [] (auto& p) { expectPlaybacks (p, 1); } },
            { playing (0.125), {}, { { 64, noteOn (1, 62) } } },
            { playing (0.25),  {}, { { 0, endOfTrack() }, { 0, noteOff (1, 62) } }, [] (auto& p) { expectPlaybacks (p, 0); } },
            { playing (0.375), {}, {} },
            { stopped (0.5),   {}, stopMessages (1) },
            { stopped (0.625), {}, {} } } },

        { "a start at bar 5 brings out the earlier events only by a catch-up at position 1",
          { { {}, { { 0, noteOn (1, 60) }, { 120, noteOff (1, 60) }, { 127, noteOn (1, 62) }, { 129, noteOff (1, 62) }, { 140, endOfTrack() } } } },
          { { playing (8.0), {}, { { 1, noteOn (1, 60) }, { 1, noteOff (1, 60) }, { 1, noteOn (1, 62) }, { 64, noteOff (1, 62) } },
              [] (auto& p) { EXPECT_EQ (p.playbacks[0]->startPpq, 0.0); EXPECT_EQ (p.playbacks[0]->lastEmittedIndex, 3); } } } },

        { "a start at bar 5 without an event just before it leaves the earlier events out; quantize -1 acts as none",
          { { quantized (-1), { { 0, noteOn (1, 60) }, { 120, noteOff (1, 60) }, { 129, noteOn (1, 62) }, { 140, endOfTrack() } } } },
          { { playing (8.0), {}, { { 64, noteOn (1, 62) } }, [] (auto& p) { EXPECT_EQ (p.playbacks[0]->startPpq, 0.0); } },
            { playing (8.125), {}, {} },
            { stopped (8.25), {}, stopMessages (1) } } },

        { "quantize -2 on a bar line starts one bar later",
          { { quantized (-2), { { 0, noteOn (1, 60) }, { 1, noteOff (1, 60) }, { 2, endOfTrack() } } } },
          { { playing (8.0), {}, {}, [] (auto& p) { EXPECT_EQ (p.playbacks[0]->startPpq, 20.0); } },
            { playing (10.0), {}, { { 0, noteOn (1, 60) }, { 64, noteOff (1, 60) } } },
            { playing (10.125), {}, { { 0, endOfTrack() } }, [] (auto& p) { expectPlaybacks (p, 0); } } } },

        { "an on-time event that rounds up to the block's length goes out at position numSamples",
          { { [] { Settings s; s.ppq = 2048; return s; }(), { { 511, noteOn (1, 60) }, { 600, endOfTrack() } } } },
          { { playing (0.0), {}, { { 128, noteOn (1, 60) } } } } },

        { "after a jump back in time a playback waits for its last emitted event, then goes on",
          { { {}, { { 0, noteOn (1, 60) }, { 1, noteOff (1, 60) }, { 2, noteOn (1, 62) }, { 3, noteOff (1, 62) }, { 4, noteOn (1, 64) }, { 40, endOfTrack() } } } },
          { { playing (0.0),   {}, { { 0, noteOn (1, 60) }, { 64, noteOff (1, 60) } } },
            { playing (0.125), {}, { { 0, noteOn (1, 62) }, { 64, noteOff (1, 62) } } },
            { playing (0.0),   {}, {} },
            { playing (0.125), {}, {} },
            { playing (0.25),  {}, { { 0, noteOn (1, 64) } } } } },

        { "without a tempo nothing is emitted and playbacks wait for the stop edge",
          { { {}, { { 0, noteOn (1, 60) }, { 2, endOfTrack() } } } },
          { { withoutTempo (0.0), {}, {} },
            { withoutTempo (0.125), {}, {}, [] (auto& p) { expectPlaybacks (p, 1); } },
            { stopped (0.25), {}, stopMessages (1), [] (auto& p) { expectPlaybacks (p, 0); } } } },

        { "a block of zero samples schedules nothing but still starts playbacks and passes MIDI through",
          { { trigger (60, true), { { 0, noteOn (1, 70) }, { 2, endOfTrack() } } } },
          { { playing (0.0), { { 0, noteOn (1, 60) } }, { { 0, noteOn (1, 60) } }, [] (auto& p) { expectPlaybacks (p, 1); }, 0 },
            { playing (0.0), {}, { { 0, noteOn (1, 70) } } } },
          true },

        { "a track of a single event ends in the block that emits it",
          { { {}, { { 1, noteOn (1, 60) } } } },
          { { playing (0.0), {}, { { 0, noteOff (1, 60) }, { 64, noteOn (1, 60) } }, [] (auto& p) { expectPlaybacks (p, 0); } } } },

        { "a sample with 0 ticks per quarter note emits nothing and waits for the stop edge",
          { { [] { Settings s; s.ppq = 0; return s; }(), { { 0, noteOn (1, 60) }, { 1, noteOff (1, 60) }, { 2, endOfTrack() } } } },
          { { playing (0.0), {}, {} },
            { playing (0.125), {}, {}, [] (auto& p) { expectPlaybacks (p, 1); } },
            { stopped (0.25), {}, stopMessages (1) } } },

        { "the stop edge sends its controllers first, then on every other channel the playbacks used, then pass-through",
          { { {}, { { 0, noteOn (1, 60) }, { 0, noteOn (10, 36) }, { 100, endOfTrack() } } } },
          { { playing (0.0), {}, { { 0, noteOn (1, 60) }, { 0, noteOn (10, 36) } } },
            { stopped (0.125), { { 0, noteOn (2, 50) } }, stopMessages (1) + stopMessages (10) + std::vector<TimedBytes> { { 0, noteOn (2, 50) } },
              [] (auto& p) { expectPlaybacks (p, 0); EXPECT_FALSE (p.wasPlaying()); } },
            { playing (0.0), {}, { { 0, noteOn (1, 60) }, { 0, noteOn (10, 36) } } } },
          true },

        { "the channels of playbacks that ended before the stop are silenced too",
          { { {}, { { 0, noteOn (3, 60) }, { 0, endOfTrack() } } } },
          { { playing (0.0), {}, { { 0, noteOn (3, 60) }, { 0, endOfTrack() }, { 0, noteOff (3, 60) } } },
            { stopped (0.125), {}, stopMessages (1) + stopMessages (3) },
            { playing (0.0), {}, { { 0, noteOn (3, 60) }, { 0, endOfTrack() }, { 0, noteOff (3, 60) } } },
            { stopped (0.125), {}, stopMessages (1) + stopMessages (3) } } },
    };

    // Quantize -2 at quarter 16 gives startPpq 20 (10 s), so the notes first come in the block at
    // 10.0. With 2048 ticks per quarter, tick 511 is 511 / 2048 × 0.5 s ≈ 0.12476 s, or 127.75
    // samples, and rounds to 128. A track of one event ends in that block: its note-off goes at
    // position 0, ahead of the note-on at 64. At a stop, channel 1 comes first, then each other
    // channel a playback used, even one that has ended.
    for (const auto& scenario : scenarios)
        runScenario (scenario);
}

TEST (BlockProcessing, TriggerNotesStartAndReleaseStopsPlaybacks)
{
    // Ticks 0 and 1: a trigger at 1.0 s (quarter 2) puts them at positions 0 and 64 of the
    // trigger's block.
    const std::vector<Event> twoNotes { { 0, noteOn (1, 64) }, { 1, noteOn (1, 65) }, { 10, endOfTrack() } };

    // Most scenarios first play a block at 0.875 s, so the trigger's block is not the start edge.
    // On a release in the same block, events due in the block still come out, then the sounding
    // notes get note-offs at position 0, so note 65's note-off sorts before its note-on at 64.
    // Samples with ids b and a come out a first. A trigger on channel 2 counts as well, and a
    // second trigger starts two more playbacks, four in all.
    const std::vector<Scenario> scenarios {
        { "a trigger and its release in one block: events due in the block, then note-offs at position 0",
          { { trigger (60, false), twoNotes } },
          { { playing (0.875), {}, {} },
            { playing (1.0), { { 0, noteOn (1, 60) }, { 100, noteOff (1, 60) } },
              { { 0, noteOn (1, 64) }, { 0, noteOff (1, 64) }, { 0, noteOff (1, 65) }, { 64, noteOn (1, 65) } },
              [] (auto& p) { expectPlaybacks (p, 0); } } } },

        { "a note-on with velocity 0 releases the trigger as a note-off does, on any channel",
          { { trigger (60, false), twoNotes } },
          { { playing (0.875), {}, {} },
            { playing (1.0), { { 0, noteOn (1, 60) } }, { { 0, noteOn (1, 64) }, { 64, noteOn (1, 65) } } },
            { playing (1.125), { { 3, noteOn (7, 60, 0) } }, { { 0, noteOff (1, 64) }, { 0, noteOff (1, 65) } },
              [] (auto& p) { expectPlaybacks (p, 0); } } } },

        { "a one-shot sample keeps playing after the release",
          { { trigger (60, true), twoNotes } },
          { { playing (0.875), {}, {} },
            { playing (1.0), { { 0, noteOn (1, 60) }, { 100, noteOff (1, 60) } }, { { 0, noteOn (1, 64) }, { 64, noteOn (1, 65) } },
              [] (auto& p) { expectPlaybacks (p, 1); } } } },

        { "a sample without trigger note is not stopped by any note-off",
          { { trigger (-1, false), twoNotes } },
          { { playing (0.0), { { 0, noteOff (1, 0) }, { 1, noteOn (1, 127, 0) }, { 2, noteOff (16, 127) } }, { { 0, noteOn (1, 64) }, { 64, noteOn (1, 65) } },
              [] (auto& p) { expectPlaybacks (p, 1); } } } },

        { "two samples on one trigger both start, in key order, and a repeated trigger starts more",
          { { trigger (60, true, "b"), { { 0, noteOn (1, 71) }, { 10, endOfTrack() } } },
            { trigger (60, true, "a"), { { 0, noteOn (1, 70) }, { 10, endOfTrack() } } } },
          { { playing (0.875), {}, {} },
            { playing (1.0), { { 0, noteOn (2, 60) } }, { { 0, noteOn (1, 70) }, { 0, noteOn (1, 71) } } },
            { playing (1.125), { { 0, noteOn (1, 60) } }, { { 0, noteOn (1, 70) }, { 0, noteOn (1, 71) } },
              [] (auto& p) { expectPlaybacks (p, 4); } } } },

        { "a trigger in the block of the start edge starts a playback; a release of a sounding note of another playback does not",
          { { trigger (60, false), twoNotes } },
          { { playing (1.0), { { 0, noteOn (1, 60) }, { 5, noteOff (1, 64) } }, { { 0, noteOn (1, 64) }, { 64, noteOn (1, 65) } },
              [] (auto& p) { expectPlaybacks (p, 1); } } } },

        { "a trigger while stopped starts nothing; pass-through keeps input order after the playbacks' events",
          { { trigger (60, false), twoNotes } },
          { { stopped (1.0), { { 0, noteOn (1, 60) } }, { { 0, noteOn (1, 60) } }, [] (auto& p) { expectPlaybacks (p, 0); } },
            { playing (1.125), { { 0, noteOn (1, 60) }, { 0, controller (1, 1, 5) } },
              { { 0, noteOn (1, 60) }, { 0, controller (1, 1, 5) }, { 0, noteOn (1, 64) }, { 64, noteOn (1, 65) } } } },
          true },

        { "without a usable position the input goes out unchanged and nothing starts",
          { { trigger (60, false), twoNotes } },
          { { playing (0.875), {}, {} },
            { std::nullopt, { { 3, noteOn (1, 60) }, { 7, controller (1, 7, 1) } }, { { 3, noteOn (1, 60) }, { 7, controller (1, 7, 1) } },
              [] (auto& p) { expectPlaybacks (p, 0); } },
            { playing (1.125), {}, {} } } },
    };

    // Pass-through input comes before the playbacks' events at the same position and keeps its own
    // order. A block without a position sends its input unchanged and starts nothing, and its
    // trigger does not carry over to the next block.
    for (const auto& scenario : scenarios)
        runScenario (scenario);
}

//==============================================================================
TEST (BlockProcessing, AJumpOfTheHostPositionSwitchesSoundingNotesOff)
{
    // Note 60 on channel 2 sounds from 0 s to 1 s (tick 16); note 62 comes at 2.0625 s.
    const std::vector<Event> heldNote { { 0, noteOn (2, 60) }, { 16, noteOff (2, 60) }, { 33, noteOn (1, 62) }, { 34, noteOff (1, 62) }, { 48, endOfTrack() } };
    // One sample's length in seconds, for starts a few samples off the block grid.
    const double sample = 1.0 / testSampleRate;

    // A playing position at a chosen tempo, for the run whose tempo halves midway.
    auto playingAt = [] (double seconds, double bpm) { return FakePlayHead::at (seconds, true, bpm); };

    // In the first scenario, going back to 0.0 after three blocks is a jump, so note 60 is
    // switched off on channel 2 at position 0. lastEmittedIndex stays 0, so the note is not played
    // again, and its own note-off at tick 16 (1.0 s) is still ahead. In the second scenario, going
    // forward to 2.0 s passes that note-off, so the jump's note-off comes before note 62 at tick
    // 33 (2.0625 s, position 64).
    const std::vector<Scenario> scenarios {
        { "a loop back across a sounding note switches it off at position 0 of the jump block, on its channel",
          { { {}, heldNote } },
          { { playing (0.0),   {}, { { 0, noteOn (2, 60) } } },
            { playing (0.125), {}, {} },
            { playing (0.25),  {}, {} },
            { playing (0.0),   {}, { { 0, noteOff (2, 60) } },
              [] (auto& p) { EXPECT_TRUE (p.playbacks[0]->soundingNotes.isEmpty()); EXPECT_EQ (p.playbacks[0]->lastEmittedIndex, 0); } },
            { playing (0.125), {}, {} },
            { playing (0.0),   {}, {} },   // nothing sounds any more
            { playing (0.125), {}, {} } } },

        { "a forward jump past a sounding note's note-off switches it off before the block's own events",
          { { {}, heldNote } },
          { { playing (0.0),   {}, { { 0, noteOn (2, 60) } } },
            { playing (0.125), {}, {} },
            { playing (2.0),   {}, { { 0, noteOff (2, 60) }, { 64, noteOn (1, 62) } } },
            { playing (2.125), {}, { { 0, noteOff (1, 62) } } } } },

        { "a continuous run with blocks of varying length and a tempo change adds no note-off",
          { { {}, heldNote } },
          { { playing (0.0), {}, { { 0, noteOn (2, 60) } }, {}, 100 },
            { playing (100 * sample), {}, {}, {}, 28 },
            { playing (0.125), {}, {}, {}, 0 },
            { playing (0.125), {}, {}, {}, 77 },
            { playingAt (0.125 + 77 * sample, 60.0), {}, {}, {}, 51 },
            { playingAt (0.25, 60.0), {}, {} },
            { playingAt (0.375, 60.0), {}, {} } } },

        { "a start a few samples off the expected one is no jump; further off it is, once the blocks that follow "
          "show the old speed (a change of speed would also have moved it)",
          { { {}, heldNote } },
          { { playing (0.0),               {}, { { 0, noteOn (2, 60) } } },
            { playing (0.125 + 4 * sample), {}, {} },
            { playing (0.25),               {}, {} },
            { playing (0.375 + 5 * sample), {}, {} },
            { playing (0.5 + 5 * sample),   {}, {} },
            { playing (0.625 + 5 * sample), {}, { { 0, noteOff (2, 60) } } } } },

        { "a jump with nothing sounding changes nothing; pass-through comes first at position 0",
          { { {}, { { 0, noteOn (1, 60) }, { 1, noteOff (1, 60) }, { 40, endOfTrack() } } } },
          { { playing (0.0),   {}, { { 0, noteOn (1, 60) }, { 64, noteOff (1, 60) } } },
            { playing (0.125), {}, {} },
            { playing (0.0),   { { 0, controller (1, 7, 1) } }, { { 0, controller (1, 7, 1) } } } },
          true },

        { "the start edge, the first block after it, the stop edge and the block after one without a position are not jumps",
          { { {}, heldNote } },
          { { stopped (5.0),   {}, {} },
            { playing (0.0),   {}, { { 0, noteOn (2, 60) } } },
            { playing (0.5),   {}, {} },
            { std::nullopt,    {}, {} },
            { playing (0.75),  {}, {} },
            { playing (0.875), {}, {} },
            { stopped (0.0),   {}, stopMessages (1) + stopMessages (2) } } },
    };

    // In the continuous run the blocks meet end to end: 100 + 28 = 128, then 0, then 77 + 51 =
    // 128, so no start differs from the one expected, even across the tempo change. A start 4
    // samples off passes. A start 5 samples off is not a jump at once: the note-off comes only in
    // the block at 0.625 s plus 5 samples, the second block after the shifted start. Stop edges,
    // start edges, the first block after a start and the block after one without a position are
    // never judged jumps.
    for (const auto& scenario : scenarios)
        runScenario (scenario);
}

//==============================================================================
namespace
{
    // Where an event lands on the host's clock: the block's first sample plus the event's position
    // within the block.
    struct TimelineEvent
    {
        double sample;              // from the transport's start, on the host's clock
        std::vector<juce::uint8> bytes;
    };

    /** Runs a sample without trigger note from the transport's start for `seconds` of the host's
        clock in blocks of `blockSize`, with the position that `positionAt` gives for each
        block's clock time, and returns what came out, placed on the host's clock. */
    std::vector<TimelineEvent> playOnTheClock (const std::vector<Event>& events, std::function<PositionInfo (double)> positionAt,
                                               double seconds, int blockSize, double sampleRate = testSampleRate)
    {
        Engine engine (sampleRate);
        engine.add ({}, events);
        std::vector<TimelineEvent> out;

        // Blocks run from the clock's start in steps of blockSize until seconds is reached. Each
        // block gets the position that positionAt gives for its first sample's time.
        for (juce::int64 start = 0; (double) start < seconds * sampleRate; start += blockSize)
            for (const auto& e : engine.runAt (positionAt ((double) start / sampleRate), {}, blockSize))
                out.push_back ({ (double) (start + e.position), e.bytes });

        return out;
    }
}

TEST (BlockProcessing, TrackEventsLandOnTheirMusicalPositionsWhateverTheHostsClock)
{
    // A note on every quarter note for 16 quarters, half a quarter long.
    std::vector<Event> quarters;
    // Note q goes on at tick 8q and off at 8q + 4, which at 8 ticks per quarter is quarter q and
    // half a quarter later.
    for (int q = 0; q < 16; ++q)
    {
        quarters.push_back ({ 8.0 * q, noteOn (1, 40 + q) });
        quarters.push_back ({ 8.0 * q + 4, noteOff (1, 40 + q) });
    }
    quarters.push_back ({ 8.0 * 16, endOfTrack() });

    // Builds a position whose clock time, musical position and tempo are set independently, with
    // the bar start at the last multiple of 4 quarters.
    auto positionFor = [] (double clock, double ppq, double bpm)
    {
        auto position = FakePlayHead::at (clock, true, bpm);
        position.setPpqPosition (ppq);
        position.setPpqPositionOfLastBarStart (std::floor (ppq / 4.0) * 4.0);
        return position;
    };

    struct Case
    {
        const char* what;
        std::function<PositionInfo (double)> positionAt;
        std::function<double (double)> clockOfQuarter;   // where quarter q lies on the host's clock
        double seconds;
    };

    // With 120 bpm and then 60 bpm, quarter 10 lies at 4 + 2 = 6 s. In the case where the clock
    // runs 3 s ahead, the musical position is still twice the block time, and quarter q is still
    // expected at q × 0.5 s of the run, so events follow the musical position and not the clock's
    // value.
    const std::vector<Case> cases {
        { "one tempo from the start",
          [&] (double s) { return positionFor (s, s * 2.0, 120.0); },
          [] (double q) { return q * 0.5; }, 8.5 },
        { "120 bpm up to quarter 8, then 60 bpm",
          [&] (double s) { return s < 4.0 ? positionFor (s, s * 2.0, 120.0) : positionFor (s, 8.0 + (s - 4.0), 60.0); },
          [] (double q) { return q < 8.0 ? q * 0.5 : 4.0 + (q - 8.0); }, 12.5 },
        { "a clock that runs 3 s ahead of the song's start",
          [&] (double s) { return positionFor (s + 3.0, s * 2.0, 120.0); },
          [] (double q) { return q * 0.5; }, 8.5 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);

        // Blocks of 100 samples, so that the quarters fall inside blocks.
        const auto out = playOnTheClock (quarters, c.positionAt, c.seconds, 100);
        // 16 notes and an end of track make 33 events. seconds runs past the end of track (8 s, or
        // 12 s with the tempo change), so it is emitted too.
        ASSERT_EQ (out.size(), quarters.size()) << "every event once, the end of track included";

        for (size_t i = 0; i + 1 < quarters.size(); ++i)
        {
            SCOPED_TRACE (i);
            EXPECT_EQ (out[i].bytes, quarters[i].bytes);
            // Every event but the end of track must land within one sample of its quarter's clock
            // time. For example, quarter 3 at 120 bpm is 1.5 s, or 1536 samples at 1024 Hz.
            EXPECT_NEAR (out[i].sample, c.clockOfQuarter (quarters[i].tick / 8.0) * testSampleRate, 1.0);
        }
    }
}

TEST (BlockProcessing, AMusicalPositionInHostTicksKeepsTheClocksExactPositions)
{
    // Quarter notes counted in ticks of 1/1920 as Ardour gives them: the output is the same,
    // byte for byte and sample for sample, as with the exact position. At 1024 Hz a tick is
    // shorter than a sample; at 48 kHz it is 12.5 samples, so only the clock can be exact.
    const auto events = SampleBuilders::makeDenseEvents (600, 3.0);
    const auto exact = [] (double s) { return FakePlayHead::at (s, true, 120.0); };
    // Rounds the musical position down to a multiple of 1/1920 quarter.
    const auto inTicks = [] (double s)
    {
        auto position = FakePlayHead::at (s, true, 120.0);
        position.setPpqPosition (std::floor (s * 2.0 * 1920.0) / 1920.0);
        return position;
    };

    // At 48 kHz and 120 bpm a quarter is 24000 samples, so a 1/1920 tick is 12.5 samples; at 1024
    // Hz it is 512 / 1920 ≈ 0.27 samples. The positions are compared with EXPECT_EQ, with no
    // tolerance, so the output must match the exact run sample for sample.
    for (auto sampleRate : { testSampleRate, 48000.0 })
    {
        // Block sizes that do and do not fit the quarters evenly, up to a whole second at 1024 Hz.
        for (auto blockSize : { 100, 128, 77, 1024 })
        {
            SCOPED_TRACE (juce::String (sampleRate) + " Hz, blocks of " + juce::String (blockSize));
            const auto expected = playOnTheClock (events, exact, 20.0, blockSize, sampleRate);
            const auto actual = playOnTheClock (events, inTicks, 20.0, blockSize, sampleRate);
            ASSERT_EQ (actual.size(), expected.size());
            ASSERT_FALSE (expected.empty());

            for (size_t i = 0; i < expected.size(); ++i)
            {
                EXPECT_EQ (actual[i].sample, expected[i].sample) << i;
                EXPECT_EQ (actual[i].bytes, expected[i].bytes) << i;
            }
        }
    }
}

//==============================================================================
TEST (BlockProcessing, QuantizeModesPlaceTriggeredStarts)
{
    struct Case
    {
        int quantize;
        double ppqPosition;
        double lastBarStart;
        juce::AudioPlayHead::TimeSignature timeSignature;
        double expectedStart;
        double expectedBeatLength;
    };

    // The default TimeSignature is 4/4, with a beat of 1 quarter. With -1 the expected ties go to
    // the even beat: 10.5 gives 10 and 11.5 gives 12; 0 and 5 keep 10.3. With -2 the start is the
    // bar after the last bar start, even on the bar line itself: 8.0 gives 12. A 6/8 bar is 3
    // quarters with a beat of 0.5, so 13.0 from 12 gives 15. A 3/2 bar is 6 with a beat of 2,
    // giving 18.
    const std::vector<Case> cases {
        { -1, 10.3, 8.0, {}, 10.0, 1.0 },
        { -1, 10.5, 8.0, {}, 10.0, 1.0 },
        { -1, 11.5, 8.0, {}, 12.0, 1.0 },
        {  0, 10.3, 8.0, {}, 10.3, 1.0 },
        {  5, 10.3, 8.0, {}, 10.3, 1.0 },
        { -2, 10.3, 8.0, {}, 12.0, 1.0 },
        { -2, 8.0,  8.0, {}, 12.0, 1.0 },
        { -2, 13.0, 12.0, { 6, 8 }, 15.0, 0.5 },
        { -2, 13.0, 12.0, { 3, 2 }, 18.0, 2.0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.quantize) + " at " + juce::String (c.ppqPosition));
        Engine engine;
        auto settings = trigger (60, true);
        settings.quantize = c.quantize;
        engine.add (settings, { { 0, noteOn (1, 64) }, { 1000, endOfTrack() } });

        auto position = playing (5.0);
        position.setPpqPosition (c.ppqPosition);
        position.setPpqPositionOfLastBarStart (c.lastBarStart);
        position.setTimeSignature (c.timeSignature);
        // The first block is the start edge and the trigger comes in the second, at the same
        // position, so the playback's start comes from quantizing the trigger.
        engine.runAt (position);
        engine.runAt (position, { { 0, noteOn (1, 60) } });

        ASSERT_EQ (engine.processor.playbacks.size(), 1u);
        EXPECT_EQ (engine.processor.playbacks[0]->startPpq, c.expectedStart);
        EXPECT_EQ (engine.processor.beatLengthInQuarters.load(), c.expectedBeatLength);
    }
}

TEST (BlockProcessing, AnImpossibleLastBarStartCountsBarsFromTheSongsStart)
{
    struct Case
    {
        const char* what;
        double ppqPosition;
        std::optional<double> lastBarStart;
        juce::AudioPlayHead::TimeSignature timeSignature;
        double expectedNextBar;
    };

    // Bars are counted from the song's start when the host's bar start lies after the position, or
    // a whole bar or more before it. 4/4 at 5.5 with 8.0 gives the bar at 4 and the next at 8; 3/4
    // at 4.5 gives bars 0, 3, 6 and the next at 6; 4/4 at 9.0 with 4.0 is 5 quarters back, giving
    // 12. Half a host tick before the reported line counts as on it, next 12. With no bar start,
    // 6/8 at 13 lies in the bar at 12, next 15.
    const std::vector<Case> cases {
        { "4/4, the bar start right",                                5.5, 4.0,  { 4, 4 }, 8.0 },
        { "4/4, bar number times four (after the position)",         5.5, 8.0,  { 4, 4 }, 8.0 },
        { "3/4, bar number times four (after the position)",         4.5, 8.0,  { 3, 4 }, 6.0 },
        { "3/4, the bar start right",                                4.5, 3.0,  { 3, 4 }, 6.0 },
        { "4/4, a whole bar before the position",                    9.0, 4.0,  { 4, 4 }, 12.0 },
        { "4/4, on the bar line",                                    8.0, 8.0,  { 4, 4 }, 12.0 },
        { "4/4, a position in host ticks just before the bar line",  8.0 - 0.5 / 1920.0, 8.0, { 4, 4 }, 12.0 },
        { "6/8 without a bar start",                                 13.0, std::nullopt, { 6, 8 }, 15.0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);

        // The answer must be the same whether a trigger or the start edge starts the playback.
        for (auto started : { "by a trigger", "by the transport" })
        {
            SCOPED_TRACE (started);
            const auto byTrigger = juce::String (started) == "by a trigger";
            Engine engine;
            auto settings = trigger (byTrigger ? 60 : -1, true);
            settings.quantize = -2;
            engine.add (settings, { { 0, noteOn (1, 64) }, { 1000, endOfTrack() } });

            auto position = playing (5.0);
            position.setPpqPosition (c.ppqPosition);
            // Turns the case's std::optional into the juce::Optional that PositionInfo takes; none
            // means the host gives no bar start.
            position.setPpqPositionOfLastBarStart (c.lastBarStart.has_value() ? juce::Optional<double> (*c.lastBarStart) : juce::Optional<double>());
            position.setTimeSignature (c.timeSignature);

            // A trigger needs a block before it, so that its own block is not the start edge.
            if (byTrigger)
                engine.runAt (position);

            engine.runAt (position, byTrigger ? std::vector<TimedBytes> { { 0, noteOn (1, 60) } } : std::vector<TimedBytes> {});

            ASSERT_EQ (engine.processor.playbacks.size(), 1u);
            EXPECT_EQ (engine.processor.playbacks[0]->startPpq, c.expectedNextBar);
        }
    }
}

TEST (BlockProcessing, StartEdgeUsesTheNextBarOfTheTimeSignature)
{
    Engine engine;
    engine.add (quantized (-2), { { 0, noteOn (1, 64) } });

    engine.runAt (FakePlayHead::at (6.0, true, 120.0, { 6, 8 }));   // ppq 12.0, bar start 12.0

    ASSERT_EQ (engine.processor.playbacks.size(), 1u);
    // A 6/8 bar is 3 quarters, so from the bar line at 12 the next is 15, and the beat is an
    // eighth, 0.5 quarter.
    EXPECT_EQ (engine.processor.playbacks[0]->startPpq, 15.0);
    EXPECT_EQ (engine.processor.beatLengthInQuarters.load(), 0.5);
}

TEST (BlockProcessing, MissingPositionFieldsFallBack)
{
    Engine engine;
    engine.add ({}, { { 0, noteOn (1, 64) }, { 1, noteOn (1, 65) }, { 100, endOfTrack() } });

    // Only a time signature and a tempo: time 0, ppq 0, bar start 0, not playing.
    PositionInfo sparse;
    sparse.setTimeSignature (juce::AudioPlayHead::TimeSignature {});
    sparse.setBpm (120.0);
    // Not playing, so there is no start edge and no playback.
    EXPECT_EQ (engine.runAt (sparse), std::vector<TimedBytes> {});
    EXPECT_TRUE (engine.processor.playbacks.empty());

    sparse.setIsPlaying (true);
    // Playing from time 0 and ppq 0: tick 0 goes out at position 0 and tick 1 at 64.
    EXPECT_EQ (engine.runAt (sparse), (std::vector<TimedBytes> { { 0, noteOn (1, 64) }, { 64, noteOn (1, 65) } }));
}

//==============================================================================
TEST (BlockProcessing, StatusRecordsTheLastNoteAndTheMissingPosition)
{
    Engine engine;
    engine.add (trigger (60, false), { { 0, noteOn (1, 64) } });

    // A trigger while stopped only updates the status.
    const auto before = juce::Time::currentTimeMillis();
    // A block while stopped with four note messages. The last note, 62, is recorded with a
    // millisecond time taken between before and after.
    engine.runAt (stopped (0.0), { { 0, noteOn (3, 60) }, { 1, noteOn (1, 61, 0) }, { 2, noteOn (1, 62) }, { 3, noteOff (1, 62) } });
    const auto after = juce::Time::currentTimeMillis();
    EXPECT_TRUE (engine.processor.playbacks.empty());

    auto status = engine.processor.getStatus();
    auto* object = status.getDynamicObject();
    // getStatus hands out the processor's debugInfo object itself, so later checks through object
    // see what later blocks change.
    ASSERT_EQ (object, engine.processor.debugInfo.getDynamicObject());
    ASSERT_EQ (object->getProperties().size(), 2);
    EXPECT_EQ (object->getProperties().getName (0).toString(), "lastNote");
    EXPECT_EQ (object->getProperties().getName (1).toString(), "lastNoteTime");
    EXPECT_EQ (status["lastNote"], juce::var (62));
    EXPECT_TRUE (status["lastNoteTime"].isInt64());
    EXPECT_GE ((juce::int64) status["lastNoteTime"], before);
    EXPECT_LE ((juce::int64) status["lastNoteTime"], after);

    // No position: "err" comes after the note properties, which keep their values.
    engine.playHead.clearPosition();
    // Without a position the note-on 70 is not recorded, and lastNote keeps 62.
    engine.run ({ { 0, noteOn (1, 70) } });
    status = engine.processor.getStatus();
    ASSERT_EQ (object->getProperties().size(), 3);
    EXPECT_EQ (object->getProperties().getName (2).toString(), "err");
    EXPECT_EQ (status["err"], juce::var ("No playhead info"));
    EXPECT_EQ (status["lastNote"], juce::var (62));

    // "err" stays once the position is back.
    engine.runAt (playing (0.0), { { 0, noteOn (1, 72) } });
    status = engine.processor.getStatus();
    EXPECT_EQ (status["err"], juce::var ("No playhead info"));
    EXPECT_EQ (status["lastNote"], juce::var (72));
}

TEST (BlockProcessing, StatusKeepsTheOrderInWhichPropertiesWereFirstSet)
{
    struct Case
    {
        const char* what;
        std::function<void (Engine&)> prepare;
    };

    // A position without a time signature counts as no position, the same as no play head or a
    // play head without a position.
    const std::vector<Case> noPosition {
        { "no play head at all", [] (Engine& e) { e.processor.setPlayHead (nullptr); } },
        { "a play head without position", [] (Engine& e) { e.playHead.clearPosition(); } },
        { "a position without time signature",
          [] (Engine& e) { auto p = playing (1.0); p.setTimeSignature ({}); e.playHead.setPosition (p); } },
    };

    for (const auto& c : noPosition)
    {
        SCOPED_TRACE (c.what);
        Engine engine;
        engine.add (trigger (60, false), { { 0, noteOn (1, 64) } });
        engine.runAt (playing (0.0));
        c.prepare (engine);

        const std::vector<TimedBytes> input { { 0, noteOn (1, 60) }, { 5, noteOff (1, 60) } };
        // The input comes out unchanged, wasPlaying stays true from the earlier block and the beat
        // length stays 1 quarter.
        EXPECT_EQ (engine.run (input), input);
        EXPECT_TRUE (engine.processor.playbacks.empty());
        EXPECT_TRUE (engine.processor.wasPlaying());
        EXPECT_EQ (engine.processor.beatLengthInQuarters.load(), 1.0);

        auto status = engine.processor.getStatus();
        // No note had been recorded before, so the JSON holds only err.
        EXPECT_EQ (juce::JSON::toString (status, true), "{\"err\": \"No playhead info\"}");

        engine.processor.setPlayHead (&engine.playHead);
        engine.runAt (playing (0.125), { { 0, noteOn (1, 61) } });
        status = engine.processor.getStatus();
        // err was set first and stays first; lastNote and lastNoteTime follow it.
        ASSERT_EQ (status.getDynamicObject()->getProperties().size(), 3);
        EXPECT_EQ (status.getDynamicObject()->getProperties().getName (0).toString(), "err");
        EXPECT_EQ (status["lastNote"], juce::var (61));
    }
}

//==============================================================================
TEST (BlockProcessing, WithoutASampleRateNothingIsScheduledButEverythingElseWorks)
{
    // A zero, negative or NaN sample rate: playbacks still start on a trigger and stop on a
    // release, nothing is scheduled, and the stop edge and the status still work.
    for (auto sampleRate : { 0.0, -44100.0, std::numeric_limits<double>::quiet_NaN() })
    {
        SCOPED_TRACE (sampleRate);
        Engine engine (sampleRate);
        engine.processor.setPassMidiEventsThrough (true);
        engine.add (trigger (60, false), { { 0, noteOn (1, 64) }, { 1, noteOff (1, 64) } });
        engine.add (trigger (-1, true, "auto"), { { 0, noteOn (1, 65) } });

        EXPECT_EQ (engine.runAt (playing (0.0), { { 0, noteOn (1, 60) } }), (std::vector<TimedBytes> { { 0, noteOn (1, 60) } }));
        // Two playbacks: the triggered sample and the one without a trigger note, which the start
        // edge starts.
        EXPECT_EQ (engine.processor.playbacks.size(), 2u);
        EXPECT_EQ (engine.runAt (playing (0.125), { { 0, noteOff (1, 60) } }), (std::vector<TimedBytes> { { 0, noteOff (1, 60) } }));
        // The release stops the triggered playback while the one-shot stays.
        EXPECT_EQ (engine.processor.playbacks.size(), 1u);
        EXPECT_EQ (engine.runAt (stopped (0.25)), stopMessages (1));
        EXPECT_EQ (engine.processor.getStatus()["lastNote"], juce::var (60));
    }
}

TEST (BlockProcessing, PlaybacksOfErasedOrDroppedSamplesEndWithNoteOffsInTheNextBlock)
{
    // Notes on channels 1 and 5 at tick 0, both still sounding after block 0.
    const std::vector<Event> chord { { 0, noteOn (1, 60) }, { 0, noteOn (5, 64) }, { 40, endOfTrack() } };

    for (const auto* how : { "erase", "restore" })
    {
        SCOPED_TRACE (how);
        Engine engine;
        engine.add (trigger (-1, true, "a"), chord);
        engine.add (trigger (-1, true, "b"), { { 0, noteOn (1, 70) }, { 40, endOfTrack() } });
        engine.runAt (playing (0.0));
        ASSERT_EQ (engine.processor.playbacks.size(), 2u);

        if (juce::String (how) == "erase")
        {
            engine.processor.eraseSample ("a");
            // Erasing a sample ends its playback in the next block, with note-offs at position 0
            // for its sounding notes.
            EXPECT_EQ (engine.runAt (playing (0.125)), (std::vector<TimedBytes> { { 0, noteOff (1, 60) }, { 0, noteOff (5, 64) } }));
            EXPECT_EQ (engine.processor.playbacks.size(), 1u);
        }
        else
        {
            engine.processor.replaceSamples ({});
            // replaceSamples with an empty set ends both playbacks, with sample a's notes first.
            EXPECT_EQ (engine.runAt (playing (0.125)), (std::vector<TimedBytes> { { 0, noteOff (1, 60) }, { 0, noteOff (5, 64) }, { 0, noteOff (1, 70) } }));
            EXPECT_TRUE (engine.processor.playbacks.empty());
        }

        // The channel the erased playback used is still silenced at the stop.
        EXPECT_EQ (engine.runAt (stopped (0.25)), stopMessages (1) + stopMessages (5));
    }
}

TEST (BlockProcessing, PlaybacksOfAReplacedSampleGoOnWithTheNewEventsWithinTheirBounds)
{
    Engine engine;
    // Five events at ticks 0, 2, 4, 6 and 8: one per block.
    engine.add ({}, { { 0, noteOn (1, 60) }, { 2, noteOn (1, 61) }, { 4, noteOn (1, 62) }, { 6, noteOn (1, 63) }, { 8, endOfTrack() } });
    EXPECT_EQ (engine.runAt (playing (0.0)), (std::vector<TimedBytes> { { 0, noteOn (1, 60) } }));

    // Longer than the playback's event count: only the first five events can still play.
    engine.add ({}, { { 0, noteOn (1, 40) }, { 2, noteOn (1, 41) }, { 4, noteOn (1, 42) }, { 6, noteOn (1, 43) }, { 8, noteOn (1, 44) }, { 10, endOfTrack() } });
    // Same id with new events: the playback goes on at index 1, tick 2, which is now note 41.
    EXPECT_EQ (engine.runAt (playing (0.125)), (std::vector<TimedBytes> { { 0, noteOn (1, 41) } }));

    // Shorter: indices past its end are passed over; the playback waits for the stop edge.
    engine.add ({}, { { 0, noteOn (1, 30) }, { 2, noteOn (1, 31) }, { 4, noteOn (1, 32) } });
    // Three events and no end of track: index 2 plays note 32, and indices 3 and 4 lie past the
    // new end, so lastEmittedIndex stays 2 and the playback waits for the stop edge.
    EXPECT_EQ (engine.runAt (playing (0.25)), (std::vector<TimedBytes> { { 0, noteOn (1, 32) } }));
    EXPECT_EQ (engine.runAt (playing (0.375)), std::vector<TimedBytes> {});
    EXPECT_EQ (engine.runAt (playing (0.5)), std::vector<TimedBytes> {});
    ASSERT_EQ (engine.processor.playbacks.size(), 1u);
    EXPECT_EQ (engine.processor.playbacks[0]->lastEmittedIndex, 2);
    EXPECT_EQ (engine.runAt (stopped (0.625)), stopMessages (1));
}

TEST (BlockProcessing, MovingPlaybacksSilencesThemAndRescansFromTheFirstEvent)
{
    Engine engine;
    engine.add ({}, { { 0, noteOn (1, 60) }, { 8, noteOff (1, 60) }, { 16, endOfTrack() } });
    EXPECT_EQ (engine.runAt (playing (0.0)), (std::vector<TimedBytes> { { 0, noteOn (1, 60) } }));

    engine.processor.movePlaybacksBy (-1.0);   // one beat later in 4/4: startPpq 1.0
    ASSERT_EQ (engine.processor.playbacks.size(), 1u);
    EXPECT_EQ (engine.processor.playbacks[0]->startPpq, 1.0);
    // The move resets the scan to before the first event and marks the sounding notes to be
    // switched off.
    EXPECT_EQ (engine.processor.playbacks[0]->lastEmittedIndex, -1);
    EXPECT_TRUE (engine.processor.playbacks[0]->notesOffPending);

    // Note 60 is switched off at position 0 of the next block.
    EXPECT_EQ (engine.runAt (playing (0.125)), (std::vector<TimedBytes> { { 0, noteOff (1, 60) } }));

    // The transport plays on: the note comes again one beat later, for its length.
    for (int block = 2; block <= 8; ++block)
    {
        SCOPED_TRACE (block);
        // With startPpq 1.0, the note-on at quarter 1 (0.5 s) lands in block 4, and its note-off
        // at tick 8, quarter 2 (1.0 s), lands in block 8.
        const auto expected = block == 4 ? std::vector<TimedBytes> { { 0, noteOn (1, 60) } }
                            : block == 8 ? std::vector<TimedBytes> { { 0, noteOff (1, 60) } }
                                         : std::vector<TimedBytes> {};
        EXPECT_EQ (engine.runAt (playing (block * 0.125)), expected);
    }
}

//==============================================================================
namespace
{
    /** The scan as a plain walk over every index, to check the engine's search against. */
    void referenceScan (Playback& playback, const MidiSample& sample, double t0, double blockSeconds, double secondsPerQuarter,
                        double sampleRate, juce::MidiBuffer& out)
    {
        // tPrev marks one block back: unplayed events between tPrev and t0 are caught up at
        // position 1.
        const auto tEnd = t0 + blockSeconds;
        const auto tPrev = t0 - blockSeconds;
        const auto& track = *sample.firstTrack;

        // Starts at the last emitted index so that its time can end the walk; the checks i >
        // lastEmittedIndex keep it from going out twice.
        for (auto i = std::max (playback.lastEmittedIndex, 0); i < playback.numEvents; ++i)
        {
            // A replaced sample may hold fewer events than the playback counts, and those indices
            // are passed over.
            if (i >= track.getNumEvents())
                continue;

            // Event time in seconds: ticks / ppq gives quarters, plus startPpq, times seconds per
            // quarter. At 480 ticks per quarter and 0.5 s, tick 960 with startPpq 1 gives (2 + 1)
            // × 0.5 = 1.5 s.
            const auto t = (track.getEventPointer (i)->message.getTimeStamp() / (double) sample.ppq + playback.startPpq) * secondsPerQuarter;

            // Events are in time order, so the first one at or past the block's end ends the walk.
            if (t >= tEnd)
                break;

            // Catch-up emits every unplayed event up to i in index order, all at position 1.
            if (tPrev < t && t < t0 && i > playback.lastEmittedIndex)
                for (auto j = playback.lastEmittedIndex + 1; j <= i; ++j)
                {
                    playback.lastEmittedIndex = j;
                    playback.emitPlaybackEvent (out, track.getEventPointer (j)->message, 1);
                }

            if (t0 <= t && t < tEnd && i > playback.lastEmittedIndex)
            {
                playback.lastEmittedIndex = i;
                // The offset is rounded to the nearest sample: 0.001 s into a block at 48 kHz
                // gives 48.
                playback.emitPlaybackEvent (out, track.getEventPointer (i)->message, juce::roundToInt ((t - t0) * sampleRate));
            }
        }

        // The playback ends once its last counted event has gone out.
        if (playback.lastEmittedIndex >= playback.numEvents - 1)
            playback.active = false;
    }
}

TEST (BlockProcessing, SkippingAheadGivesTheSameOutputAsWalkingEveryEvent)
{
    // A dense track with runs of equal times; the transport moves on, jumps forward and back.
    auto events = SampleBuilders::makeDenseEvents (3000, 1.0);
    // Every seventh event takes the previous event's tick, which makes runs of equal times; at i =
    // 0 the event copies itself.
    for (size_t i = 0; i < events.size(); i += 7)
        events[i].tick = events[std::max<size_t> (i, 1) - 1].tick;

    for (auto seed : { 1u, 2u, 3u, 4u })
    {
        SCOPED_TRACE (seed);
        std::mt19937 random (seed);
        // 48 kHz, 480 ticks per quarter and the 120 bpm that playing () gives, so a quarter is 0.5
        // s.
        Engine engine (48000.0);
        auto settings = Settings();
        settings.ppq = 480;
        engine.add (settings, events);
        const auto& sample = engine.processor.samples.begin()->second;

        auto seconds = std::uniform_real_distribution<double> (0.0, 3.0) (random);
        engine.runAt (playing (seconds), {}, 512);
        ASSERT_EQ (engine.processor.playbacks.size(), 1u);
        // A copy of the playback after the start-edge block, advanced by referenceScan alongside
        // the engine's own.
        auto reference = *engine.processor.playbacks[0];
        auto previousLength = 512;
        std::optional<double> expectedStart;   // none after the block of the start edge

        for (int block = 0; block < 400 && ! engine.processor.playbacks.empty(); ++block)
        {
            const auto numSamples = std::uniform_int_distribution<int> (0, 1024) (random);
            const auto move = std::uniform_int_distribution<int> (0, 19) (random);
            // One block in 20 jumps by -2 to 6 s; the others follow on from the previous block's
            // length, which may be 0.
            seconds += move == 0 ? std::uniform_real_distribution<double> (-2.0, 6.0) (random)
                                 : (double) previousLength / 48000.0;
            seconds = std::max (seconds, 0.0);
            previousLength = numSamples;

            // A jump switches the sounding notes off first, as the engine does.
            juce::MidiBuffer expected;
            // A start more than 4 samples from where the previous block ended counts as a jump
            // here, and its sounding notes are switched off before the block's events.
            if (expectedStart.has_value() && std::abs (seconds - *expectedStart) > 4.0 / 48000.0)
                reference.switchOffSoundingNotes (expected);
            // Where the next block should start if the run goes on.
            expectedStart = seconds + numSamples / 48000.0;

            referenceScan (reference, sample, seconds, numSamples / 48000.0, 0.5, 48000.0, expected);
            // When the playback has ended, its sounding notes get note-offs after its events.
            if (! reference.active)
                reference.emitSoundingNoteOffs (expected);

            // eventsOf turns the reference buffer into the same form as the engine's output so the
            // two can be compared.
            ASSERT_EQ (engine.runAt (playing (seconds), {}, numSamples), eventsOf (expected)) << "block " << block;
            if (reference.active)
            {
                // Compared only while active, because the loop ends once the engine has no
                // playback left.
                ASSERT_EQ (engine.processor.playbacks[0]->lastEmittedIndex, reference.lastEmittedIndex);
            }
        }
    }
}
