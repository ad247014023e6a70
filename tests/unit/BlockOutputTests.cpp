/*
 * Compares BlockOutput with juce::MidiBuffer by making the same addEvent calls on both.
 * BlockOutput's result is then written into a second MidiBuffer, and both the event lists and the
 * raw stored bytes must match. One test runs hand-made cases of positions and byte lengths; the
 * other runs thousands of random events in the patterns a block produces. Because the raw storage
 * is compared, the order at equal positions and the stored sizes must agree as well as the events.
 */
#include "BlockOutput.h"
#include "support/MidiEvents.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

// BlockOutput must build exactly the buffer that juce::MidiBuffer::addEvent builds from the
// same calls: the same bytes in the same layout, so a host cannot tell them apart.

namespace
{
    // One addEvent call: its bytes, the maxBytes argument and the sample position.
    struct Added
    {
        std::vector<juce::uint8> bytes;
        int maxBytes;           // as passed to addEvent
        int position;
    };

    void expectSameBufferAsAddEvent (const std::vector<Added>& calls)
    {
        juce::MidiBuffer expected;
        BlockOutput output;

        for (const auto& c : calls)
        {
            expected.addEvent (c.bytes.data(), c.maxBytes, c.position);
            output.addEvent (c.bytes.data(), c.maxBytes, c.position);
        }

        juce::MidiBuffer actual;
        // A note-on already in the target checks that writeTo replaces what the buffer held rather
        // than adding to it.
        actual.addEvent (juce::MidiMessage::noteOn (1, 1, (juce::uint8) 1), 5);   // replaced, not kept
        output.writeTo (actual);

        EXPECT_EQ (eventsOf (actual), eventsOf (expected));
        // Two event lists can agree while the stored layout differs, so the raw data is compared
        // too, its size first.
        ASSERT_EQ (actual.data.size(), expected.data.size());
        EXPECT_TRUE (std::equal (actual.data.begin(), actual.data.end(), expected.data.begin()));
    }
}

TEST (BlockOutput, BuildsTheBufferThatMidiBufferAddEventBuilds)
{
    struct Case
    {
        const char* what;
        std::vector<Added> calls;
    };

    const std::vector<juce::uint8> sysex { 0xf0, 0x7e, 0x01, 0xf7, 0x55 }, unterminatedSysex { 0xf0, 0x01, 0x02 };
    const std::vector<juce::uint8> meta { 0xff, 0x2f, 0x00 }, longMeta { 0xff, 0x01, 0x81, 0x00 };
    // 70000 bytes framed by 0xf0 and 0xf7 is more than 65535, the case the dropped-events row
    // relies on.
    std::vector<juce::uint8> hugeSysex (70000, 0x01);
    hugeSysex.front() = 0xf0;
    hugeSysex.back() = 0xf7;

    // The case of positions further apart uses both int extremes, so the positions span the whole
    // int range.
    const std::vector<Case> cases {
        { "nothing", {} },
        { "positions in order",
          { { Bytes::noteOn (1, 60), 3, 0 }, { Bytes::noteOff (1, 60), 3, 5 }, { Bytes::controller (2, 7, 1), 3, 9 } } },
        { "equal positions keep the order of the calls; later calls at earlier positions go first",
          { { Bytes::noteOn (1, 60), 3, 4 }, { Bytes::noteOn (1, 61), 3, 4 }, { Bytes::noteOff (1, 60), 3, 0 },
            { Bytes::noteOn (1, 62), 3, 1 }, { Bytes::noteOff (1, 61), 3, 0 }, { Bytes::noteOn (1, 63), 3, 4 } } },
        { "negative and far positions",
          { { Bytes::noteOn (1, 60), 3, 100000 }, { Bytes::noteOn (1, 61), 3, -7 }, { Bytes::noteOn (1, 62), 3, 0 } } },
        { "positions further apart than counting covers",
          { { Bytes::noteOn (1, 60), 3, std::numeric_limits<int>::max() }, { Bytes::noteOn (1, 61), 3, std::numeric_limits<int>::min() },
            { Bytes::noteOn (1, 62), 3, 0 }, { Bytes::noteOn (1, 63), 3, std::numeric_limits<int>::min() } } },
        { "lengths read from the bytes",
          { { sysex, 5, 2 }, { unterminatedSysex, 3, 1 }, { meta, 3, 1 }, { longMeta, 4, 0 }, { { 0xff }, 1, 0 },
            { Bytes::noteOn (1, 60), 2, 0 }, { { 0xc0, 0x05, 0x06 }, 3, 3 }, { Bytes::noteOn (1, 60), 3, 3 } } },
        { "events that are dropped: running status, no bytes, more than 65535 bytes",
          { { { 0x3c, 0x40 }, 2, 0 }, { Bytes::noteOn (1, 60), 0, 0 }, { hugeSysex, (int) hugeSysex.size(), 0 }, { Bytes::noteOn (1, 61), 3, 0 } } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        expectSameBufferAsAddEvent (c.calls);
    }
}

TEST (BlockOutput, ManyEventsInTheEnginesPatternsComeOutInTheSameOrder)
{
    // Runs like a block's: note-offs at 0, catch-ups at 1, events on time, more note-offs at 0.
    // Every other round spreads the positions wider than counting covers, as a host's own MIDI
    // can, so that they are merged into order instead.
    std::mt19937 random (7);

    for (int round = 0; round < 20; ++round)
    {
        SCOPED_TRACE (round);
        std::vector<Added> calls;
        // Up to 3000 events per round; the fixed seed 7 makes every run draw the same calls.
        const auto count = std::uniform_int_distribution<int> (0, 3000) (random);

        for (int i = 0; i < count; ++i)
        {
            const auto kind = std::uniform_int_distribution<int> (0, 3) (random);
            // Kinds 0 and 1 put an event at position 0 or 1, and kinds 2 and 3 anywhere from 0 to
            // 512.
            auto position = kind == 0 ? 0 : kind == 1 ? 1 : std::uniform_int_distribution<int> (0, 512) (random);

            // Odd rounds multiply by 4099, spreading positions up to 512 × 4099 = 2098688.
            if (round % 2 == 1)
                position *= 4099;

            // Channel and note vary with i, so events at one position differ and any change in
            // their order shows in the bytes.
            calls.push_back ({ Bytes::noteOn (1 + i % 16, i % 128), 3, position });
        }

        expectSameBufferAsAddEvent (calls);
    }
}
