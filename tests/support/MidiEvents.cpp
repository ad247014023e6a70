/*
 * Converts between juce::MidiBuffer and plain TimedBytes vectors, prints them for gtest failures,
 * and runs a processor for one block with a channel-less audio buffer, returning the MIDI it
 * leaves behind.
 */
#include "MidiEvents.h"

void PrintTo (const TimedBytes& event, std::ostream* os)
{
    *os << "@" << event.position << " [";
    // Each byte prints as two hex digits, so a note-on shows as @0 [90 3c 64].
    for (size_t i = 0; i < event.bytes.size(); ++i)
        *os << (i == 0 ? "" : " ") << juce::String::toHexString ((int) event.bytes[i]).paddedLeft ('0', 2);
    *os << "]";
}

std::vector<TimedBytes> eventsOf (const juce::MidiBuffer& buffer)
{
    std::vector<TimedBytes> events;
    for (const auto metadata : buffer)
        events.push_back ({ metadata.samplePosition, { metadata.data, metadata.data + metadata.numBytes } });
    return events;
}

juce::MidiBuffer bufferOf (std::initializer_list<TimedBytes> events)
{
    juce::MidiBuffer buffer;
    for (const auto& e : events)
        buffer.addEvent (e.bytes.data(), (int) e.bytes.size(), e.position);
    return buffer;
}

std::vector<TimedBytes> processOneBlock (juce::AudioProcessor& processor, int numSamples,
                                         const std::vector<TimedBytes>& input)
{
    juce::AudioBuffer<float> audio (0, numSamples);
    juce::MidiBuffer midi;

    for (const auto& e : input)
        midi.addEvent (e.bytes.data(), (int) e.bytes.size(), e.position);

    // processBlock edits midi in place, so whatever remains in it afterwards is the output.
    processor.processBlock (audio, midi);
    return eventsOf (midi);
}
