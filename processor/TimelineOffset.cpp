#include "TimelineOffset.h"

#include <algorithm>
#include <cmath>

namespace
{
    bool liesOnGrid (double ppq, int ticksPerQuarter) noexcept
    {
        const auto ticks = ppq * (double) ticksPerQuarter;
        // Within a thousandth of a tick: hosts that send the beat in bar as a float are still on it.
        return std::abs (ticks - std::round (ticks)) < 1.0e-3;
    }
}

void TimelineOffset::followTheGrid (double ppq) noexcept
{
    while (ticksPerQuarter != 0 && ! liesOnGrid (ppq, ticksPerQuarter))
        ticksPerQuarter = ticksPerQuarter < 1920 ? ticksPerQuarter * 2 : 0;
}

void TimelineOffset::learnTheRounding (double offset, double clockSlack) noexcept
{
    // With the true offset 0, a positive offset is a position below the clock's; one within
    // the clock's own rounding tells nothing.
    if (offset > clockSlack)
        sawPositionsBelowTheClock = true;
    else if (offset < -clockSlack)
        sawPositionsAboveTheClock = true;
}

TimelineOffset::Rounding TimelineOffset::roundingSeen() const noexcept
{
    if (sawPositionsBelowTheClock && sawPositionsAboveTheClock)
        return Rounding::nearest;
    if (sawPositionsBelowTheClock)
        return Rounding::down;
    if (sawPositionsAboveTheClock)
        return Rounding::up;
    return Rounding::unknown;
}

double TimelineOffset::changedOnTheGrid (double estimate, double secondsPerQuarter) const noexcept
{
    // A change at position p moved the offset by p times the change in seconds per quarter note.
    // The coarsest division of the quarter note (a whole quarter, a half, a third, ... down to
    // the host's tick) at which the change can lie and give an offset that every block since
    // allows is taken: hosts put tempo changes on beats far more often than between them.
    const auto change = anchorSecondsPerQuarter - secondsPerQuarter;
    const auto finest = ticksPerQuarter > 0 ? ticksPerQuarter : 1920;

    if (! (std::abs (change) > 0.0))
        return estimate;

    for (int division = 1; division <= finest; ++division)
    {
        if (finest % division != 0)
            continue;

        const auto step = change / (double) division;
        const auto onTheGrid = anchorOffset + std::round ((estimate - anchorOffset) / step) * step;

        if (hostsRounding.contains (onTheGrid))
            return onTheGrid;
    }

    return estimate;
}

void TimelineOffset::Interval::narrowTo (double blockLow, double blockHigh) noexcept
{
    if (! isSet || blockLow > high || blockHigh < low)
    {
        low = blockLow;
        high = blockHigh;
        isSet = true;
        return;
    }

    low = std::max (low, blockLow);
    high = std::min (high, blockHigh);
}

double TimelineOffset::follow (double clockSeconds, double ppq, double secondsPerQuarter, double sampleRate,
                               bool tempoChanged) noexcept
{
    const auto offset = clockSeconds - ppq * secondsPerQuarter;

    if (! std::isfinite (offset) || ! (sampleRate > 0.0))
    {
        startAgain();
        return std::isfinite (offset) ? offset : 0.0;
    }

    followTheGrid (ppq);

    if (tempoChanged)
    {
        startAgain();
        hasAnchor = hasEstimate;
        anchorOffset = lastEstimate;
        anchorSecondsPerQuarter = lastSecondsPerQuarter;
    }

    // A block's own bounds: a tick on the side or sides the host may round to, and a sample and
    // a half either way for a clock that the host rounds or cuts to whole samples.
    const auto tick = ticksPerQuarter > 0 ? secondsPerQuarter / (double) ticksPerQuarter : 0.0;
    const auto slack = clockSlackSamples / sampleRate;
    auto below = tick, above = tick;
    const auto rounding = roundingSeen();

    if (rounding == Rounding::down)
        above = 0.0;
    else if (rounding == Rounding::up)
        below = 0.0;
    else if (rounding == Rounding::nearest)
        below = above = tick / 2.0;

    // A clock that moved with a position rounded the host's way still fits: the two moved as
    // one, whatever the size of the move against the host's tick.
    agreement = ! hostsRounding.isSet ? Agreement::unknown
              : hostsRounding.overlaps (offset - below - slack, offset + above + slack) ? Agreement::together
                                                                                      : Agreement::apart;

    anyRounding.narrowTo (offset - tick - slack, offset + tick + slack);
    hostsRounding.narrowTo (offset - below - slack, offset + above + slack);

    auto estimate = hostsRounding.middle();

    if (anyRounding.contains (0.0))
    {
        // The clock and the musical position counted from the same origin: the clock is exact.
        learnTheRounding (offset, slack);
        estimate = 0.0;
    }
    else if (hasAnchor)
    {
        // A value found on the grid stays while the blocks allow it; the search is made again
        // only when they no longer do.
        if (lastEstimateIsOnTheGrid && ! tempoChanged && hostsRounding.contains (lastEstimate))
            return lastEstimate;

        const auto onTheGrid = changedOnTheGrid (estimate, secondsPerQuarter);
        lastEstimateIsOnTheGrid = hostsRounding.contains (onTheGrid) && ! juce::exactlyEqual (onTheGrid, estimate);
        estimate = onTheGrid;
    }

    if (! hasAnchor || anyRounding.contains (0.0))
        lastEstimateIsOnTheGrid = false;

    hasEstimate = true;
    lastEstimate = estimate;
    lastSecondsPerQuarter = secondsPerQuarter;
    return estimate;
}
