#pragma once

#include "MidiSample.h"
#include "SoundingNotes.h"

#include <cstdint>

/** One running play-through of a sample's first track. Owned by the processor. */
struct Playback
{
    Playback (MidiSample& sampleToPlay, double startPositionInQuarters) noexcept;

    /** Adds the message's bytes at samplePosition and keeps the sounding notes up to date:
        a note-on with a velocity switches its note on for its channel, a note-off (or a
        note-on with velocity 0) switches it off for its channel, and the end-of-track meta
        event ends the playback. */
    void emitPlaybackEvent (juce::MidiBuffer& out, const juce::MidiMessage& message, int samplePosition);

    /** Adds a note-off (velocity 0) at position 0 for every sounding note, in ascending note
        order, on each channel that switched the note on. The sounding notes stay recorded. */
    void emitSoundingNoteOffs (juce::MidiBuffer& out) const;

    /** The same note-offs as emitSoundingNoteOffs, after which no note counts as sounding. */
    void switchOffSoundingNotes (juce::MidiBuffer& out);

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
};
