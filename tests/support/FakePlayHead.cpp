/*
 * Builds a complete play-head position from a time, a tempo and a time signature, deriving the
 * quarter-note position and the start of the current bar.
 */
#include "FakePlayHead.h"

#include <cmath>

juce::AudioPlayHead::PositionInfo FakePlayHead::at (double seconds, bool isPlaying, double bpm, TimeSignature timeSignature)
{
    const auto ppq = seconds * bpm / 60.0;
    const auto barLength = timeSignature.numerator * 4.0 / timeSignature.denominator;

    PositionInfo info;
    info.setTimeInSeconds (seconds);
    info.setBpm (bpm);
    info.setTimeSignature (timeSignature);
    info.setPpqPosition (ppq);
    // The bar length in quarters is numerator * 4 / denominator: at 5 s and 120 bpm, ppq is 10, so
    // in 4/4 the bar starts at 8.
    info.setPpqPositionOfLastBarStart (std::floor (ppq / barLength) * barLength);
    info.setIsPlaying (isPlaying);
    return info;
}
