#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

/** The notes a playback has switched on and not yet off, with the channels that switched
    each one on. Walks note numbers in ascending order; never allocates. */
class SoundingNotes
{
public:
    /** channel is 1 to 16. */
    void noteOn (int noteNumber, int channel) noexcept;
    void noteOff (int noteNumber, int channel) noexcept;
    void clear() noexcept    { channels.fill (0); }

    bool contains (int noteNumber) const noexcept;
    bool isEmpty() const noexcept;
    /** Bit n-1 set for each channel n that has the note sounding. */
    std::uint16_t channelsOf (int noteNumber) const noexcept;

    template <typename Callback>   // Callback (int noteNumber, int channel)
    void forEach (Callback&& callback) const
    {
        for (int note = 0; note < 128; ++note)
            if (const auto mask = channels[(std::size_t) note]; mask != 0)
                for (int channel = 1; channel <= 16; ++channel)
                    if ((mask & (1u << (channel - 1))) != 0)
                        callback (note, channel);
    }

private:
    std::array<std::uint16_t, 128> channels {};
};
