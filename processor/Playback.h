#pragma once

#include "MidiSample.h"
#include "SoundingNotes.h"

/** One running play-through of a sample's first track. Owned by the processor. */
struct Playback
{
    Playback (MidiSample& sampleToPlay, double startPositionInQuarters) noexcept;

    /** Adds the message at samplePosition and keeps the sounding notes up to date. */
    void emitPlaybackEvent (juce::MidiBuffer& out, const juce::MidiMessage& message, int samplePosition);

    /** Adds a note-off at position 0 for every sounding note, on the channel that switched it on. */
    void emitSoundingNoteOffs (juce::MidiBuffer& out) const;

    /** The sample played; null once the sample has been erased or dropped by a restore, after
        which the engine ends the playback with note-offs in its next block. */
    MidiSample* sample;
    int lastEmittedIndex = -1;
    int numEvents;
    double startPpq;
    bool active = true;
    bool notesOffPending = false;
    SoundingNotes soundingNotes;
};
