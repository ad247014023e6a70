#include "BlockOutput.h"

#include <algorithm>
#include <cstring>
#include <limits>

namespace
{
    constexpr size_t reservedEvents = 8192;
    constexpr size_t reservedBytes = 64 * 1024;
    constexpr size_t reservedPositions = 8192 + 2;

    // juce::MidiBuffer's layout of one event: its position (int32) and size (uint16), then its
    // bytes. The tests check it against what addEvent builds.
    constexpr size_t headerSize = sizeof (juce::int32) + sizeof (juce::uint16);

    // Positions spread wider than this (only a host's own MIDI can be) are ordered by a
    // comparison sort instead of by counting.
    constexpr juce::int64 widestCountedSpread = 1 << 20;

    /** The length juce::MidiBuffer gives an event: a system-exclusive message runs to its
        0xf7, a meta event to the length it states, any other to its status byte's length;
        never more than maxBytes. 0 for data that does not start with a status byte. */
    int lengthOfEvent (const juce::uint8* data, int maxBytes) noexcept
    {
        if (maxBytes <= 0)
            return 0;

        const auto first = data[0];

        if (first == 0xf0 || first == 0xf7)
        {
            int i = 1;

            while (i < maxBytes)
                if (data[i++] == 0xf7)
                    break;

            return i;
        }

        if (first == 0xff)
        {
            if (maxBytes == 1)
                return 1;

            const auto length = juce::MidiMessage::readVariableLengthValue (data + 1, maxBytes - 1);
            return juce::jmin (maxBytes, length.value + 2 + length.bytesUsed);
        }

        // Channel messages, the engine's usual ones, without a call: two data bytes, one for
        // program change and channel pressure (as getMessageLengthFromFirstByte counts them).
        if (first >= 0x80 && first < 0xf0)
            return juce::jmin (maxBytes, (first & 0xe0) == 0xc0 ? 2 : 3);

        if (first >= 0x80)
            return juce::jmin (maxBytes, juce::MidiMessage::getMessageLengthFromFirstByte (first));

        return 0;
    }
}

BlockOutput::BlockOutput()
{
    entries.reserve (reservedEvents);
    sorted.reserve (reservedEvents);
    records.resize (reservedBytes);
    counts.reserve (reservedPositions);
}

void BlockOutput::clear() noexcept
{
    recordsSize = 0;
    numEvents = 0;
    inPositionOrder = true;
}

void BlockOutput::addEvent (const void* data, int maxBytes, int samplePosition)
{
    const auto* source = static_cast<const juce::uint8*> (data);
    const auto length = lengthOfEvent (source, maxBytes);

    if (length <= 0 || length > std::numeric_limits<std::uint16_t>::max())
        return;

    const auto offset = recordsSize;
    const auto size = headerSize + (size_t) length;

    if (offset + size > records.size())
        records.resize (std::max (records.size() * 2, offset + size));

    recordsSize += size;

    auto* d = records.data() + offset;
    juce::writeUnaligned<juce::int32> (d, samplePosition);
    juce::writeUnaligned<juce::uint16> (d + sizeof (juce::int32), (juce::uint16) length);

    if (length <= 3)
        for (int i = 0; i < length; ++i)
            d[headerSize + (size_t) i] = source[i];
    else
        std::memcpy (d + headerSize, source, (size_t) length);

    if (numEvents == 0)
    {
        lowest = highest = samplePosition;
    }
    else
    {
        inPositionOrder = inPositionOrder && highest <= samplePosition;
        lowest = std::min (lowest, samplePosition);
        highest = std::max (highest, samplePosition);
    }

    ++numEvents;
}

const BlockOutput::Entry* BlockOutput::entriesInPositionOrder()
{
    // Where each event's record lies, read back from the records themselves.
    entries.clear();

    for (size_t offset = 0; offset < recordsSize;)
    {
        const auto* d = records.data() + offset;
        const auto size = headerSize + juce::readUnaligned<juce::uint16> (d + sizeof (juce::int32));
        entries.push_back ({ juce::readUnaligned<juce::int32> (d), (std::uint32_t) offset, (std::uint32_t) size });
        offset += size;
    }

    const auto spread = (juce::int64) highest - (juce::int64) lowest + 1;

    if (spread > widestCountedSpread)
        return mergeSortedByPosition();

    // A counting sort: stable, and linear in the events and the positions' spread.
    counts.assign ((size_t) spread + 1, 0);

    for (const auto& e : entries)
        ++counts[(size_t) ((juce::int64) e.position - lowest) + 1];

    for (size_t i = 1; i < counts.size(); ++i)
        counts[i] += counts[i - 1];

    sorted.resize (entries.size());

    for (const auto& e : entries)
        sorted[counts[(size_t) ((juce::int64) e.position - lowest)]++] = e;

    return sorted.data();
}

const BlockOutput::Entry* BlockOutput::mergeSortedByPosition()
{
    // Bottom-up: runs of 1, 2, 4, ... entries merged back and forth between entries and sorted,
    // which has room for them all. std::merge takes the first run's entry of two at the same
    // position, so the sort is stable, and it needs no memory of its own.
    sorted.resize (entries.size());
    auto* from = entries.data();
    auto* to = sorted.data();
    const auto count = entries.size();
    const auto byPosition = [] (const Entry& a, const Entry& b) { return a.position < b.position; };

    for (size_t width = 1; width < count; width *= 2)
    {
        for (size_t low = 0; low < count; low += 2 * width)
        {
            const auto middle = std::min (low + width, count);
            const auto high = std::min (low + 2 * width, count);
            std::merge (from + low, from + middle, from + middle, from + high, to + low, byPosition);
        }

        std::swap (from, to);
    }

    return from;
}

void BlockOutput::writeTo (juce::MidiBuffer& out)
{
    out.clear();

    if (numEvents == 0)
        return;

    // Events that came in position order are copied out whole.
    if (inPositionOrder)
    {
        out.data.addArray (records.data(), (int) recordsSize);
        return;
    }

    const auto* ordered = entriesInPositionOrder();

    out.data.resize ((int) recordsSize);
    auto* d = out.data.getRawDataPointer();

    for (size_t i = 0; i < entries.size(); ++i)
    {
        const auto& e = ordered[i];
        std::memcpy (d, records.data() + e.offset, e.size);
        d += e.size;
    }
}
