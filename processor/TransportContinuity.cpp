#include "TransportContinuity.h"

#include <cmath>

void TransportContinuity::forget() noexcept
{
    hasPrevious = false;
    rate = 1.0;
    tellingApart = false;
    startLearning();
}

void TransportContinuity::startLearning() noexcept
{
    rateKnown = false;
    rateMeasured = false;
    samplesSinceAnchor = 0.0;
    movedSinceAnchor = 0.0;
}

double TransportContinuity::getRate() const noexcept
{
    if (rateKnown)
        return rate;

    return tellingApart ? suggestedRate : 1.0;
}

TransportContinuity::Verdict TransportContinuity::follow (double position, double unitsPerSample, int numSamples,
                                                          double toleranceSamples, double roundingSamples) noexcept
{
    auto verdict = Verdict::unknown;

    if (! hasPrevious || ! (previousUnitsPerSample > 0.0) || ! std::isfinite (position))
    {
        tellingApart = false;
        startLearning();
    }
    else
    {
        const auto moved = (position - previousPosition) / previousUnitsPerSample;
        const auto measuredOver = samplesSinceAnchor;
        samplesSinceAnchor += (double) previousLength;
        movedSinceAnchor += moved;

        // Deviations are in whole samples: one that rounds to the tolerance still holds.
        const auto limit = toleranceSamples + 0.5;

        if (rateKnown)
        {
            // A measured rate is known only as well as the measure's rounding over the samples
            // it was measured on allows.
            auto allowance = limit;

            if (rateMeasured && measuredOver > 0.0)
                allowance += roundingSamples * (double) previousLength / measuredOver;

            if (std::abs (moved - (double) previousLength * rate) < allowance)
            {
                verdict = Verdict::held;

                if (rateMeasured && samplesSinceAnchor > 0.0)
                    rate = movedSinceAnchor / samplesSinceAnchor;
            }
            else
            {
                // The range allows the measure's own tolerance over the block.
                const auto impliedRate = previousLength > 0 ? moved / (double) previousLength : -1.0;
                const auto slack = previousLength > 0 ? limit / (double) previousLength : 0.0;
                const auto anotherRateExplainsIt = impliedRate >= minimumRate - slack && impliedRate <= maximumRate + slack;

                if (anotherRateExplainsIt)
                {
                    rateBefore = rate;
                    rateBeforeMeasured = rateMeasured;
                    suggestedRate = impliedRate;
                    suggestedOverSamples = (double) previousLength;
                    tellingApart = true;
                    verdict = Verdict::undecided;
                }
                else
                {
                    verdict = Verdict::moved;
                }

                startLearning();
            }
        }
        else if (tellingApart)
        {
            verdict = tellApart (limit, roundingSamples);
        }
        else
        {
            verdict = learn (limit);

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

TransportContinuity::Verdict TransportContinuity::tellApart (double limit, double roundingSamples) noexcept
{
    // The blocks since the undecided one, against the rate before it and the one it suggested
    // (known only as well as a reading over the block it was measured on allows).
    const auto fitsTheRateBefore = std::abs (movedSinceAnchor - rateBefore * samplesSinceAnchor) < limit;
    const auto fitsTheNewRate = std::abs (movedSinceAnchor - suggestedRate * samplesSinceAnchor)
                                < limit + roundingSamples * samplesSinceAnchor / suggestedOverSamples;

    if (fitsTheRateBefore && fitsTheNewRate)
        return Verdict::undecided;

    tellingApart = false;

    if (fitsTheRateBefore)
    {
        // The run went on at its old rate: that block was a move.
        rate = rateBefore;
        rateMeasured = rateBeforeMeasured;
        rateKnown = true;
        return Verdict::moved;
    }

    if (! fitsTheNewRate)
    {
        // Neither: the measure has moved again since.
        startLearning();
        return Verdict::moved;
    }

    // The speed changed: the new rate is learnt from the blocks since the change.
    const auto verdict = learn (limit);

    if (verdict == Verdict::moved)
        startLearning();

    return verdict;
}

TransportContinuity::Verdict TransportContinuity::learn (double limit) noexcept
{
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
