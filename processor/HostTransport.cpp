#include "HostTransport.h"

#include <cmath>

void HostTransport::lose() noexcept
{
    forgetTheRuns();
    offset.startAgain();
    bars.breakTheRun();
}

void HostTransport::forgetTheRuns() noexcept
{
    clockRun.forget();
    musicalRun.forget();
    clockUndecided = false;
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
        forgetTheRuns();
        return;
    }

    using Verdict = TransportContinuity::Verdict;
    auto clockVerdict = Verdict::unknown, musicalVerdict = Verdict::unknown;

    // The clock is counted in whole samples: two readings differ by up to one from rounding.
    if (const auto clock = position.getTimeInSeconds())
        clockVerdict = clockRun.follow (*clock, 1.0 / sampleRate, numSamples, clockToleranceSamples, 1.0);
    else
        clockRun.forget();

    const auto ppq = position.getPpqPosition();

    if (ppq.hasValue() && std::isfinite (block.secondsPerQuarter))
    {
        const auto samplesPerQuarter = block.secondsPerQuarter * sampleRate;
        const auto ticks = offset.getTicksPerQuarter();
        const auto tickSamples = ticks > 0 ? samplesPerQuarter / (double) ticks : 0.0;
        musicalVerdict = musicalRun.follow (*ppq, 1.0 / samplesPerQuarter, numSamples,
                                            clockToleranceSamples + tickSamples, 1.0 + tickSamples);
    }
    else
    {
        musicalRun.forget();
    }

    // One of the two moved and neither held: a loop, a locate. A position rounded to the host's
    // ticks may hide a move smaller than a tick, so a clock that moved is also a jump where the
    // position, rounded as the host rounds, still fits the clock's offset from the timeline:
    // the two moved as one. A clock that moved away from a position that held (the end of a
    // pre-roll that held the clock at 0) is none. An undecided block (a move, or a change of
    // speed) is judged in the block that tells which, and whether the two moved as one is
    // asked of the block where the clock moved.
    if (clockVerdict == Verdict::undecided && ! clockUndecided)
        agreementWhereTheClockMoved = offset.getAgreement();

    const auto agreement = clockUndecided ? agreementWhereTheClockMoved : offset.getAgreement();
    clockUndecided = clockVerdict == Verdict::undecided;

    const auto movedAsOne = clockVerdict == Verdict::moved && musicalVerdict == Verdict::held
                            && agreement == TimelineOffset::Agreement::together;

    block.jumped = ((clockVerdict == Verdict::moved || musicalVerdict == Verdict::moved)
                    && clockVerdict != Verdict::held && musicalVerdict != Verdict::held)
                   || movedAsOne;

    // The clock's rate where it runs (the position in quarter notes also moves with changes of
    // tempo), else the position's (a clock held still during a pre-roll).
    if (clockRun.hasRate() && clockRun.getRate() > 0.0)
        block.rate = clockRun.getRate();
    else if (musicalRun.hasRate() && musicalRun.getRate() > 0.0)
        block.rate = musicalRun.getRate();
}
