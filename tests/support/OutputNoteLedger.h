#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>

/** Follows the notes that a plug-in's MIDI output leaves sounding, per channel: a note-on
    starts a note, a note-off on its channel ends it, an all-notes-off (controller 123) ends
    every note of its channel. */
class OutputNoteLedger
{
public:
    void add (const juce::MidiBuffer& output);

    int countSounding() const noexcept;

    /** "channel 3 note 60, ..." for the notes still sounding. */
    juce::String describeSounding() const;

private:
    std::array<std::array<bool, 128>, 16> sounding {};
};
