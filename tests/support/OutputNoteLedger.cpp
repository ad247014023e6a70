/*
 * Replays MIDI output buffers into a 16-by-128 table of sounding notes. A test adds each processed
 * block in turn, then asks how many notes were left on and which.
 */
#include "OutputNoteLedger.h"

void OutputNoteLedger::add (const juce::MidiBuffer& output)
{
    for (const auto meta : output)
    {
        const auto message = meta.getMessage();
        const auto channel = message.getChannel();

        // Messages without a channel, such as meta and system ones, report 0 and are skipped.
        if (channel < 1)
            continue;

        auto& notes = sounding[(size_t) channel - 1];

        if ((message.isNoteOnOrOff() && message.getNoteNumber() > 127))
            continue;   // not a note: a data byte with its top bit set

        // JUCE takes a note-on of velocity 0 as a note-off, so such a message lands in the
        // note-off branch below.
        if (message.isNoteOn())
            notes[(size_t) message.getNoteNumber()] = true;
        else if (message.isNoteOff())
            notes[(size_t) message.getNoteNumber()] = false;
        else if (message.isAllNotesOff())
            notes.fill (false);
    }
}

int OutputNoteLedger::countSounding() const noexcept
{
    int count = 0;
    for (const auto& notes : sounding)
        for (auto isOn : notes)
            count += isOn ? 1 : 0;
    return count;
}

juce::String OutputNoteLedger::describeSounding() const
{
    juce::StringArray names;
    for (size_t channel = 0; channel < sounding.size(); ++channel)
        for (size_t note = 0; note < 128; ++note)
            if (sounding[channel][note])
                names.add ("channel " + juce::String ((int) channel + 1) + " note " + juce::String ((int) note));
    return names.joinIntoString (", ");
}
