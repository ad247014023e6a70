#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <memory>

/** One Standard MIDI File held in memory, with the settings that decide when and how it plays. */
struct MidiSample
{
    MidiSample() = default;

    /** Loads the file at filePath. Never throws for a bad file: an unusable file gives no tracks.
        Only a regular file (symbolic links followed) is opened: a FIFO, a device, a socket or a
        directory counts as a file that cannot be read, so that none can block or flood the
        caller. */
    explicit MidiSample (const juce::String& filePath);

    MidiSample (const MidiSample& other);
    MidiSample& operator= (const MidiSample& other);

    /** Moves keep the tracks where they are in memory, so firstTrack stays valid. */
    MidiSample (MidiSample&& other) noexcept;
    MidiSample& operator= (MidiSample&& other) noexcept;

    ~MidiSample();

    /** Exchanges the whole content with another sample in constant time; never allocates. */
    void swapWith (MidiSample& other) noexcept;

    /** True when the sample has a first track with at least one event. */
    bool hasPlayableTrack() const noexcept;

    juce::MidiFile midiFile;

    /** Every track of midiFile merged into one sequence, when the file is of format 1 and its
        first track holds no note: the layout that sequencers write, with a conductor track of
        tempo and metre first and the notes on the tracks after it. Null for every other file. */
    std::unique_ptr<juce::MidiMessageSequence> mergedTracks;

    /** The track that is played and reported: mergedTracks when there is one, else track 0 of
        midiFile, or null without tracks. It always points into this sample's own storage. */
    const juce::MidiMessageSequence* firstTrack = nullptr;

    juce::String id;
    juce::String filePath;
    int triggerNoteNumber = -1;
    bool isOneShot = true;
    juce::int16 ppq = 0;
    int quantize = 0;

private:
    void pointFirstTrackAtOwnTracks() noexcept;
};
