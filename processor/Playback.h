#pragma once

#include "MidiSample.h"
#include "SoundingNotes.h"

#include <cstdint>

/** One running play-through of a sample's first track. Owned by the processor.

    The output is a juce::MidiBuffer or anything else with the same addEvent (data, size,
    samplePosition), such as the engine's BlockOutput. */
struct Playback
{
    Playback (MidiSample& sampleToPlay, double startPositionInQuarters) noexcept;

    /** Adds the message's bytes at samplePosition and keeps the sounding notes up to date:
        a note-on with a velocity switches its note on for its channel, a note-off (or a
        note-on with velocity 0) switches it off for its channel, and the end-of-track meta
        event ends the playback. */
    template <typename Output>
    void emitPlaybackEvent (Output& out, const juce::MidiMessage& message, int samplePosition)
    {
        const auto* data = message.getRawData();
        const auto size = message.getRawDataSize();

        if (! isSendable (data, size))
            return;

        out.addEvent (data, size, samplePosition);
        recordEmitted (data, size);
    }

    /** Adds a note-off (velocity 0) at position 0 for every sounding note, in ascending note
        order, on each channel that switched the note on. The sounding notes stay recorded. */
    template <typename Output>
    void emitSoundingNoteOffs (Output& out) const
    {
        soundingNotes.forEach ([&out] (int note, int channel)
        {
            const juce::uint8 noteOff[] { (juce::uint8) (0x80 | (channel - 1)), (juce::uint8) (note & 0x7f), 0 };
            out.addEvent (noteOff, 3, 0);
        });
    }

    /** The same note-offs as emitSoundingNoteOffs, after which no note counts as sounding. */
    template <typename Output>
    void switchOffSoundingNotes (Output& out)
    {
        emitSoundingNoteOffs (out);
        soundingNotes.clear();
    }

    /** The sample played; null once the sample has been erased or dropped by a restore, after
        which the engine ends the playback with note-offs in its next block. */
    MidiSample* sample;
    int lastEmittedIndex = -1;
    int numEvents;
    double startPpq;
    bool active = true;
    bool notesOffPending = false;
    SoundingNotes soundingNotes;

    /** Bit n-1 is set once this playback has sent a channel message on channel n. */
    std::uint16_t channelsUsed = 0;

private:
    /** False for a damaged file's channel message whose data bytes are not 7-bit: a host
        would read such a byte as a new status. */
    static bool isSendable (const juce::uint8* data, int size) noexcept;

    /** The bookkeeping for a message just sent. */
    void recordEmitted (const juce::uint8* data, int size) noexcept;
};
