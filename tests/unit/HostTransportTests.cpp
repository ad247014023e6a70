#include "HostTransport.h"
#include "support/SimulatedHost.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

// HostTransport on its own: what it says of each block of a simulated host's transport.

using Rounding = SimulatedHost::Rounding;
using PositionInfo = juce::AudioPlayHead::PositionInfo;

namespace
{
    constexpr double sampleRate = 48000.0;
    constexpr int blockLength = 480;

    /** One letter a block for what happened: 's' started, 'S' stopped, 'J' jumped, 'T' tempo
        changed, '-' played on, '_' stays stopped. */
    std::string eventsOf (const HostTransport::Block& block)
    {
        std::string letters;

        if (block.started)     letters += 's';
        if (block.stopped)     letters += 'S';
        if (block.jumped)      letters += 'J';
        if (block.tempoChanged && ! block.started) letters += 'T';

        if (letters.empty())
            letters = block.isPlaying ? "-" : "_";

        return letters;
    }
}

TEST (HostTransport, TellsStartsStopsJumpsAndTempoChanges)
{
    struct Row
    {
        const char* what;
        std::function<void (SimulatedHost&)> song;
        // For each block: whether the host plays it, and where it starts, in samples of the song.
        std::function<std::pair<bool, double> (int block)> transport;
        std::string expected;   // one letter a block, as eventsOf
    };

    const auto runs = [] (int block) { return std::make_pair (true, 24000.0 + block * blockLength); };

    const std::vector<Row> rows {
        { "a run", {}, runs, "s-------" },
        { "a stop, then a start elsewhere", {}, [] (int block) {
              return std::make_pair (block < 3 || block > 4, block < 3 ? 1000.0 + block * blockLength : 90000.0 + block * blockLength); },
          "s--S_s--" },
        { "a loop back in block 4", {}, [] (int block) { return std::make_pair (true, (block < 4 ? 50000.0 : 10000.0) + block * blockLength); },
          "s---J---" },
        { "a change of tempo in block 4 (a block starts there)", [] (SimulatedHost& h) { h.tempo (0.0, 120.0).tempo (1.0 + 4 * blockLength / 24000.0, 90.0); },
          runs, "s---T---" },
        { "a pre-roll: the clock at 0 while the position runs on", [] (SimulatedHost& h) { h.clockHeldAtZeroBeforeTheStart(); },
          [] (int block) { return std::make_pair (true, -2000.0 + block * blockLength); }, "s-------" },
        { "varispeed 1.5 from the start", {}, [] (int block) { return std::make_pair (true, 1000.0 + block * blockLength * 1.5); }, "s-------" },
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.what);
        SimulatedHost host (sampleRate);
        host.tempo (0.0, 120.0).positionsInTicks (1920, Rounding::down);

        if (row.song)
            row.song (host);

        HostTransport transport;
        std::string events;

        for (int block = 0; block < (int) row.expected.size(); ++block)
        {
            const auto [playing, samples] = row.transport (block);
            events += eventsOf (transport.follow (host.at (samples / sampleRate, playing), blockLength, sampleRate));
        }

        EXPECT_EQ (events, row.expected);
    }
}

TEST (HostTransport, PlacesTheBlockAndItsSpanFromWhatTheHostGives)
{
    struct Row
    {
        const char* what;
        bool clock, ppq, tempo;
        double speed;
        double start;           // of the last block, in seconds on the timeline
        double rate;
    };

    // The last of several blocks from 2 s (quarter 4 at 120 BPM), 480 samples each at 48 kHz.
    const auto end = 2.0 + 4 * 480 / 48000.0;
    const std::vector<Row> rows {
        { "everything given", true, true, true, 1.0, end, 1.0 },
        { "varispeed 1.5", true, true, true, 1.5, 2.0 + 4 * 720 / 48000.0, 1.5 },
        { "no clock: placed by the position in quarter notes", false, true, true, 1.0, end, 1.0 },
        { "no clock, varispeed 0.5: the position's rate", false, true, true, 0.5, 2.0 + 4 * 240 / 48000.0, 0.5 },
        { "no tempo: placed by the clock alone", true, true, false, 1.0, end, 1.0 },
        { "neither clock nor tempo: at 0", false, true, false, 1.0, 0.0, 1.0 },
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.what);
        SimulatedHost host (sampleRate);
        host.tempo (0.0, 120.0).positionsInTicks (1920, Rounding::down);
        HostTransport transport;
        HostTransport::Block block;

        for (int i = 0; i <= 4; ++i)
        {
            auto info = host.at (2.0 + i * blockLength * row.speed / sampleRate);

            if (! row.clock)
            {
                info.setTimeInSeconds ({});
                info.setTimeInSamples ({});
            }

            if (! row.tempo)
                info.setBpm ({});

            block = transport.follow (info, blockLength, sampleRate);
        }

        // Without the clock, the position's tick (1/1920 quarter) bounds the placement and the
        // rate measured from it.
        EXPECT_NEAR (block.start, row.start, row.clock ? 0.5 / sampleRate : 0.5 / 1920.0);
        EXPECT_NEAR (block.rate, row.rate, row.clock ? 1.0e-3 : 0.03);
        EXPECT_NEAR (block.span, blockLength / sampleRate * block.rate, 1.0e-12);
        EXPECT_NEAR (block.samplesPerSecond, sampleRate / block.rate, 1.0e-6);
        EXPECT_EQ (std::isfinite (block.secondsPerQuarter), row.tempo);

        // The host's rounded position is replaced by the clock's exact one where both are given.
        if (row.clock && row.tempo)
            EXPECT_NEAR (block.ppq, row.start / 0.5, 0.5 / sampleRate / 0.5);
    }
}

TEST (HostTransport, ABlockWithoutAPositionBreaksTheRunButNotThePlaying)
{
    SimulatedHost host (sampleRate);
    host.tempo (0.0, 120.0);
    HostTransport transport;

    for (int block = 0; block < 4; ++block)
        transport.follow (host.at (1.0 + block * blockLength / sampleRate), blockLength, sampleRate);

    transport.lose();

    // Elsewhere after the lost block: neither a start nor a jump, since where it went is unknown.
    const auto& block = transport.follow (host.at (7.0), blockLength, sampleRate);
    EXPECT_EQ (eventsOf (block), "-");
    EXPECT_EQ (eventsOf (transport.follow (host.at (7.0 + blockLength / sampleRate), blockLength, sampleRate)), "-");
}

TEST (HostTransport, BarsFollowTheBlocksMetre)
{
    struct Row
    {
        const char* what;
        int numerator, denominator;
        double quarter;
        double beatLength, barLength, lastBarStart;
    };

    const std::vector<Row> rows {
        { "4/4", 4, 4, 9.5, 1.0, 4.0, 8.0 },
        { "3/4", 3, 4, 9.5, 1.0, 3.0, 9.0 },
        { "6/8", 6, 8, 9.5, 0.5, 3.0, 9.0 },
        { "7/8", 7, 8, 9.5, 0.5, 3.5, 7.0 },
        { "5/4", 5, 4, 9.5, 1.0, 5.0, 5.0 },
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.what);
        SimulatedHost host (sampleRate);
        host.tempo (0.0, 120.0).metre (0.0, row.numerator, row.denominator);
        HostTransport transport;
        const auto& block = transport.follow (host.at (host.secondsAt (row.quarter)), blockLength, sampleRate);

        EXPECT_EQ (block.beatLength, row.beatLength);
        EXPECT_EQ (block.barLength, row.barLength);
        EXPECT_EQ (block.lastBarStart, row.lastBarStart);
        EXPECT_EQ (block.nextBarStart, row.lastBarStart + row.barLength);
    }

    // Without a position in quarter notes, the host's bar start is all there is.
    PositionInfo info;
    info.setIsPlaying (true);
    info.setTimeInSeconds (3.0);
    info.setBpm (120.0);
    info.setTimeSignature (juce::AudioPlayHead::TimeSignature { 3, 4 });
    info.setPpqPositionOfLastBarStart (6.0);
    HostTransport transport;
    EXPECT_EQ (transport.follow (info, blockLength, sampleRate).nextBarStart, 9.0);
}
