/*
 * Builds MidiSample values in memory. makeSample wraps given events in a one-track MIDI file and
 * fills in the sample's settings, and makeDenseEvents produces a long, regular event list to feed
 * it.
 */
#include "SampleBuilders.h"

namespace SampleBuilders
{
    MidiSample makeSample (const Settings& settings, const std::vector<Event>& events)
    {
        juce::MidiMessageSequence track;
        for (const auto& e : events)
            track.addEvent (juce::MidiMessage (e.bytes.data(), (int) e.bytes.size(), e.tick));

        MidiSample sample;
        sample.midiFile.setTicksPerQuarterNote (settings.ppq);
        sample.midiFile.addTrack (track);
        sample.firstTrack = sample.midiFile.getTrack (0);
        sample.id = settings.id;
        // The path only follows the id, so "kick" gives "/samples/kick.mid", and no file is
        // written.
        sample.filePath = "/samples/" + settings.id + ".mid";
        sample.triggerNoteNumber = settings.triggerNoteNumber;
        sample.isOneShot = settings.isOneShot;
        sample.quantize = settings.quantize;
        sample.ppq = (juce::int16) settings.ppq;
        return sample;
    }

    std::vector<Event> makeDenseEvents (int count, double spacing, int channel)
    {
        std::vector<Event> events;
        events.reserve ((size_t) count);
        const auto status = channel - 1;

        // Events 0 to count-2 are notes and the last is end-of-track, so count includes it. Pairs
        // share a note: events 0 and 1 play 48, events 2 and 3 play 49. An even count leaves the
        // last note-on without its note-off.
        for (int i = 0; i < count - 1; ++i)
        {
            const auto note = (juce::uint8) (48 + (i / 2) % 24);
            events.push_back ({ i * spacing, { (juce::uint8) ((i % 2 == 0 ? 0x90 : 0x80) | status), note, (juce::uint8) (i % 2 == 0 ? 100 : 0) } });
        }
        events.push_back ({ (count - 1) * spacing, { 0xff, 0x2f, 0x00 } });
        return events;
    }
}
