#include "HostTransport.h"

#include <cmath>

void HostTransport::lose() noexcept
{
    clockRun.forget();
    musicalRun.forget();
    offset.startAgain();
    bars.breakTheRun();
}

const HostTransport::Block& HostTransport::follow (const juce::AudioPlayHead::PositionInfo& position, int numSamples,
                                                   double sampleRate) noexcept
{
    const auto timeSignature = position.getTimeSignature().orFallback (juce::AudioPlayHead::TimeSignature {});
    block.beatLength = 4.0 / (double) timeSignature.denominator;
    block.barLength = (double) timeSignature.numerator * block.beatLength;

    block.isPlaying = position.getIsPlaying();
    block.started = block.isPlaying && ! rolling;
    block.stopped = ! block.isPlaying && rolling;
    rolling = block.isPlaying;

    const auto bpm = position.getBpm();
    const auto hasTempo = bpm.hasValue() && *bpm > 0.0 && std::isfinite (*bpm);
    block.secondsPerQuarter = hasTempo ? 60.0 / *bpm : std::numeric_limits<double>::infinity();
    block.tempoChanged = hasTempo && ! (previousBpm.hasValue() && std::abs (*bpm - *previousBpm) <= *bpm * 1.0e-12);
    previousBpm = hasTempo ? bpm : juce::Optional<double>();

    placeTheBlock (position, sampleRate);
    judgeTheRun (position, numSamples, sampleRate);

    const auto canSchedule = sampleRate > 0.0 && std::isfinite (sampleRate);
    block.span = canSchedule ? (double) numSamples / sampleRate * block.rate : 0.0;
    block.samplesPerSecond = canSchedule ? sampleRate / block.rate : 0.0;

    if (block.jumped || block.started || ! block.isPlaying)
        bars.breakTheRun();

    const auto hostBarStart = position.getPpqPositionOfLastBarStart();

    if (position.getPpqPosition().hasValue())
    {
        block.lastBarStart = bars.follow (block.ppq, hostBarStart, block.barLength);
    }
    else
    {
        bars.breakTheRun();
        block.lastBarStart = hostBarStart.orFallback (0.0);
    }

    block.nextBarStart = block.lastBarStart + block.barLength;
    return block;
}

void HostTransport::placeTheBlock (const juce::AudioPlayHead::PositionInfo& position, double sampleRate) noexcept
{
    const auto clock = position.getTimeInSeconds();
    const auto ppq = position.getPpqPosition();
    const auto spq = block.secondsPerQuarter;
    const auto hasTempo = std::isfinite (spq);

    block.ppq = ppq.orFallback (0.0);

    if (clock.hasValue() && ppq.hasValue() && hasTempo)
    {
        const auto clockToTimeline = offset.follow (*clock, *ppq, spq, sampleRate, block.tempoChanged);
        block.start = *clock - clockToTimeline;

        // The host's own position where it agrees with the clock to far below a sample.
        const auto correction = (*clock - *ppq * spq - clockToTimeline) / spq;

        if (std::abs (correction) > 1.0e-9)
            block.ppq = *ppq + correction;
    }
    else
    {
        offset.startAgain();

        if (clock.hasValue())
            block.start = *clock;
        else if (ppq.hasValue() && hasTempo)
            block.start = *ppq * spq;
        else
            block.start = 0.0;
    }
}

void HostTransport::judgeTheRun (const juce::AudioPlayHead::PositionInfo& position, int numSamples, double sampleRate) noexcept
{
    block.jumped = false;
    block.rate = 1.0;

    // Hosts may still settle their position in the block of the start, so it sets no expectation.
    if (! block.isPlaying || block.started || ! (sampleRate > 0.0) || ! std::isfinite (sampleRate))
    {
        clockRun.forget();
        musicalRun.forget();
        return;
    }

    using Verdict = TransportContinuity::Verdict;
    auto clockVerdict = Verdict::unknown, musicalVerdict = Verdict::unknown;

    if (const auto clock = position.getTimeInSeconds())
        clockVerdict = clockRun.follow (*clock, 1.0 / sampleRate, numSamples, clockToleranceSamples);
    else
        clockRun.forget();

    const auto ppq = position.getPpqPosition();

    if (ppq.hasValue() && std::isfinite (block.secondsPerQuarter))
    {
        const auto samplesPerQuarter = block.secondsPerQuarter * sampleRate;
        const auto ticks = offset.getTicksPerQuarter();
        const auto tickSamples = ticks > 0 ? samplesPerQuarter / (double) ticks : 0.0;
        musicalVerdict = musicalRun.follow (*ppq, 1.0 / samplesPerQuarter, numSamples, clockToleranceSamples + tickSamples);
    }
    else
    {
        musicalRun.forget();
    }

    block.jumped = (clockVerdict == Verdict::moved || musicalVerdict == Verdict::moved)
                   && clockVerdict != Verdict::held && musicalVerdict != Verdict::held;

    // The clock's rate where it runs (the position in quarter notes also moves with changes of
    // tempo), else the position's (a clock held still during a pre-roll).
    if (clockRun.isRateKnown() && clockRun.getRate() > 0.0)
        block.rate = clockRun.getRate();
    else if (musicalRun.isRateKnown() && musicalRun.getRate() > 0.0)
        block.rate = musicalRun.getRate();
}
