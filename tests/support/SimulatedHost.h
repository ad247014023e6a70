#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <vector>

/** A song's tempo and metre map, and a host that reports play positions on it the way real
    hosts do: a clock counted in whole samples, a position in quarter notes that may be rounded
    to ticks, and a bar start that may be right or Ardour's VST3 value. */
class SimulatedHost
{
public:
    enum class Rounding { exact, down, nearest };
    enum class BarStarts
    {
        right,
        fourQuartersPerBar      // Ardour 7's VST3 value: four quarter notes times the bar number
    };

    explicit SimulatedHost (double sampleRate);

    /** The tempo from a position on; the first call sets it from the song's start. */
    SimulatedHost& tempo (double fromPpq, double bpm);

    /** The metre from a bar line on; 4/4 from the start unless set. */
    SimulatedHost& metre (double fromPpq, int numerator, int denominator);

    SimulatedHost& positionsInTicks (int ticksPerQuarter, Rounding rounding);
    SimulatedHost& barStarts (BarStarts style);

    /** The position in the bar carried in single precision, as LV2 hosts send time:barBeat. */
    SimulatedHost& beatInBarAsFloat();

    /** A clock that reads 0 before the song's start (JUCE's VST3 wrapper during a pre-roll). */
    SimulatedHost& clockHeldAtZeroBeforeTheStart();

    double getSampleRate() const noexcept    { return sampleRate; }

    /** Seconds from the song's start, before it at the first tempo. */
    double secondsAt (double ppq) const;
    double ppqAt (double seconds) const;

    /** The start of the bar that holds ppq. */
    double barStartAt (double ppq) const;

    /** The position the host gives for a block that starts at `seconds` of the song. */
    juce::AudioPlayHead::PositionInfo at (double seconds, bool isPlaying = true) const;

private:
    struct Tempo { double ppq, bpm, seconds; };
    struct Metre { double ppq; int numerator, denominator; };

    const Tempo& tempoAt (double ppq) const;
    const Metre& metreAt (double ppq) const;
    double rounded (double ppq) const;

    double sampleRate;
    std::vector<Tempo> tempi;
    std::vector<Metre> metres { { 0.0, 4, 4 } };
    int ticksPerQuarter = 0;
    Rounding rounding = Rounding::exact;
    BarStarts barStartStyle = BarStarts::right;
    bool clockHeldBeforeTheStart = false;
    bool floatBeatInBar = false;
};
