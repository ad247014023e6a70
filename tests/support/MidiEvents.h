#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include <initializer_list>
#include <ostream>
#include <vector>

/** MIDI buffer contents as plain values, so tests can compare exact bytes, positions and order. */
struct TimedBytes
{
    int position = 0;
    std::vector<juce::uint8> bytes;

    bool operator== (const TimedBytes& other) const   { return position == other.position && bytes == other.bytes; }
    bool operator!= (const TimedBytes& other) const   { return ! operator== (other); }
};

void PrintTo (const TimedBytes& event, std::ostream* os);

/** Every event of the buffer, in the buffer's order. */
std::vector<TimedBytes> eventsOf (const juce::MidiBuffer& buffer);

/** A buffer holding these events, added in this order. */
juce::MidiBuffer bufferOf (std::initializer_list<TimedBytes> events);

/** Runs one block of numSamples through the processor, with these events as its MIDI input,
    and returns its MIDI output. The processor has no audio channels. */
std::vector<TimedBytes> processOneBlock (juce::AudioProcessor& processor, int numSamples,
                                         const std::vector<TimedBytes>& input = {});

namespace Bytes
{
    inline std::vector<juce::uint8> noteOn (int channel, int note, int velocity = 100)
    {
        return { (juce::uint8) (0x90 + channel - 1), (juce::uint8) note, (juce::uint8) velocity };
    }

    inline std::vector<juce::uint8> noteOff (int channel, int note, int velocity = 0)
    {
        return { (juce::uint8) (0x80 + channel - 1), (juce::uint8) note, (juce::uint8) velocity };
    }

    inline std::vector<juce::uint8> controller (int channel, int number, int value)
    {
        return { (juce::uint8) (0xb0 + channel - 1), (juce::uint8) number, (juce::uint8) value };
    }

    inline std::vector<juce::uint8> endOfTrack()    { return { 0xff, 0x2f, 0x00 }; }
}
