#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

/** A play head whose position a test sets before each block. */
class FakePlayHead : public juce::AudioPlayHead
{
public:
    juce::Optional<PositionInfo> getPosition() const override    { return position; }

    /** No position at all for the following blocks. */
    void clearPosition()                                         { position = {}; }
    void setPosition (const PositionInfo& newPosition)           { position = newPosition; }

    /** A position with every field set: the transport at `seconds` on a timeline that has run
        at `bpm` from its origin, with the bar start that follows from the time signature. */
    static PositionInfo at (double seconds, bool isPlaying = true, double bpm = 120.0,
                            TimeSignature timeSignature = {});

    /** Sets the position from at(). */
    void moveTo (double seconds, bool isPlaying = true, double bpm = 120.0, TimeSignature timeSignature = {})
    {
        setPosition (at (seconds, isPlaying, bpm, timeSignature));
    }

private:
    juce::Optional<PositionInfo> position;
};
