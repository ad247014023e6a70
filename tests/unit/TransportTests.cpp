/*
 * Runs the MIDI player's processor against simulated host transports and checks what it outputs. A
 * HostRun copies a configured SimulatedHost and, for each block, sets its FakePlayHead to the
 * host's transport at a given song time before processing that block. forEveryRateAndPattern
 * repeats each check at both sample rates and under all three block patterns. The varying pattern
 * uses a seeded generator, so a failing run repeats exactly. The tests check three things: held
 * notes are cut only by real jumps; events land within a sample or so of their true times; and
 * quantized triggers start exactly on the next bar line.
 */
#include "PluginProcessor.h"
#include "support/FakePlayHead.h"
#include "support/MidiEvents.h"
#include "support/SampleBuilders.h"
#include "support/SimulatedHost.h"

#include <gtest/gtest.h>

#include <functional>
#include <random>

// The engine against the transports that hosts produce, at 44.1 and 48 kHz, in fixed blocks of
// 512 and 1024 samples and in blocks that vary from 1 to 4096 samples.

using namespace Bytes;
using SampleBuilders::Event;
using SampleBuilders::Settings;
using Rounding = SimulatedHost::Rounding;
using BarStarts = SimulatedHost::BarStarts;

namespace
{
    // The processor is prepared for blocks up to this size, and it is also the top of the varying
    // pattern's range, so no block exceeds what the processor was set up for.
    constexpr int largestBlock = 4096;

    /** The engine driven block by block by a simulated host. */
    struct HostRun
    {
        // The host is held by value, so its tempo, metre and tick settings must all be made before
        // the run is built.
        explicit HostRun (const SimulatedHost& simulatedHost) : host (simulatedHost)
        {
            // No audio inputs or outputs: only MIDI passes through, at the host's sample rate.
            processor.setPlayConfigDetails (0, 0, host.getSampleRate(), largestBlock);
            // The processor keeps a pointer to this member's play head, so the run must stay where
            // it was built.
            processor.setPlayHead (&playHead);
        }

        /** One block that starts at `seconds` of the song. */
        std::vector<TimedBytes> play (double seconds, int numSamples, const std::vector<TimedBytes>& input = {}, bool isPlaying = true)
        {
            // The play head is set before the block is processed, so the engine sees the host's
            // position and play state for the block's first sample.
            playHead.setPosition (host.at (seconds, isPlaying));
            // Returns the output events, with positions in samples from the block's start; the
            // tests add the block's start sample to get song positions.
            return processOneBlock (processor, numSamples, input);
        }

        SimulatedHost host;
        ZarnMidiPlayerAudioProcessor processor;
        FakePlayHead playHead;
    };

    /** Block lengths as hosts give them: always the same, or anything from 1 to 4096. */
    struct BlockPattern
    {
        const char* what;
        int fixedLength;    // 0: varying

        // Each call to the returned function gives the next block length. Fixed patterns return
        // their length every time. The varying one draws from an mt19937 seeded here, so the same
        // seed yields the same sequence of lengths.
        std::function<int()> lengths (unsigned seed) const
        {
            if (fixedLength > 0)
                return [length = fixedLength] { return length; };

            // The lambda is mutable so that the captured engine advances on each call; the
            // distribution includes both 1 and largestBlock.
            return [random = std::mt19937 (seed)] () mutable { return std::uniform_int_distribution<int> (1, largestBlock) (random); };
        }
    };

    // Three patterns at two rates: each row of each test runs six times.
    const std::vector<BlockPattern> blockPatterns { { "blocks of 512", 512 }, { "blocks of 1024", 1024 }, { "blocks of 1 to 4096", 0 } };
    const std::vector<double> sampleRates { 44100.0, 48000.0 };

    /** Calls check for every sample rate and block pattern. */
    void forEveryRateAndPattern (const std::function<void (double, const BlockPattern&)>& check)
    {
        for (auto sampleRate : sampleRates)
        {
            for (const auto& pattern : blockPatterns)
            {
                // Nested inside the row's own trace, so a failure names the row, the rate and the
                // pattern.
                SCOPED_TRACE (juce::String (sampleRate) + " Hz, " + pattern.what);
                check (sampleRate, pattern);
            }
        }
    }

    // A one-shot sample started by the given note. The bar test passes -2 and expects the playback
    // to start at the next bar line.
    Settings triggeredBy (int note, int quantize = 0)
    {
        Settings s;
        s.triggerNoteNumber = note;
        s.isOneShot = true;
        s.quantize = quantize;
        return s;
    }
}

//==============================================================================
TEST (Transport, JumpsAreTheMovesThatNoRunningTransportMakes)
{
    // A triggered note that would sound for 1000 quarter notes: a note-off of it is a jump.
    const std::vector<Event> heldNote { { 0, noteOn (1, 70) }, { 8000, noteOff (1, 70) }, { 8001, endOfTrack() } };
    // The block from which a row's displacement, its first speed change or its stop takes effect;
    // the trigger comes long before, in block 3.
    constexpr int changeBlock = 60;

    enum class Jump
    {
        none,
        atOnce,             // in the block that starts after the move
        // A move by less than the block before covers looks, in that block, like the block
        // before played at another speed; the blocks that follow tell which, so the notes go
        // off in one of them, at once when they show the old speed again.
        onceToldFromASpeedChange
    };

    struct Row
    {
        const char* what;
        Jump jump;
        // Not added to the running position: it offsets each block's reported position on its own,
        // so a constant value shifts the whole song from that block on.
        std::function<double (int block, double sampleRate)> displacement = {};   // seconds added to the song's position
        // Applied when the loop reaches the given block and kept until the next entry; the host's
        // clock then advances by length / rate * speed per block.
        std::vector<std::pair<int, double>> speeds = { { 0, 1.0 } };               // from a block on
        std::function<void (SimulatedHost&)> song = {};
        double startQuarter = 8.0;
        // Stops for blocks 60 to 62, restarts at quarter 2 in block 63, and triggers again in
        // block 64.
        bool stopsAndStartsElsewhere = false;
    };

    // For example, from (-2.0) gives 0 for blocks 0 to 59 and -2 s from block 60 on.
    auto from = [] (double seconds) { return [seconds] (int block, double) { return block >= changeBlock ? seconds : 0.0; }; };
    // For example, fromSamples (5.0) at 48 kHz shifts the position by 5 / 48000 s, about 0.104 ms,
    // from block 60 on.
    auto fromSamples = [] (double samples) { return [samples] (int block, double rate) { return block >= changeBlock ? samples / rate : 0.0; }; };
    // The host reports positions as whole multiples of 1 / ticks quarter, rounded down.
    auto ticksOf = [] (int ticks) { return [ticks] (SimulatedHost& h) { h.positionsInTicks (ticks, Rounding::down); }; };
    const auto told = Jump::onceToldFromASpeedChange;
    // Speed 1 until block 60, 1.5 until block 100, 0.5 until block 140, then 1 again; all changes
    // fall within the 200 blocks.
    const std::vector<std::pair<int, double>> speedChanges { { 0, 1.0 }, { changeBlock, 1.5 }, { changeBlock + 40, 0.5 }, { changeBlock + 80, 1.0 } };

    // Moves of 4 samples or wobbles of 4 samples must pass as no jump, while 5 samples or more
    // must be told apart. The tempo ramp sets a new tempo every 1/32 quarter from quarter 8 +
    // 1/32, rising from 100 BPM to 180 BPM at step 640 (quarter 28) and holding 180 after.
    const std::vector<Row> rows {
        { "a run at the host's own speed", Jump::none },
        { "varispeed 0.5", Jump::none, {}, { { 0, 0.5 } } },
        { "varispeed 1.5", Jump::none, {}, { { 0, 1.5 } } },
        { "varispeed 2.0", Jump::none, {}, { { 0, 2.0 } } },
        { "the speed changed from 1 to 1.5, to 0.5, to 1", Jump::none, {}, speedChanges },
        { "the speed changed from 1 to 1.5, to 0.5, to 1, with a position in ticks of 1/1920", Jump::none, {}, speedChanges, ticksOf (1920) },
        { "the speed changed from 1 to 0.95", Jump::none, {}, { { 0, 1.0 }, { changeBlock, 0.95 } } },
        { "a pre-roll: the clock held at 0 while the position in quarter notes runs on from -1", Jump::none, {}, { { 0, 1.0 } },
          [] (SimulatedHost& h) { h.clockHeldAtZeroBeforeTheStart(); }, -1.0 },
        { "a tempo ramp from 100 to 180 BPM with a new tempo every 1/32 quarter note", Jump::none, {}, { { 0, 1.0 } },
          [] (SimulatedHost& h) { for (int i = 1; i <= 40 * 32; ++i) h.tempo (8.0 + i / 32.0, 100.0 + 80.0 * std::min (1.0, i / 640.0)); } },
        { "a position in Ardour's ticks of 1/1920 quarter, rounded down", Jump::none, {}, { { 0, 1.0 } }, ticksOf (1920) },
        { "a position in ticks of 1/480 quarter at 60 BPM", Jump::none, {}, { { 0, 1.0 } },
          [] (SimulatedHost& h) { h.tempo (0.0, 60.0).positionsInTicks (480, Rounding::nearest); } },
        { "a position that wobbles by 4 samples either way", Jump::none,
          [] (int block, double rate) { return (block % 4 == 1 ? 4.0 : block % 4 == 3 ? -4.0 : 0.0) / rate; } },
        { "a position in ticks of 1/1920 that wobbles by 4 samples either way", Jump::none,
          [] (int block, double rate) { return (block % 4 == 1 ? 4.0 : block % 4 == 3 ? -4.0 : 0.0) / rate; }, { { 0, 1.0 } }, ticksOf (1920) },
        { "a move of exactly 4 samples forwards", Jump::none, fromSamples (4.0) },
        { "a move of exactly 4 samples backwards", Jump::none, fromSamples (-4.0) },
        { "a move of exactly 4 samples forwards in ticks of 1/960", Jump::none, fromSamples (4.0), { { 0, 1.0 } }, ticksOf (960) },
        { "a start after a stop, elsewhere in the song", Jump::none, {}, { { 0, 1.0 } }, {}, 8.0, true },
        { "a move of 5 samples forwards", told, fromSamples (5.0) },
        { "a move of 5 samples backwards", told, fromSamples (-5.0) },
        { "a move of 5 samples forwards in ticks of 1/1920", told, fromSamples (5.0), { { 0, 1.0 } }, ticksOf (1920) },
        { "a move of 5 samples backwards in ticks of 1/1920", told, fromSamples (-5.0), { { 0, 1.0 } }, ticksOf (1920) },
        { "a move of 8 samples forwards in ticks of 1/1920", told, fromSamples (8.0), { { 0, 1.0 } }, ticksOf (1920) },
        { "a move of 8 samples backwards in ticks of 1/1920", told, fromSamples (-8.0), { { 0, 1.0 } }, ticksOf (1920) },
        { "a move of 16 samples forwards in ticks of 1/1920", told, fromSamples (16.0), { { 0, 1.0 } }, ticksOf (1920) },
        { "a move of 16 samples backwards in ticks of 1/1920", told, fromSamples (-16.0), { { 0, 1.0 } }, ticksOf (1920) },
        { "a move of 5 samples forwards in ticks of 1/960", told, fromSamples (5.0), { { 0, 1.0 } }, ticksOf (960) },
        { "a move of 5 samples backwards in ticks of 1/960", told, fromSamples (-5.0), { { 0, 1.0 } }, ticksOf (960) },
        { "a move of 8 samples forwards in ticks of 1/960", told, fromSamples (8.0), { { 0, 1.0 } }, ticksOf (960) },
        { "a move of 8 samples backwards in ticks of 1/960", told, fromSamples (-8.0), { { 0, 1.0 } }, ticksOf (960) },
        { "a move of 16 samples forwards in ticks of 1/960", told, fromSamples (16.0), { { 0, 1.0 } }, ticksOf (960) },
        { "a move of 16 samples backwards in ticks of 1/960", told, fromSamples (-16.0), { { 0, 1.0 } }, ticksOf (960) },
        { "a loop back by 2 s", Jump::atOnce, from (-2.0) },
        { "a locate forward by more than a block", Jump::atOnce, from (0.1) },
        { "a locate back by more than a block", Jump::atOnce, from (-0.1) },
        { "a loop back during varispeed 1.5", Jump::atOnce, from (-2.0), { { 0, 1.5 } } },
        { "a loop back with a position in ticks of 1/1920", Jump::atOnce, from (-2.0), { { 0, 1.0 } }, ticksOf (1920) },
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.what);

        forEveryRateAndPattern ([&] (double sampleRate, const BlockPattern& pattern)
        {
            // 120 BPM from quarter 0 is set first, so a row's song can add to it or override it.
            SimulatedHost host (sampleRate);
            host.tempo (0.0, 120.0);

            if (row.song)
                row.song (host);

            HostRun run (host);
            // Note 60 starts a sample whose single note 70 would last far longer than the 200
            // blocks, so any note-off of 70 can only come from a jump.
            run.processor.addOrReplaceSample (SampleBuilders::makeSample (triggeredBy (60), heldNote));

            auto nextLength = pattern.lengths (7);
            // At 120 BPM, quarter 8 is 4 s; the pre-roll row starts at quarter -1.
            auto seconds = host.secondsAt (row.startQuarter);
            std::vector<int> noteOffBlocks;
            int noteOns = 0;
            double speed = 1.0;
            // Counts real samples, not samples scaled by speed.
            std::vector<double> samplesSinceTheChange;   // at the start of each block from the change on
            int lengthBeforeTheChange = 0, previousLength = 0;

            // 200 blocks: 60 before the change and 140 after, enough for the slowest pattern to
            // tell a small move from a speed change.
            for (int block = 0; block < 200; ++block)
            {
                auto playing = true;
                std::vector<TimedBytes> input;

                // While stopped, the position does not advance (see the end of the loop).
                if (row.stopsAndStartsElsewhere && block >= changeBlock && block < changeBlock + 3)
                    playing = false;

                // At 120 BPM, quarter 2 is 1 s.
                if (row.stopsAndStartsElsewhere && block == changeBlock + 3)
                    seconds = host.secondsAt (2.0);

                // A second trigger after the restart, so the stop-and-start row expects two
                // note-ons.
                if (block == 3 || (row.stopsAndStartsElsewhere && block == changeBlock + 4))
                    input.push_back ({ 0, noteOn (1, 60) });

                for (const auto& [fromBlock, speedFrom] : row.speeds)
                    if (block == fromBlock)
                        speed = speedFrom;

                // A length is drawn every block, even while stopped, so the varying sequence does
                // not depend on the row.
                const auto length = nextLength();
                const auto displacement = row.displacement ? row.displacement (block, sampleRate) : 0.0;

                // Each entry is the sum of the earlier lengths since the change; with blocks of
                // 512 the entries are 0, 512, 1024 and so on. It must be read before
                // previousLength is updated below.
                if (block >= changeBlock)
                    samplesSinceTheChange.push_back (block == changeBlock ? 0.0 : samplesSinceTheChange.back() + previousLength);

                // The length of block 59, over which any speed suggested by the move is measured.
                if (block == changeBlock - 1)
                    lengthBeforeTheChange = length;

                previousLength = length;

                for (const auto& e : run.play (seconds + displacement, length, input, playing))
                {
                    if (e.bytes == noteOff (1, 70))
                    {
                        noteOffBlocks.push_back (block);
                        // A jump must cut the held note at the first sample of the block that
                        // reveals it.
                        EXPECT_EQ (e.position, 0);
                    }

                    noteOns += e.bytes == noteOn (1, 70) ? 1 : 0;
                }

                // Advances only while playing, scaled by the current speed; the displacement stays
                // outside this sum.
                if (playing)
                    seconds += length / sampleRate * speed;
            }

            // One note-on per trigger; a jump must not restart the held note.
            EXPECT_EQ (noteOns, row.stopsAndStartsElsewhere ? 2 : 1);

            if (row.jump == Jump::none)
            {
                EXPECT_EQ (noteOffBlocks, std::vector<int> {});
            }
            else if (row.jump == Jump::atOnce)
            {
                EXPECT_EQ (noteOffBlocks, std::vector<int> { changeBlock });
            }
            else
            {
                // Told apart once the blocks since have covered a little more than the block
                // before the move, whose length the speed it suggests was measured over: the
                // block before the one that tells started within one and a half of its length.
                ASSERT_EQ (noteOffBlocks.size(), 1u);
                // The block where the held note was cut.
                const auto toldIn = noteOffBlocks.front();
                EXPECT_GE (toldIn, changeBlock);

                // Entry toldIn - 1 - changeBlock is the sample count at the start of the block
                // before the telling one. For example, with blocks of 512 told in block 62, entry
                // 1 is 512, which must not exceed 768.
                if (toldIn > changeBlock)
                    EXPECT_LE (samplesSinceTheChange[(size_t) (toldIn - 1 - changeBlock)], 1.5 * lengthBeforeTheChange);
            }
        });
    }
}

//==============================================================================
TEST (Transport, EventsLandOnTheirSamplesWhateverTheHostsRoundingAndTempoChanges)
{
    // An event every 97 ticks of 960 for 40 quarter notes, so that they fall at every place
    // between the host's ticks and the block's edges.
    constexpr int ticksPerQuarter = 960;
    // Events alternate on and off in pairs of one pitch: tick 0 turns 60 on, 97 turns it off, 194
    // turns 61 on and 291 turns it off. The pitch cycles through 12 notes.
    std::vector<Event> events;

    for (int tick = 0; tick < 40 * ticksPerQuarter; tick += 97)
        events.push_back ({ (double) tick, (tick / 97) % 2 == 0 ? noteOn (1, 60 + (tick / 194) % 12) : noteOff (1, 60 + (tick / 194) % 12) });

    struct Row
    {
        const char* what;
        double bpm;
        // Positions are rounded to whole multiples of 1 / ticks quarter.
        int ticks;                  // of the host's position; 0: exact
        Rounding rounding;
        // A negative value means the tempo never changes.
        double tempoChange = -1.0;  // the quarter note where the tempo changes, if it does
        double bpmAfter = 0.0;
        bool floatBeatInBar = false;
    };

    const std::vector<Row> rows {
        { "one tempo, exact positions",                        120.0, 0,    Rounding::exact },
        { "one tempo, ticks of 1/1920 rounded down",           120.0, 1920, Rounding::down },
        { "one tempo, ticks of 1/1920 rounded to the nearest", 97.0,  1920, Rounding::nearest },
        { "one tempo, ticks of 1/960 rounded down",            120.0, 960,  Rounding::down },
        { "one tempo, ticks of 1/480 rounded down",            60.0,  480,  Rounding::down },
        { "one tempo, ticks of 1/480 rounded to the nearest",  133.0, 480,  Rounding::nearest },
        { "120 then 60 BPM from quarter 8, exact positions",   120.0, 0,    Rounding::exact, 8.0, 60.0 },
        { "120 then 60 BPM from quarter 8, ticks of 1/1920 rounded down (Ardour)", 120.0, 1920, Rounding::down, 8.0, 60.0 },
        { "120 then 60 BPM from quarter 8, ticks of 1/1920 rounded to the nearest", 120.0, 1920, Rounding::nearest, 8.0, 60.0 },
        { "100 then 140 BPM from quarter 6.5, ticks of 1/960 rounded down", 100.0, 960, Rounding::down, 6.5, 140.0 },
        { "120 then 60 BPM from quarter 8, ticks of 1/1920 rounded down, the beat in the bar as a float (Ardour's LV2)",
          120.0, 1920, Rounding::down, 8.0, 60.0, true },
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.what);

        forEveryRateAndPattern ([&] (double sampleRate, const BlockPattern& pattern)
        {
            SimulatedHost host (sampleRate);
            // With 0 ticks and exact rounding, the host reports exact positions.
            host.tempo (0.0, row.bpm).positionsInTicks (row.ticks, row.rounding);

            if (row.tempoChange >= 0.0)
                host.tempo (row.tempoChange, row.bpmAfter);

            if (row.floatBeatInBar)
                host.beatInBarAsFloat();

            HostRun run (host);
            auto settings = Settings();
            // The events' ticks are read at 960 per quarter, so an event's quarter is its tick /
            // 960.
            settings.ppq = ticksPerQuarter;
            run.processor.addOrReplaceSample (SampleBuilders::makeSample (settings, events));

            auto nextLength = pattern.lengths (11);
            double samples = 0.0;   // the song's position, in samples from its start
            // Index of the next expected event; the engine must output the events in order, each
            // exactly once.
            size_t next = 0;
            // Half a tick at the tempo after the change, in samples: at 60 BPM, 1920 ticks and 48
            // kHz this is 0.5 * 1 / 1920 * 48000 = 12.5. It is only used for rows with a tempo
            // change.
            const auto halfATick = row.ticks > 0 ? 0.5 * 60.0 / row.bpmAfter / row.ticks * sampleRate : 0.0;

            // Plays without gaps or moves until every event has come out.
            while (next < events.size())
            {
                const auto length = nextLength();
                // Read before the block is played, to tell whether this block started before the
                // tempo change.
                const auto blockStartQuarter = host.ppqAt (samples / sampleRate);

                for (const auto& e : run.play (samples / sampleRate, length))
                {
                    // Guards against extra events beyond the list.
                    ASSERT_LT (next, events.size());
                    ASSERT_EQ (e.bytes, events[next].bytes) << next;

                    const auto quarter = events[next].tick / ticksPerQuarter;
                    // The distance in samples between where the event came out and where the
                    // host's tempo map puts it.
                    const auto error = samples + e.position - host.secondsAt (quarter) * sampleRate;
                    ++next;

                    // Nothing tells the engine of a tempo change before the block that has it.
                    if (row.tempoChange >= 0.0 && blockStartQuarter < row.tempoChange && quarter >= row.tempoChange)
                        continue;

                    // Just after a change, the host's rounded position can be off by up to half a
                    // tick at the new tempo, plus half a sample; elsewhere one sample is allowed.
                    const auto inTheQuarterAfterTheChange = row.tempoChange >= 0.0 && quarter >= row.tempoChange && quarter < row.tempoChange + 1.0;
                    EXPECT_LE (std::abs (error), inTheQuarterAfterTheChange ? halfATick + 0.5 : 1.0) << "quarter " << quarter;
                }

                // Blocks follow one another directly, so the song position advances by exactly
                // each block's length.
                samples += length;
            }
        });
    }
}

//==============================================================================
TEST (Transport, NextBarIsTheTrueBarLineInEveryMetre)
{
    // Bars here are whole eighth notes long.
    auto nextBarLine = [] (const SimulatedHost& host, double quarter)
    {
        // The bar containing the quarter. The function steps by eighth notes until the bar
        // changes: in 3/4 from 0, the bar start stays 0 through quarter 2.5 and becomes 3 at
        // quarter 3, so it returns 3.
        const auto barStart = host.barStartAt (quarter);
        auto next = barStart + 0.5;

        while (juce::exactlyEqual (host.barStartAt (next), barStart))
            next += 0.5;

        return next;
    };

    struct Row
    {
        const char* what;
        std::function<void (SimulatedHost&)> song;
        // How the host reports bar starts: the first five rows use the mode that counts four
        // quarters per bar in every metre, and the last two the correct bar starts.
        BarStarts barStarts;
    };

    const std::vector<Row> rows {
        { "Ardour's VST3 bar starts in 3/4", [] (SimulatedHost& h) { h.metre (0.0, 3, 4); }, BarStarts::fourQuartersPerBar },
        { "Ardour's VST3 bar starts in 6/8", [] (SimulatedHost& h) { h.metre (0.0, 6, 8); }, BarStarts::fourQuartersPerBar },
        { "Ardour's VST3 bar starts in 5/4", [] (SimulatedHost& h) { h.metre (0.0, 5, 4); }, BarStarts::fourQuartersPerBar },
        { "Ardour's VST3 bar starts in 7/8", [] (SimulatedHost& h) { h.metre (0.0, 7, 8); }, BarStarts::fourQuartersPerBar },
        { "Ardour's VST3 bar starts, 4/4 then 3/4 from quarter 8", [] (SimulatedHost& h) { h.metre (8.0, 3, 4); }, BarStarts::fourQuartersPerBar },
        { "right bar starts in 3/4", [] (SimulatedHost& h) { h.metre (0.0, 3, 4); }, BarStarts::right },
        { "right bar starts, 4/4, then 3/4 from quarter 8, then 7/8 from quarter 14",
          [] (SimulatedHost& h) { h.metre (8.0, 3, 4).metre (14.0, 7, 8); }, BarStarts::right },
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.what);

        forEveryRateAndPattern ([&] (double sampleRate, const BlockPattern& pattern)
        {
            SimulatedHost host (sampleRate);
            // Every row reports positions in ticks of 1/1920, rounded down.
            host.tempo (0.0, 120.0).positionsInTicks (1920, Rounding::down).barStarts (row.barStarts);
            row.song (host);
            HostRun run (host);
            // A one-shot sample quantized with -2 and playing note 70; its playbacks record where
            // they start.
            run.processor.addOrReplaceSample (SampleBuilders::makeSample (triggeredBy (60, -2), { { 0, noteOn (1, 70) }, { 16, endOfTrack() } }));

            auto nextLength = pattern.lengths (5);
            double samples = 0.0;
            int triggers = 0;

            // Runs to quarter 28, well past the last metre change at quarter 14.
            for (int block = 0; host.ppqAt (samples / sampleRate) < 28.0; ++block)
            {
                const auto length = nextLength();
                const auto quarter = host.ppqAt (samples / sampleRate);
                // Triggers in every third block: blocks 2, 5, 8 and so on.
                const auto trigger = block % 3 == 2;
                run.play (samples / sampleRate, length, trigger ? std::vector<TimedBytes> { { 0, noteOn (1, 60) } } : std::vector<TimedBytes> {});
                samples += length;

                // A block that starts within a tick of a bar line may belong to either bar.
                const auto barStart = host.barStartAt (quarter);
                // A triggered block is checked only when it lies more than a tick from a bar line
                // on both sides. A rounded position there could place it in either bar.
                if (! trigger || quarter - barStart < 1.0 / 1920.0 || ! juce::exactlyEqual (host.barStartAt (quarter + 1.0 / 1920.0), barStart))
                    continue;

                ++triggers;
                ASSERT_FALSE (run.processor.playbacks.empty());
                // Compared exactly, not within a tolerance: the playback must start on the bar
                // line itself.
                EXPECT_EQ (run.processor.playbacks.back()->startPpq, nextBarLine (host, quarter)) << "at quarter " << quarter;
            }

            // More than ten checked triggers, so that skipped blocks near bar lines cannot leave
            // the test checking nothing.
            EXPECT_GT (triggers, 10);
        });
    }
}
