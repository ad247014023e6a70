#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <initializer_list>
#include <vector>

/** Helpers that make MIDI files for tests. */
namespace MidiFixtures
{
    /** A folder of its own under the system's temporary folder, deleted with the object. */
    class TemporaryFolder
    {
    public:
        TemporaryFolder();
        ~TemporaryFolder();

        const juce::File& getFolder() const noexcept    { return folder; }
        juce::File getChildFile (const juce::String& name) const;

        /** Writes the bytes to a file of that name in the folder and returns the file. */
        juce::File writeBytes (const juce::String& name, const void* data, size_t size) const;
        juce::File writeBytes (const juce::String& name, const std::vector<juce::uint8>& bytes) const;
        juce::File writeText (const juce::String& name, const juce::String& text) const;

        /** Writes a Standard MIDI File with JUCE's writer. */
        juce::File writeMidiFile (const juce::String& name, const juce::MidiFile& midiFile, int midiFileType = 1) const;

    private:
        juce::File folder;
    };

    /** A track from (tick, message) pairs. The end-of-track event is added by the writer. */
    struct TimedMessage
    {
        double tick;
        juce::MidiMessage message;
    };
    juce::MidiMessageSequence makeTrack (std::initializer_list<TimedMessage> events);

    /** A MIDI file with these tracks and this division (ticks per quarter note). */
    juce::MidiFile makeMidiFile (int ticksPerQuarterNote, std::initializer_list<juce::MidiMessageSequence> tracks);

    /** Raw bytes of a Standard MIDI File: an "MThd" chunk, then one "MTrk" chunk per track body
        (the bodies are raw event bytes, delta times included). For tests of odd files. */
    std::vector<juce::uint8> makeRawMidiFile (int format, juce::uint16 division,
                                              const std::vector<std::vector<juce::uint8>>& trackBodies,
                                              int announcedTracks = -1);

    /** The body of a track: note-on at delta 0, note-off after `length` ticks, end of track. */
    std::vector<juce::uint8> makeNoteTrackBody (int noteNumber, int length, int channel = 1);

    /** One event of a raw track body: its bytes (status byte included) at a tick. */
    struct RawEvent
    {
        juce::uint32 tick;
        std::vector<juce::uint8> bytes;
    };

    /** The body of a track with these events, in this order, each after the delta time from the
        one before. Nothing is added: an end-of-track event is written only when listed. */
    std::vector<juce::uint8> makeTrackBody (const std::vector<RawEvent>& events);
}
