#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include "BarGrid.h"
#include "TimelineOffset.h"
#include "TransportContinuity.h"

#include <limits>

/** The engine's model of the host's transport, brought up to date block by block from the play
    head: where each block lies on the song's timeline, in quarter notes and in seconds at the
    block's tempo, at what rate the host plays, where the bars lie, and what happened since the
    block before (a start, a stop, a jump).

    - Timeline. The host's clock is exact to the sample, its position in quarter notes often
      rounded to ticks. While the tempo holds, the offset between the two is constant
      (TimelineOffset), so each block is placed by the clock minus that offset: on the sample at
      one tempo, and after a tempo change within half a tick at once and within a sample once
      the blocks that follow have narrowed the offset down. Without a clock the block is placed
      by its position in quarter notes, without a tempo by the clock alone.
    - Jumps. The clock and the position in quarter notes are each followed at the rate they have
      been seen to move at (TransportContinuity): the clock to 4 whole samples, the position to
      4 samples plus one of the host's ticks. The transport has jumped when one of them moved
      and neither held (a loop, a locate), or when the clock moved by 5 samples or more and the
      position, rounded as the host rounds it, moved with it (TimelineOffset still fits both): a
      move smaller than the host's tick is a jump too. A block that a change of speed explains
      as well as a move (both moved by what another rate between 0.5 and 2 would have covered
      in the block before) is judged in the blocks that follow: a jump once they go on at the
      old rate, none once they go on at the new. So a varispeed run and a change of its speed,
      a clock held still during a pre-roll, a change of tempo, blocks of any length and the
      first blocks after a start are no jumps.
    - Rate. The rate the clock moves at (else the position in quarter notes, else 1): the block
      covers its length times the rate of the timeline.
    - Bars. The bar grid of BarGrid, in the block's metre.

    Allocates nothing. */
class HostTransport
{
public:
    /** What the transport does in one block. */
    struct Block
    {
        bool isPlaying = false;
        bool started = false;       // playing now, and not in the block before
        bool stopped = false;       // playing in the block before, and not now
        bool jumped = false;        // played on, but not from where the block before left off
        bool tempoChanged = false;

        double secondsPerQuarter = std::numeric_limits<double>::infinity();   // without a tempo
        double start = 0.0;             // on the tracks' timeline: seconds at the block's tempo
        double span = 0.0;              // how much of that timeline the block covers
        double samplesPerSecond = 0.0;  // of that timeline, for sample positions in the block
        double ppq = 0.0;               // the block's start in quarter notes
        double rate = 1.0;

        double beatLength = 1.0;        // in quarter notes
        double barLength = 4.0;
        double lastBarStart = 0.0;
        double nextBarStart = 4.0;
    };

    /** Takes the position of a block of numSamples, which must have a time signature. */
    const Block& follow (const juce::AudioPlayHead::PositionInfo& position, int numSamples, double sampleRate) noexcept;

    /** A block without a usable position: where the transport went meanwhile is unknown. Whether
        it was playing is kept. */
    void lose() noexcept;

    /** Whether the transport played in the last block that said. */
    bool isRolling() const noexcept           { return rolling; }

    static constexpr double clockToleranceSamples = 4.0;

private:
    void judgeTheRun (const juce::AudioPlayHead::PositionInfo& position, int numSamples, double sampleRate) noexcept;
    void placeTheBlock (const juce::AudioPlayHead::PositionInfo& position, double sampleRate) noexcept;
    void forgetTheRuns() noexcept;

    Block block;
    bool rolling = false;
    juce::Optional<double> previousBpm;

    TransportContinuity clockRun, musicalRun;

    // While the clock's move is undecided: whether the position moved with it in that block.
    bool clockUndecided = false;
    TimelineOffset::Agreement agreementWhereTheClockMoved = TimelineOffset::Agreement::unknown;
    TimelineOffset offset;
    BarGrid bars;
};
