#pragma once

#include <juce_core/juce_core.h>

/** The offset between the host's clock and the song's musical timeline: the clock time, in
    seconds, minus the position in quarter notes times the seconds per quarter note. While the
    tempo holds it stays the same, so with it the host's exact clock places every block on the
    musical timeline, whatever the host's rounding of its position in quarter notes.

    Hosts round that position to ticks (Ardour to 1/1920 of a quarter note, others more
    coarsely). Each block therefore only bounds the offset to an interval one tick wide; the
    interval narrows as the blocks that follow fall at other places between the ticks. The
    estimate is its middle. Which side of the tick a host rounds to is learnt while the clock
    and the musical position share their origin (an offset of 0 fits every block): a host that
    rounds down then bounds the offset from one side only, so that the first block after a
    tempo change is already within half a tick.

    A change of tempo starts a new interval. Hosts change tempo on a beat, or at least on one of
    their ticks, so the new offset is the one before it plus that position times the change in
    seconds per quarter note: of the values the interval allows, the one of the coarsest
    division of the quarter note is taken, exact to the sample from the first block after the
    change where the change lies on a beat, and once the interval has narrowed where it does
    not. So does a block that fits none of the interval: the
    clock and the musical position no longer move together (a clock held still while the
    position runs on, a jump of one without the other). Allocates nothing. */
class TimelineOffset
{
public:
    /** Whether a block's clock and position in quarter notes still fit the offset that the
        blocks before it allowed: together when they moved as one (or not at all), apart when
        one moved without the other, unknown with nothing to compare against (the first block,
        a change of tempo). */
    enum class Agreement { unknown, together, apart };

    /** Forgets the intervals, but not what was learnt about the host's rounding. */
    void startAgain() noexcept    { anyRounding.forget(); hostsRounding.forget(); agreement = Agreement::unknown; }

    /** Takes one block's clock and position; tempoChanged starts a new interval. Returns the
        offset to use for the block, in seconds. */
    double follow (double clockSeconds, double ppq, double secondsPerQuarter, double sampleRate, bool tempoChanged) noexcept;

    /** The finest grid, in ticks per quarter note, that every position so far has lain on;
        0 once one lay on none of them. */
    int getTicksPerQuarter() const noexcept    { return ticksPerQuarter; }

    /** For the block last given to follow(), allowing the host's rounding as learnt. */
    Agreement getAgreement() const noexcept    { return agreement; }

private:
    enum class Rounding { unknown, down, up, nearest };

    /** The offsets that every block since the interval began allows. */
    struct Interval
    {
        void forget() noexcept    { isSet = false; }

        /** Narrows the interval to a block's bounds; starts again from them where none fits. */
        void narrowTo (double blockLow, double blockHigh) noexcept;

        bool contains (double offset) const noexcept    { return isSet && low <= offset && offset <= high; }
        bool overlaps (double otherLow, double otherHigh) const noexcept    { return isSet && otherLow <= high && low <= otherHigh; }
        double middle() const noexcept                  { return (low + high) / 2.0; }

        bool isSet = false;
        double low = 0.0, high = 0.0;
    };

    void followTheGrid (double ppq) noexcept;
    void learnTheRounding (double offset, double clockSlack) noexcept;
    Rounding roundingSeen() const noexcept;   // which way the host rounds, from what it has shown
    double changedOnTheGrid (double estimate, double secondsPerQuarter) const noexcept;

    static constexpr double clockSlackSamples = 1.5;

    int ticksPerQuarter = 480;
    bool sawPositionsBelowTheClock = false, sawPositionsAboveTheClock = false;

    // The offset given for the block before, at its tempo; at a change of tempo it becomes the
    // anchor that the new offset is counted from.
    bool hasEstimate = false;
    double lastEstimate = 0.0, lastSecondsPerQuarter = 0.0;
    bool lastEstimateIsOnTheGrid = false;
    bool hasAnchor = false;
    double anchorOffset = 0.0, anchorSecondsPerQuarter = 0.0;

    Agreement agreement = Agreement::unknown;

    // Allowing a tick either way: tells whether the clock and the position share their origin.
    Interval anyRounding;
    // Allowing the rounding learnt: the estimate.
    Interval hostsRounding;
};
