/*
 * Checks makeStateReply, which builds an {"ok": ...} object holding the version text, the
 * processor's pass-through flag and one entry per stored sample. Entries come in id order and
 * carry each sample's settings as stored, plus a ppq, event count and end time read from its MIDI
 * data. Samples are either settings-only with no tracks, or loaded from MIDI bytes written to a
 * temporary folder. One test checks that each call builds the reply afresh.
 */
#include "support/MidiFixtures.h"
#include "support/NativeFunctionHarness.h"

#include <gtest/gtest.h>

namespace
{
    using namespace MidiFixtures;

    /** A sample without tracks, as a restore of a vanished file would leave none; it has only
        settings. */
    MidiSample makeSampleWithoutTracks (const juce::String& id, int triggerNoteNumber = -1)
    {
        // Fields left unset keep their defaults, which the replies show as a one-shot with ppq,
        // quantize, event count and end time all zero.
        MidiSample sample;
        sample.id = id;
        sample.filePath = "/music/" + id + ".mid";
        sample.triggerNoteNumber = triggerNoteNumber;
        return sample;
    }

    MidiSample loadSample (const TemporaryFolder& folder, const juce::String& name, const std::vector<juce::uint8>& bytes)
    {
        // The sample is built from the written file's path, which is how its tracks get read; the
        // id is then set to the file name.
        MidiSample sample (folder.writeBytes (name, bytes).getFullPathName());
        sample.id = name;
        return sample;
    }
}

TEST (StateReply, ListsNothingForAnEmptyCollection)
{
    NativeFunctionHarness harness;
    EXPECT_EQ (toJsonText (harness.functions.makeStateReply()),
               R"({"ok": {"versionText": "v1.0.0\nBuilt at: Oct 23 2025 20:49:01", "passMidiEventsThrough": false, "samples": []}})");

    // The flag is read at each call, so setting it between two replies changes only the second.
    harness.processor.setPassMidiEventsThrough (true);
    EXPECT_EQ (toJsonText (harness.functions.makeStateReply()),
               R"({"ok": {"versionText": "v1.0.0\nBuilt at: Oct 23 2025 20:49:01", "passMidiEventsThrough": true, "samples": []}})");
}

// The order is by character code, so "B" comes before "a" and "b". A trigger note of 300 and a
// quantize of 12 are listed exactly as stored.
TEST (StateReply, ListsSamplesInIdOrderWithTheirSettingsAsStored)
{
    NativeFunctionHarness harness;
    harness.processor.addOrReplaceSample (makeSampleWithoutTracks ("b", 300));
    harness.processor.addOrReplaceSample (makeSampleWithoutTracks ("a"));
    harness.processor.addOrReplaceSample (makeSampleWithoutTracks ("B"));

    auto quirky = makeSampleWithoutTracks ("c");
    quirky.quantize = 12;
    quirky.isOneShot = false;
    harness.processor.addOrReplaceSample (std::move (quirky));

    EXPECT_EQ (toJsonText (harness.functions.makeStateReply()), NativeFunctionHarness::stateReply (
        R"({"id": "B", "filePath": "/music/B.mid", "triggerNoteNumber": -1, "isOneShot": true, "ppq": 0, "quantize": 0, "numEvents": 0, "endTime": 0.0}, )"
        R"({"id": "a", "filePath": "/music/a.mid", "triggerNoteNumber": -1, "isOneShot": true, "ppq": 0, "quantize": 0, "numEvents": 0, "endTime": 0.0}, )"
        R"({"id": "b", "filePath": "/music/b.mid", "triggerNoteNumber": 300, "isOneShot": true, "ppq": 0, "quantize": 0, "numEvents": 0, "endTime": 0.0}, )"
        R"({"id": "c", "filePath": "/music/c.mid", "triggerNoteNumber": -1, "isOneShot": false, "ppq": 0, "quantize": 12, "numEvents": 0, "endTime": 0.0})"));
}

// Only the first track is counted, and endTime is the tick of its last event. For two.mid, the
// note track gives 3 events ending at tick 1920, and the second track's 5000-tick note never
// shows.
TEST (StateReply, CountsTheFirstTrackOnlyAndEndsAtItsLastEvent)
{
    const TemporaryFolder folder;
    NativeFunctionHarness harness;

    // One event: the end of the track, at tick 0.
    harness.processor.addOrReplaceSample (loadSample (folder, "one.mid", makeRawMidiFile (0, 96, { { 0x00, 0xff, 0x2f, 0x00 } })));
    // A note of 1920 ticks whose end of track falls on the note-off; a second track is not counted.
    harness.processor.addOrReplaceSample (loadSample (folder, "two.mid", makeRawMidiFile (1, 480, { makeNoteTrackBody (60, 1920),
                                                                                                     makeNoteTrackBody (62, 5000) })));
    // A time code division is reported as the signed 16-bit value it is stored as.
    harness.processor.addOrReplaceSample (loadSample (folder, "smpte.mid", makeRawMidiFile (0, 0xe728, { makeNoteTrackBody (60, 10) })));

    // The division 0xe728 is 59176 unsigned; read as signed 16-bit it is 59176 - 65536 = -6360,
    // the ppq the reply shows. Entries come out as one, smpte, two by id.
    const auto dir = folder.getFolder().getFullPathName();
    EXPECT_EQ (toJsonText (harness.functions.makeStateReply()), NativeFunctionHarness::stateReply (
        R"({"id": "one.mid", "filePath": ")" + dir + R"(/one.mid", "triggerNoteNumber": -1, "isOneShot": true, "ppq": 96, "quantize": 0, "numEvents": 1, "endTime": 0.0}, )"
        R"({"id": "smpte.mid", "filePath": ")" + dir + R"(/smpte.mid", "triggerNoteNumber": -1, "isOneShot": true, "ppq": -6360, "quantize": 0, "numEvents": 3, "endTime": 10.0}, )"
        R"({"id": "two.mid", "filePath": ")" + dir + R"(/two.mid", "triggerNoteNumber": -1, "isOneShot": true, "ppq": 480, "quantize": 0, "numEvents": 3, "endTime": 1920.0})"));
}

TEST (StateReply, IsANewSnapshotEveryTime)
{
    NativeFunctionHarness harness;
    harness.processor.addOrReplaceSample (makeSampleWithoutTracks ("a"));

    // Editing the returned var, both a sample entry and the top-level version text, changes
    // neither the next reply nor the stored sample.
    auto first = harness.functions.makeStateReply();
    first["ok"]["samples"][0].getDynamicObject()->setProperty ("id", "changed by the page");
    first["ok"].getDynamicObject()->setProperty ("versionText", "changed");

    EXPECT_EQ (toJsonText (harness.functions.makeStateReply()), NativeFunctionHarness::stateReply (
        R"({"id": "a", "filePath": "/music/a.mid", "triggerNoteNumber": -1, "isOneShot": true, "ppq": 0, "quantize": 0, "numEvents": 0, "endTime": 0.0})"));
    EXPECT_EQ (harness.processor.samples.at ("a").id, "a");
}
