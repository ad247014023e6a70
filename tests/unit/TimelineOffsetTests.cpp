/*
 * Tests TimelineOffset by feeding it, one block at a time, the host's clock in seconds, the
 * position in quarter notes, the seconds per quarter, the sample rate and whether the tempo
 * changed. follow returns an estimate in seconds of the clock minus the position's time. The tests
 * check the tick grid it learns from positions and how closely its estimate tracks the true offset
 * under a simulated host's rounding and tempo changes. They also check the agreement it reports
 * between clock and position moves, and what startAgain keeps.
 */
#include "TimelineOffset.h"
#include "support/SimulatedHost.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

// TimelineOffset on its own, fed the clock and the position in quarter notes of a simulated host
// block by block.

using Rounding = SimulatedHost::Rounding;
using Agreement = TimelineOffset::Agreement;

// Each row's positions are fed in order and the learnt ticks per quarter compared, with 0 meaning
// no grid was learnt, as when a position lies on 1/3840 of a quarter. Positions rounded through
// float still yield 1920, so the grid test allows for single-precision error.
TEST (TimelineOffset, LearnsTheCoarsestTickThatEveryPositionLiesOn)
{
    struct Row
    {
        const char* what;
        std::vector<double> positions;
        int ticksPerQuarter;
    };

    const std::vector<Row> rows {
        { "whole and quarter beats", { 0.0, 1.25, 7.0 }, 480 },
        { "1/480 quarter", { 0.0, 1.0 / 480.0, 3.0 + 7.0 / 480.0 }, 480 },
        { "one position on 1/960", { 1.0 / 480.0, 5.0 / 960.0 }, 960 },
        { "one position on 1/1920", { 1.0 / 480.0, 5.0 / 960.0, 7.0 / 1920.0 }, 1920 },
        { "a position off every grid", { 0.5, 7.0 / 1920.0, 1.0 / 3840.0, 0.5 }, 0 },
        { "1/1920 carried in single precision in the bar", { 8.0 + (double) (float) (7.0 / 1920.0), 12.0 + (double) (float) (1919.0 / 1920.0) }, 1920 },
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.what);
        TimelineOffset offset;

        // The clock is half the position, which puts clock and position on one origin at 120 BPM
        // (0.5 s a quarter), and no tempo change is flagged.
        for (auto ppq : row.positions)
            offset.follow (ppq * 0.5, ppq, 0.5, 48000.0, false);

        EXPECT_EQ (offset.getTicksPerQuarter(), row.ticksPerQuarter);
    }
}

// Runs 12 s of 480-sample blocks at both 44.1 and 48 kHz for each host setup, and measures each
// estimate's distance from the true offset in samples.
TEST (TimelineOffset, PlacesBlocksOnTheSampleAtOneTempoAndWithinHalfATickThenASampleAfterAChange)
{
    struct Row
    {
        const char* what;
        int ticks;
        Rounding rounding;
        double bpm;
        double change = -1.0;       // the quarter where the tempo changes, if it does
        double bpmAfter = 0.0;
        double clockAhead = 0.0;    // seconds the host's clock is ahead of the song's timeline
    };

    const std::vector<Row> rows {
        { "exact positions", 0, Rounding::exact, 120.0 },
        { "1/1920 rounded down, the clock and the position from one origin", 1920, Rounding::down, 120.0 },
        { "1/960 rounded to the nearest", 960, Rounding::nearest, 97.0 },
        { "1/480 rounded down", 480, Rounding::down, 60.0 },
        { "1/1920 rounded to the nearest, the clock 0.3 s ahead of the song", 1920, Rounding::nearest, 120.0, -1.0, 0.0, 0.3 },
        { "1/1920 rounded down, 120 then 60 BPM on quarter 8 (snapped to the beat at once)", 1920, Rounding::down, 120.0, 8.0, 60.0 },
        { "1/960 rounded down, 100 then 140 BPM on quarter 6.5 (between beats)", 960, Rounding::down, 100.0, 6.5, 140.0 },
        { "1/1920 rounded to the nearest, 120 then 90 BPM on the tick after quarter 5", 1920, Rounding::nearest, 120.0, 5.0 + 1.0 / 1920.0, 90.0 },
        { "exact positions, 120 then 60 BPM on quarter 8", 0, Rounding::exact, 120.0, 8.0, 60.0 },
    };

    for (const auto& row : rows)
    {
        for (auto sampleRate : { 44100.0, 48000.0 })
        {
            SCOPED_TRACE (juce::String (row.what) + ", " + juce::String (sampleRate) + " Hz");
            SimulatedHost host (sampleRate);
            // positionsInTicks makes the host report positions rounded to that many ticks per
            // quarter the given way; 0 with exact rounding leaves them unrounded.
            host.tempo (0.0, row.bpm).positionsInTicks (row.ticks, row.rounding);

            if (row.change >= 0.0)
                host.tempo (row.change, row.bpmAfter);

            TimelineOffset offset;
            double previousBpm = 0.0;
            constexpr int blockLength = 480;

            for (int block = 0; block * blockLength < sampleRate * 12.0; ++block)
            {
                const auto samples = (double) block * blockLength;
                const auto info = host.at (samples / sampleRate);
                const auto bpm = *info.getBpm();
                const auto spq = 60.0 / bpm;
                const auto clock = *info.getTimeInSeconds() + row.clockAhead;
                // The tempo flag is true on the first block, since previousBpm starts at 0, and on
                // any block whose tempo differs from the block before.
                const auto estimate = offset.follow (clock, *info.getPpqPosition(), spq, sampleRate, ! juce::exactlyEqual (bpm, previousBpm));
                previousBpm = bpm;

                // The clock is whole samples, so the true offset is the clock minus the exact
                // position's time at the block's tempo.
                const auto trueOffset = clock - host.ppqAt (samples / sampleRate) * spq;
                const auto errorSamples = std::abs (estimate - trueOffset) * sampleRate;
                const auto quarter = host.ppqAt (samples / sampleRate);

                // Within the quarter after a change, the allowance is half a tick plus half a
                // sample. At 60 BPM after the change, with 1920 ticks at 48 kHz, that is 0.5 × 1.0
                // / 1920 × 48000 + 0.5 = 13 samples; elsewhere the allowance is one sample.
                if (row.change >= 0.0 && quarter >= row.change && quarter < row.change + 1.0)
                    EXPECT_LE (errorSamples, row.ticks > 0 ? 0.5 * spq / row.ticks * sampleRate + 0.5 : 1.0) << "quarter " << quarter;
                else if (quarter >= 1.0)   // the first quarter narrows the interval down
                    EXPECT_LE (errorSamples, 1.0) << "quarter " << quarter;
            }
        }
    }
}

// Runs 40 blocks of 317 samples, a length that falls across tick edges, then one block where clock
// and position each move by their own amount. Equal moves of any size read as together and unequal
// ones as apart. A tempo change, here to 0.25 s a quarter, resets the agreement to unknown.
TEST (TimelineOffset, TellsWhetherTheClockAndThePositionMovedAsOne)
{
    // Ardour's rounding at 120 BPM and 48 kHz: a tick is 12.5 samples.
    constexpr double sampleRate = 48000.0, spq = 0.5;
    SimulatedHost host (sampleRate);
    host.tempo (0.0, 120.0).positionsInTicks (1920, Rounding::down);

    struct Row
    {
        const char* what;
        double clockMove, positionMove;     // in samples, in the block after a steady run
        bool tempoChanges;
        Agreement agreement;
    };

    const std::vector<Row> rows {
        { "a steady run", 0.0, 0.0, false, Agreement::together },
        { "both moved by 5 samples", 5.0, 5.0, false, Agreement::together },
        { "both moved back by 5 samples", -5.0, -5.0, false, Agreement::together },
        { "both moved by 2 s", 96000.0, 96000.0, false, Agreement::together },
        { "the clock moved by 48 samples alone", 48.0, 0.0, false, Agreement::apart },
        { "the position moved by a quarter alone", 0.0, 24000.0, false, Agreement::apart },
        { "the clock started after a pre-roll (the position ran on alone)", 0.0, 480.0, false, Agreement::apart },
        { "a change of tempo starts afresh", 0.0, 0.0, true, Agreement::unknown },
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.what);
        TimelineOffset offset;
        // A new TimelineOffset has no agreement to report yet.
        EXPECT_EQ (offset.getAgreement(), Agreement::unknown);
        double samples = 0.0;

        for (int block = 0; block < 40; ++block, samples += 317.0)
        {
            const auto info = host.at (samples / sampleRate);
            offset.follow (*info.getTimeInSeconds(), *info.getPpqPosition(), spq, sampleRate, block == 0);
        }

        const auto moved = host.at ((samples + row.positionMove) / sampleRate);
        const auto clock = (samples + row.clockMove) / sampleRate;
        // The position is read where the host would be after positionMove samples, while the clock
        // is set directly from clockMove, so the two can be moved apart.
        offset.follow (clock, *moved.getPpqPosition(), row.tempoChanges ? 0.25 : spq, sampleRate, row.tempoChanges);
        EXPECT_EQ (offset.getAgreement(), row.agreement);
    }
}

TEST (TimelineOffset, StartingAgainForgetsTheIntervalsButNotTheHostsTicks)
{
    TimelineOffset offset;
    // The position steps back one tick while the clock moves on 0.1 s, which gives apart, and the
    // 1/1920 fraction teaches a 1920-tick grid.
    offset.follow (0.5, 1.0 + 1.0 / 1920.0, 0.5, 48000.0, false);
    offset.follow (0.6, 1.0, 0.5, 48000.0, false);
    ASSERT_EQ (offset.getAgreement(), Agreement::apart);

    offset.startAgain();
    EXPECT_EQ (offset.getAgreement(), Agreement::unknown);
    // The grid survives startAgain. The next estimate is 10 - 4 × 0.5 = 8 s, to within 1/1920 s.
    EXPECT_EQ (offset.getTicksPerQuarter(), 1920);

    // With nothing before it, a block's own offset is the estimate.
    EXPECT_NEAR (offset.follow (10.0, 4.0, 0.5, 48000.0, false), 8.0, 1.0 / 1920.0);
}
