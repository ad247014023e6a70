/*
 * Tracks the start of the current bar, taking the host's value only when it is seen being crossed
 * and otherwise counting whole bars from the last bar line it learnt.
 */
#include "BarGrid.h"

#include <cmath>

double BarGrid::follow (double ppq, juce::Optional<double> hostBarStart, double barLength) noexcept
{
    const auto crossedIntoANewBar = hasPrevious && hostBarStart.hasValue() && std::isfinite (*hostBarStart)
                                    && previousHostBarStart != hostBarStart
                                    && previousPpq < *hostBarStart + tolerance
                                    && *hostBarStart <= ppq + tolerance
                                    && ppq - *hostBarStart < barLength;

    if (crossedIntoANewBar)
        knownBarLine = *hostBarStart;
    else if (ppq < knownBarLine - tolerance)
        knownBarLine = 0.0;   // back before it: the metre there may differ

    hasPrevious = std::isfinite (ppq);
    previousPpq = ppq;
    previousHostBarStart = hostBarStart;

    if (! (barLength > 0.0) || ! std::isfinite (ppq))
        return hostBarStart.orFallback (knownBarLine);

    // With knownBarLine 0 and barLength 3, ppq 7.5 gives 0 + floor(7.5 / 3) × 3 = 6; the tolerance
    // puts ppq 5.9999 at 6 too.
    return knownBarLine + std::floor ((ppq - knownBarLine + tolerance) / barLength) * barLength;
}
