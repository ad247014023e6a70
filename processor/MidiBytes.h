#pragma once

/** How the engine reads the raw bytes of a MIDI message. Notes are told apart by their status
    and velocity alone; a note-on with velocity 0 is a note-off. */
namespace MidiBytes
{
    /** A note, controller, program, pressure or pitch-bend message on one of the 16 channels. */
    inline bool isChannelMessage (const unsigned char* data, int size) noexcept
    {
        return size >= 1 && data[0] >= 0x80 && data[0] < 0xf0;
    }

    inline bool isNoteOn (const unsigned char* data, int size) noexcept
    {
        return size >= 3 && (data[0] & 0xf0) == 0x90 && data[2] != 0;
    }

    inline bool isNoteOff (const unsigned char* data, int size) noexcept
    {
        return size >= 2 && ((data[0] & 0xf0) == 0x80 || ((data[0] & 0xf0) == 0x90 && (size < 3 || data[2] == 0)));
    }
}
