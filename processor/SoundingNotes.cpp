/*
 * Keeps, for each of the 128 note numbers, a 16-bit mask of the channels that hold it on: noteOn
 * sets bit channel-1, noteOff clears it, and the queries read the masks. A note outside 0 to 127
 * or a channel outside 1 to 16 changes nothing and reads as not sounding.
 */
#include "SoundingNotes.h"

namespace
{
    bool isNoteNumber (int n) noexcept    { return n >= 0 && n < 128; }
    bool isChannel (int c) noexcept       { return c >= 1 && c <= 16; }
}

void SoundingNotes::noteOn (int noteNumber, int channel) noexcept
{
    // Channel 3 sets bit 2 (mask 0b100); the bit is not a count, so a second noteOn on that
    // channel is undone by a single noteOff.
    if (isNoteNumber (noteNumber) && isChannel (channel))
        channels[(std::size_t) noteNumber] = (std::uint16_t) (channels[(std::size_t) noteNumber] | (1u << (channel - 1)));
}

void SoundingNotes::noteOff (int noteNumber, int channel) noexcept
{
    if (isNoteNumber (noteNumber) && isChannel (channel))
        channels[(std::size_t) noteNumber] = (std::uint16_t) (channels[(std::size_t) noteNumber] & ~(1u << (channel - 1)));
}

bool SoundingNotes::contains (int noteNumber) const noexcept
{
    return isNoteNumber (noteNumber) && channels[(std::size_t) noteNumber] != 0;
}

bool SoundingNotes::isEmpty() const noexcept
{
    for (auto mask : channels)
        if (mask != 0)
            return false;
    return true;
}

std::uint16_t SoundingNotes::channelsOf (int noteNumber) const noexcept
{
    return isNoteNumber (noteNumber) ? channels[(std::size_t) noteNumber] : 0;
}
