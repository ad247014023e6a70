#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

/** One Standard MIDI File held in memory, with the settings that decide when and how it plays. */
struct MidiSample
{
    MidiSample() = default;

    /** Loads the file at filePath. Never throws for a bad file: an unusable file gives no tracks. */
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
