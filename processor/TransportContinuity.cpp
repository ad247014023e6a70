#include "TransportContinuity.h"

#include <cmath>

void TransportContinuity::forget() noexcept
{
    hasPrevious = false;
    rate = 1.0;
    startLearning();
}

void TransportContinuity::startLearning() noexcept
{
    rateKnown = false;
    rateMeasured = false;
    samplesSinceAnchor = 0.0;
    movedSinceAnchor = 0.0;
}

TransportContinuity::Verdict TransportContinuity::follow (double position, double unitsPerSample, int numSamples,
                                                          double toleranceSamples) noexcept
{
    auto verdict = Verdict::unknown;

    if (! hasPrevious || ! (previousUnitsPerSample > 0.0) || ! std::isfinite (position))
    {
        startLearning();
    }
    else
    {
        const auto moved = (position - previousPosition) / previousUnitsPerSample;
        samplesSinceAnchor += (double) previousLength;
        movedSinceAnchor += moved;

        if (rateKnown)
        {
            // Deviations are in whole samples: one that rounds to the tolerance still holds.
            const auto limit = toleranceSamples + 0.5;
            const auto fromPrevious = moved - (double) previousLength * rate;

            if (std::abs (fromPrevious) < limit)
            {
                verdict = Verdict::held;

                if (rateMeasured && samplesSinceAnchor > 0.0)
                    rate = movedSinceAnchor / samplesSinceAnchor;
            }
            else
            {
                verdict = Verdict::moved;
                startLearning();
            }
        }
        else
        {
            verdict = learn (toleranceSamples);

            if (verdict == Verdict::moved)
                startLearning();
        }
    }

    hasPrevious = std::isfinite (position) && std::isfinite (unitsPerSample);
    previousPosition = position;
    previousUnitsPerSample = unitsPerSample;
    previousLength = numSamples;
    return verdict;
}

TransportContinuity::Verdict TransportContinuity::learn (double toleranceSamples) noexcept
{
    const auto limit = toleranceSamples + 0.5;

    // Backwards, or further forwards than the fastest run could have gone: a move whatever
    // the rate turns out to be.
    if (movedSinceAnchor < -limit || movedSinceAnchor > samplesSinceAnchor * maximumRate + limit)
        return Verdict::moved;

    if (samplesSinceAnchor < samplesToLearnFrom)
        return Verdict::unknown;

    if (std::abs (movedSinceAnchor - samplesSinceAnchor) < limit)
    {
        rate = 1.0;
    }
    else if (std::abs (movedSinceAnchor) < limit)
    {
        rate = 0.0;
    }
    else
    {
        const auto measured = movedSinceAnchor / samplesSinceAnchor;
        const auto slack = limit / samplesSinceAnchor;

        if (measured < minimumRate - slack || measured > maximumRate + slack)
            return Verdict::moved;

        rate = measured;
        rateMeasured = true;
    }

    rateKnown = true;
    return Verdict::held;
}
