#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <cstdint>
#include <vector>

/** The MIDI that one block sends, gathered in the order the engine produces it and written to
    a juce::MidiBuffer in one ordered pass.

    addEvent keeps juce::MidiBuffer::addEvent's rules: the event's length is read from its
    bytes, an event of no length is dropped, and an event goes after every event already added
    at the same or an earlier position. The written buffer is the one those calls would have
    built, byte for byte, but each event costs constant time rather than a walk over the
    events before it, so a block of many events (a catch-up deep into a dense track) stays
    cheap. Storage is kept from block to block: once it has grown to a block's needs, later
    blocks of that size allocate nothing. */
class BlockOutput
{
public:
    BlockOutput();

    void clear() noexcept;

    void addEvent (const void* data, int maxBytes, int samplePosition);

    /** Replaces the buffer's content with the events added since clear(), in position order. */
    void writeTo (juce::MidiBuffer& out);

private:
    struct Entry
    {
        int position;
        std::uint32_t offset;     // of the event's record in records
        std::uint32_t size;       // of the record
    };

    const Entry* entriesInPositionOrder();
    const Entry* mergeSortedByPosition();

    // The events in juce::MidiBuffer's own layout, in the order they were added: per event its
    // position (int32), its size (uint16), then its bytes. A block whose events came in
    // position order is copied out whole; otherwise entries are counted, or merged, into
    // sorted order, with sorted as the second buffer.
    std::vector<juce::uint8> records;     // storage; the first recordsSize bytes are in use
    size_t recordsSize = 0;
    size_t numEvents = 0;
    bool inPositionOrder = true;
    int lowest = 0, highest = 0;          // of the positions added
    std::vector<Entry> entries, sorted;
    std::vector<std::uint32_t> counts;
};
