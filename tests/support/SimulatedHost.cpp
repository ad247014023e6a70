/*
 * Keeps a song's tempo and metre changes as ordered lists and answers position queries from them.
 * at() then shapes the reported position to copy host habits: a whole-sample clock, optional tick
 * rounding, and a bar start reckoned either correctly or as four quarters per bar. It can also
 * carry the beat in the bar in single precision and hold the clock at zero before the start. tempo
 * must be called before any query, since every lookup reads the first tempo, and changes must be
 * added in song order.
 */
#include "SimulatedHost.h"

#include <cmath>

SimulatedHost::SimulatedHost (double rate) : sampleRate (rate) {}

SimulatedHost& SimulatedHost::tempo (double fromPpq, double bpm)
{
    // Each later tempo stores the seconds at which it begins, which keeps secondsAt continuous.
    // With 120 bpm from 0 and then tempo (8, 60), the stored start is 4 s, and secondsAt (10) is 4
    // + 2 = 6.
    if (tempi.empty())
        tempi.push_back ({ 0.0, bpm, 0.0 });
    else
        tempi.push_back ({ fromPpq, bpm, secondsAt (fromPpq) });

    return *this;
}

SimulatedHost& SimulatedHost::metre (double fromPpq, int numerator, int denominator)
{
    // A change at or before the start replaces the whole list, dropping the default 4/4.
    if (fromPpq <= 0.0)
        metres = { { 0.0, numerator, denominator } };
    else
        metres.push_back ({ fromPpq, numerator, denominator });

    return *this;
}

SimulatedHost& SimulatedHost::positionsInTicks (int ticks, Rounding how)
{
    ticksPerQuarter = ticks;
    rounding = how;
    return *this;
}

SimulatedHost& SimulatedHost::barStarts (BarStarts style)
{
    barStartStyle = style;
    return *this;
}

SimulatedHost& SimulatedHost::beatInBarAsFloat()
{
    floatBeatInBar = true;
    return *this;
}

SimulatedHost& SimulatedHost::clockHeldAtZeroBeforeTheStart()
{
    clockHeldBeforeTheStart = true;
    return *this;
}

namespace
{
    /** Of changes listed in song order, the last that starts at or before ppq (the first when
        none does). */
    template <typename Change>
    const Change& inForceAt (const std::vector<Change>& changes, double ppq)
    {
        const auto* found = &changes.front();

        for (const auto& c : changes)
            if (c.ppq <= ppq)
                found = &c;

        return *found;
    }
}

const SimulatedHost::Tempo& SimulatedHost::tempoAt (double ppq) const    { return inForceAt (tempi, ppq); }
const SimulatedHost::Metre& SimulatedHost::metreAt (double ppq) const    { return inForceAt (metres, ppq); }

double SimulatedHost::secondsAt (double ppq) const
{
    const auto& t = tempoAt (ppq);
    // Before the start this extrapolates the first tempo backwards, giving negative seconds.
    return t.seconds + (ppq - t.ppq) * 60.0 / t.bpm;
}

double SimulatedHost::ppqAt (double seconds) const
{
    const auto* found = &tempi.front();

    for (const auto& t : tempi)
        if (t.seconds <= seconds)
            found = &t;

    return found->ppq + (seconds - found->seconds) * found->bpm / 60.0;
}

double SimulatedHost::barStartAt (double ppq) const
{
    const auto& m = metreAt (ppq);
    const auto barLength = m.numerator * 4.0 / m.denominator;
    // A bar is numerator times four over denominator quarters long. In 6/8 that is 3, so ppq 7
    // falls in the bar starting at 6.
    return m.ppq + std::floor ((ppq - m.ppq) / barLength) * barLength;
}

double SimulatedHost::rounded (double ppq) const
{
    if (ticksPerQuarter <= 0 || rounding == Rounding::exact)
        return ppq;

    const auto ticks = ppq * ticksPerQuarter;
    // With 960 ticks rounding down, ppq 1.0004 gives 960.384 ticks and is reported as 1.0.
    return (rounding == Rounding::down ? std::floor (ticks) : std::round (ticks)) / ticksPerQuarter;
}

juce::AudioPlayHead::PositionInfo SimulatedHost::at (double seconds, bool isPlaying) const
{
    auto samples = std::round (seconds * sampleRate);

    if (clockHeldBeforeTheStart && samples < 0.0)
        samples = 0.0;

    // Position, tempo and metre come from the unrounded seconds, while the reported seconds come
    // from the rounded sample clock.
    const auto ppq = ppqAt (seconds);
    const auto& m = metreAt (ppq);

    juce::AudioPlayHead::PositionInfo info;
    info.setTimeInSamples ((juce::int64) samples);
    info.setTimeInSeconds (samples / sampleRate);
    auto given = rounded (ppq);

    if (floatBeatInBar)
    {
        const auto bar = barStartAt (given);
        // Only the offset into the bar passes through float and loses precision; the bar start
        // stays double.
        given = bar + (double) (float) (given - bar);
    }

    info.setPpqPosition (given);
    info.setBpm (tempoAt (ppq).bpm);
    info.setTimeSignature (juce::AudioPlayHead::TimeSignature { m.numerator, m.denominator });
    info.setIsPlaying (isPlaying);

    if (barStartStyle == BarStarts::right)
    {
        info.setPpqPositionOfLastBarStart (barStartAt (ppq));
    }
    else
    {
        // Bars counted through every metre so far, each bar then taken as four quarter notes.
        double bars = 0.0;

        // Finished metre spans add their exact, possibly fractional, bar count, and the current
        // span adds whole bars. For 3/4 from 0 at ppq 7, that is 2 bars, reported as 8 where
        // barStartAt gives 6.
        for (size_t i = 0; i < metres.size() && metres[i].ppq <= ppq; ++i)
        {
            const auto barLength = metres[i].numerator * 4.0 / metres[i].denominator;
            const auto end = i + 1 < metres.size() && metres[i + 1].ppq <= ppq ? metres[i + 1].ppq : ppq;
            bars += i + 1 < metres.size() && metres[i + 1].ppq <= ppq ? (end - metres[i].ppq) / barLength
                                                                      : std::floor ((end - metres[i].ppq) / barLength);
        }

        info.setPpqPositionOfLastBarStart (4.0 * bars);
    }

    return info;
}
