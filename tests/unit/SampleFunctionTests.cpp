/*
 * Tests the native functions setMidiSample, getMidiSamples and removeMidiSample through
 * NativeFunctionHarness, which calls a function with JSON argument text and returns its JSON reply
 * as a string; getState gives the current listing. A SampleFiles folder supplies one valid MIDI
 * file under several extension spellings. It also holds files that are not MIDI, that have no
 * tracks or no events, and a directory named like a MIDI file. setMidiSample is checked for the
 * order of its argument checks, for leaving the stored collection untouched when a check fails,
 * and for keying and ordering samples by id. The restore tests load a saved project whose second
 * file is missing, and show getMidiSamples trying that file again on every call: once it reads,
 * the sample is listed and played, and until then it is written back unchanged.
 */
#include "support/FakePlayHead.h"
#include "support/MidiEvents.h"
#include "support/MidiFixtures.h"
#include "support/NativeFunctionHarness.h"
#include "support/SpecialFiles.h"
#include "support/StateBlocks.h"

#include <gtest/gtest.h>

namespace
{
    using namespace MidiFixtures;

    /** A folder of MIDI files and other files for "setMidiSample". */
    class SampleFiles
    {
    public:
        SampleFiles()
        {
            // One note, on at tick 0 and off at tick 48, at 96 ticks per quarter note.
            const auto song = makeMidiFile (96, { makeTrack ({ { 0,  juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100) },
                                                               { 48, juce::MidiMessage::noteOff (1, 60) } }) });
            // The same bytes under six names, so only the name decides whether the extension check
            // passes.
            for (auto* name : { "song.mid", "song.MID", "song.Midi", "song.midi", "song.mid.txt", "song.txt" })
                folder.writeMidiFile (name, song);

            // original.mid uses 480 ticks per quarter note and two notes that end at tick 960, so
            // its listing differs from song.mid's in every file-derived field.
            folder.writeMidiFile ("original.mid", makeMidiFile (480, { makeTrack ({ { 0,   juce::MidiMessage::noteOn (1, 64, (juce::uint8) 90) },
                                                                                   { 240, juce::MidiMessage::noteOff (1, 64) },
                                                                                   { 480, juce::MidiMessage::noteOn (1, 67, (juce::uint8) 90) },
                                                                                   { 960, juce::MidiMessage::noteOff (1, 67) } }) }));
            // Has a MIDI extension but no MIDI content, so it gets past the extension check and
            // fails on loading.
            folder.writeText ("notmidi.mid", "This is not a Standard MIDI File.");
            // notracks.mid has a header and no track, emptytrack.mid one track with an empty body,
            // and emptytracks.mid a format-1 file with two empty bodies; each one loads as a file
            // without events.
            folder.writeBytes ("notracks.mid", makeRawMidiFile (0, 96, {}));
            folder.writeBytes ("emptytrack.mid", makeRawMidiFile (0, 96, { {} }));
            folder.writeBytes ("emptytracks.mid", makeRawMidiFile (1, 96, { {}, {} }));

            // Format 1 with a conductor track first: the sample is every track merged.
            const std::vector<juce::uint8> tempo { 0xff, 0x51, 0x03, 0x07, 0xa1, 0x20 }, endOfTrack { 0xff, 0x2f, 0x00 };
            // 0x91/0x81 are note-on and note-off on channel 2 and 0x92/0x82 the same on channel 3,
            // so the merged sample mixes channels as well as tracks.
            folder.writeBytes ("conductor.mid", makeRawMidiFile (1, 96, {
                makeTrackBody ({ { 0, tempo }, { 0, endOfTrack } }),
                makeTrackBody ({ { 0, { 0x91, 60, 100 } }, { 48, { 0x81, 60, 0 } }, { 48, endOfTrack } }),
                makeTrackBody ({ { 0, { 0x92, 64, 100 } }, { 96, { 0x82, 64, 0 } }, { 96, endOfTrack } }) }));
            // A directory whose name ends in .mid exists and passes the extension check, so it
            // must fail as a file without events.
            folder.getChildFile ("loops.mid").createDirectory();
        }

        /** The text with every "$DIR" replaced by the folder's path. */
        juce::String resolve (const juce::String& text) const
        {
            // Arguments and expected replies are both written with $DIR, so the paths that the
            // function echoes back in its replies match too.
            return text.replace ("$DIR", folder.getFolder().getFullPathName());
        }

        TemporaryFolder folder;
    };

    /** The MidiSampleInfo of "song.mid" (or a copy) stored with these settings. */
    juce::String songInfo (const juce::String& id, const juce::String& filePath, int triggerNoteNumber, bool isOneShot, int quantize)
    {
        // The file-derived fields are fixed to song.mid's values (ppq 96, 3 events, end time
        // 48.0), which every copy of it shares, whatever its name.
        return "{\"id\": \"" + id + "\", \"filePath\": \"" + filePath + "\", \"triggerNoteNumber\": " + juce::String (triggerNoteNumber)
             + ", \"isOneShot\": " + (isOneShot ? "true" : "false") + ", \"ppq\": 96, \"quantize\": " + juce::String (quantize)
             + ", \"numEvents\": 3, \"endTime\": 48.0}";
    }

    juce::String songReply (int triggerNoteNumber, bool isOneShot, int quantize, const juce::String& fileName = "song.mid")
    {
        // A reply listing only sample a, pointing at the named copy of song.mid, with stateReply's
        // default pass-through flag.
        return NativeFunctionHarness::stateReply (songInfo ("a", "$DIR/" + fileName, triggerNoteNumber, isOneShot, quantize));
    }

    // The sample that every case starts from. Its file, trigger note 60, one-shot flag and
    // quantize of -2 all differ from the defaults, so any unintended change shows in the listing.
    const juce::String originalArguments = R"([{"id": "a", "filePath": "$DIR/original.mid", "triggerNoteNumber": 60, "isOneShot": true, "quantize": -2}])";
    const juce::String originalInfo = R"({"id": "a", "filePath": "$DIR/original.mid", "triggerNoteNumber": 60, "isOneShot": true, "ppq": 480, "quantize": -2, "numEvents": 5, "endTime": 960.0})";
}

TEST (SetMidiSample, ChecksEveryArgumentInOrderAndStoresOnlyAfterEveryCheckPassed)
{
    const SampleFiles files;

    struct Case
    {
        juce::String arguments, expectedReply;
    };

    // The checks run in this order: the argument's type, id, filePath, triggerNoteNumber's type
    // then its range, quantize, isOneShot, then whether the file exists, its extension and finally
    // its content. For example, $DIR/x.txt with no other fault fails as missing, not for its
    // extension.
    const auto notAnObject = errorReply ("Parameter must be an object");
    const auto badId = errorReply ("Missing or invalid 'id' parameter (must be string)");
    const auto badPath = errorReply ("Missing or invalid 'filePath' parameter (must be string)");
    const auto notANote = errorReply ("triggerNoteNumber must be a number");
    const auto noteOutOfRange = errorReply ("triggerNoteNumber must be between 0 and 127, or -1 for no trigger");
    const auto badQuantize = errorReply ("quantize must be a number");
    const auto badOneShot = errorReply ("isOneShot must be a boolean");
    const auto badExtension = errorReply ("File must have .mid or .midi extension");
    const auto noEvents = errorReply ("Failed to load MIDI file or file contains no events");

    // A non-object first argument gives 'Parameter must be an object', while an array gives
    // 'Invalid object parameter'. Later arguments and unknown or file-derived keys such as ppq are
    // ignored. An integer too large for int parses as a 64-bit var, which fails the int-or-double
    // type check, whereas doubles pass it: 1e10 then fails the range check, and -3e9 becomes the
    // smallest int.
    const std::vector<Case> cases {
        // The argument itself.
        { R"([])",                                                      notAnObject },
        { R"(["a"])",                                                   notAnObject },
        { R"([5])",                                                     notAnObject },
        { R"([true])",                                                  notAnObject },
        { R"([null])",                                                  notAnObject },
        { R"([["a", "$DIR/song.mid"]])",                                errorReply ("Invalid object parameter") },
        { R"([{}])",                                                    badId },
        { R"([{"id": 5, "filePath": 7}])",                              badId },
        { R"([{"id": null, "filePath": "$DIR/song.mid"}])",             badId },
        { R"([{"id": ["a"], "filePath": "$DIR/song.mid"}])",            badId },
        { R"([{"id": "a"}])",                                           badPath },
        { R"([{"id": "a", "filePath": 7}])",                            badPath },
        { R"([{"id": "a", "filePath": null}])",                         badPath },

        // Defaults: no trigger note, not one-shot, quantize -1.
        { R"([{"id": "a", "filePath": "$DIR/song.mid"}])",              songReply (-1, false, -1) },
        { R"([{"id": "a", "filePath": "$DIR/song.mid"}, 5, "more"])",   songReply (-1, false, -1) },
        { R"([{"id": "a", "filePath": "$DIR/song.mid", "ppq": 1, "numEvents": 99, "endTime": 7.5, "extra": {}}])",
                                                                        songReply (-1, false, -1) },

        // triggerNoteNumber: an int or a double only, truncated toward zero, then -1 to 127.
        { R"([{"id": "a", "filePath": "$DIR/song.mid", "triggerNoteNumber": 127.9}])",      songReply (127, false, -1) },
        { R"([{"id": "a", "filePath": "$DIR/song.mid", "triggerNoteNumber": -1.5}])",       songReply (-1, false, -1) },
        { R"([{"id": "a", "filePath": "$DIR/song.mid", "triggerNoteNumber": 0}])",          songReply (0, false, -1) },
        { R"([{"id": "a", "filePath": "$DIR/song.mid", "triggerNoteNumber": null}])",       songReply (-1, false, -1) },
        { R"([{"id": "a", "filePath": "$DIR/song.mid", "triggerNoteNumber": -2}])",         noteOutOfRange },
        { R"([{"id": "a", "filePath": "$DIR/song.mid", "triggerNoteNumber": 128}])",        noteOutOfRange },
        { R"([{"id": "a", "filePath": "$DIR/song.mid", "triggerNoteNumber": 1e10}])",       noteOutOfRange },
        { R"([{"id": "a", "filePath": "$DIR/song.mid", "triggerNoteNumber": "60"}])",       notANote },
        { R"([{"id": "a", "filePath": "$DIR/song.mid", "triggerNoteNumber": true}])",       notANote },
        { R"([{"id": "a", "filePath": "$DIR/song.mid", "triggerNoteNumber": 2147483648}])", notANote },
        { R"([{"id": "a", "filePath": "$DIR/song.mid", "triggerNoteNumber": -2147483649}])", notANote },
        { R"([{"id": "a", "filePath": "$DIR/song.mid", "triggerNoteNumber": [60]}])",       notANote },

        // quantize: an int or a double only, any value.
        { R"([{"id": "a", "filePath": "$DIR/song.mid", "quantize": -7}])",                  songReply (-1, false, -7) },
        { R"([{"id": "a", "filePath": "$DIR/song.mid", "quantize": 5}])",                   songReply (-1, false, 5) },
        { R"([{"id": "a", "filePath": "$DIR/song.mid", "quantize": 2.9}])",                 songReply (-1, false, 2) },
        { R"([{"id": "a", "filePath": "$DIR/song.mid", "quantize": 0}])",                   songReply (-1, false, 0) },
        { R"([{"id": "a", "filePath": "$DIR/song.mid", "quantize": null}])",                songReply (-1, false, -1) },
        { R"([{"id": "a", "filePath": "$DIR/song.mid", "quantize": -3e9}])",                songReply (-1, false, std::numeric_limits<int>::min()) },
        { R"([{"id": "a", "filePath": "$DIR/song.mid", "quantize": "0"}])",                 badQuantize },
        { R"([{"id": "a", "filePath": "$DIR/song.mid", "quantize": false}])",               badQuantize },
        { R"([{"id": "a", "filePath": "$DIR/song.mid", "quantize": 4294967296}])",          badQuantize },

        // isOneShot: a bool only.
        { R"([{"id": "a", "filePath": "$DIR/song.mid", "isOneShot": true}])",               songReply (-1, true, -1) },
        { R"([{"id": "a", "filePath": "$DIR/song.mid", "isOneShot": false}])",              songReply (-1, false, -1) },
        { R"([{"id": "a", "filePath": "$DIR/song.mid", "isOneShot": null}])",               songReply (-1, false, -1) },
        { R"([{"id": "a", "filePath": "$DIR/song.mid", "isOneShot": 1}])",                  badOneShot },
        { R"([{"id": "a", "filePath": "$DIR/song.mid", "isOneShot": "true"}])",             badOneShot },

        // The order of the checks.
        { R"([{"id": 5, "filePath": "$DIR/x.txt", "triggerNoteNumber": "60"}])",            badId },
        { R"([{"id": "a", "filePath": "$DIR/x.txt", "triggerNoteNumber": "60"}])",          notANote },
        { R"([{"id": "a", "filePath": "$DIR/x.txt", "triggerNoteNumber": 200, "quantize": "0"}])", noteOutOfRange },
        { R"([{"id": "a", "filePath": "$DIR/song.mid", "quantize": "0", "isOneShot": 1}])", badQuantize },
        { R"([{"id": "a", "filePath": "$DIR/x.txt", "isOneShot": 1}])",                     badOneShot },
        { R"([{"id": "a", "filePath": "$DIR/x.txt"}])",                                     errorReply ("MIDI file does not exist: $DIR/x.txt") },
        { R"([{"id": "a", "filePath": "$DIR/gone.mid"}])",                                  errorReply ("MIDI file does not exist: $DIR/gone.mid") },
        { R"([{"id": "a", "filePath": ""}])",                                               errorReply ("MIDI file does not exist: ") },

        // The file's name and content.
        { R"([{"id": "a", "filePath": "$DIR/song.MID"}])",                                  songReply (-1, false, -1, "song.MID") },
        { R"([{"id": "a", "filePath": "$DIR/song.Midi"}])",                                 songReply (-1, false, -1, "song.Midi") },
        { R"([{"id": "a", "filePath": "$DIR/song.midi"}])",                                 songReply (-1, false, -1, "song.midi") },
        { R"([{"id": "a", "filePath": "$DIR/./song.mid"}])",                                songReply (-1, false, -1, "./song.mid") },
        { R"([{"id": "a", "filePath": "$DIR/song.mid.txt"}])",                              badExtension },
        { R"([{"id": "a", "filePath": "$DIR/song.txt"}])",                                  badExtension },
        { R"([{"id": "a", "filePath": "$DIR"}])",                                           badExtension },
        { R"([{"id": "a", "filePath": "$DIR/notmidi.mid"}])",                               noEvents },
        { R"([{"id": "a", "filePath": "$DIR/notracks.mid"}])",                              noEvents },
        { R"([{"id": "a", "filePath": "$DIR/emptytrack.mid"}])",                            noEvents },
        { R"([{"id": "a", "filePath": "$DIR/emptytracks.mid"}])",                           noEvents },
        { R"([{"id": "a", "filePath": "$DIR/loops.mid"}])",                                 noEvents },
    };

    for (const auto& c : cases)
    {
        // $DIR is resolved in the arguments here, and in the expected reply when it is compared.
        const auto arguments = files.resolve (c.arguments);

        // Every case meets a stored sample "a" with other settings and another file.
        NativeFunctionHarness harness;
        // Pass-through is on for the first store and switched off before the call under test, so
        // the expected state after a failure must have its flag rewritten: the listing reports the
        // processor's current flag.
        harness.processor.setPassMidiEventsThrough (true);
        harness.call (&NativeFunctions::setMidiSample, files.resolve (originalArguments));
        const auto before = harness.getState();
        ASSERT_EQ (before, files.resolve (NativeFunctionHarness::stateReply (originalInfo, true)));
        harness.processor.setPassMidiEventsThrough (false);

        // Every case uses id a, so a success replaces the original sample instead of adding a
        // second one.
        const auto reply = harness.call (&NativeFunctions::setMidiSample, arguments);
        EXPECT_EQ (reply, files.resolve (c.expectedReply)) << arguments;

        // A reply that begins with err means a check failed, and the collection must equal the
        // starting state apart from the flag. Otherwise the reply itself is the new listing.
        if (reply.startsWith ("{\"err\""))
            EXPECT_EQ (harness.getState(), before.replace ("\"passMidiEventsThrough\": true", "\"passMidiEventsThrough\": false"))
                << "a failed check changed the collection: " << arguments;
        else
            EXPECT_EQ (harness.getState(), reply) << arguments;

        EXPECT_EQ (harness.processor.samples.size(), 1u) << arguments;
    }
}

TEST (SetMidiSample, StoresAnEmptyIdAsAnOrdinaryKey)
{
    const SampleFiles files;
    NativeFunctionHarness harness;
    // An empty id is an ordinary key; "" sorts before "a", so it is listed first and the original
    // stays beside it.
    harness.call (&NativeFunctions::setMidiSample, files.resolve (originalArguments));

    EXPECT_EQ (harness.call (&NativeFunctions::setMidiSample, files.resolve (R"([{"id": "", "filePath": "$DIR/song.mid", "quantize": 0}])")),
               files.resolve (NativeFunctionHarness::stateReply (songInfo ("", "$DIR/song.mid", -1, false, 0) + ", " + originalInfo)));
}

TEST (SetMidiSample, ReplacesTheSampleWithTheSameIdAndKeepsTheOthersInIdOrder)
{
    const SampleFiles files;
    NativeFunctionHarness harness;

    // c is stored before a, yet the listing is a then c. The second store of a replaces its file
    // and every one of its settings.
    harness.call (&NativeFunctions::setMidiSample, files.resolve (R"([{"id": "c", "filePath": "$DIR/song.mid"}])"));
    harness.call (&NativeFunctions::setMidiSample, files.resolve (originalArguments));
    const auto reply = harness.call (&NativeFunctions::setMidiSample,
                                     files.resolve (R"([{"id": "a", "filePath": "$DIR/song.MID", "triggerNoteNumber": 36, "isOneShot": false, "quantize": 0}])"));

    EXPECT_EQ (reply, files.resolve (NativeFunctionHarness::stateReply (songInfo ("a", "$DIR/song.MID", 36, false, 0) + ", "
                                                                        + songInfo ("c", "$DIR/song.mid", -1, false, -1))));
    ASSERT_EQ (harness.processor.samples.size(), 2u);

    // samples is keyed by id, and firstTrack must point at track 0 of the stored sample's own
    // midiFile, the object that lives in the map.
    const auto& stored = harness.processor.samples.at ("a");
    EXPECT_EQ (stored.id, "a");
    ASSERT_NE (stored.firstTrack, nullptr);
    EXPECT_EQ (stored.firstTrack, stored.midiFile.getTrack (0)) << "the first track is the stored sample's own";
}

TEST (SetMidiSample, KeepsTheStoredSampleWhenItsFileHasGone)
{
    const SampleFiles files;
    NativeFunctionHarness harness;

    const auto copy = files.folder.getChildFile ("copy.mid");
    ASSERT_TRUE (files.folder.getChildFile ("original.mid").copyFileTo (copy));
    harness.call (&NativeFunctions::setMidiSample, files.resolve (R"([{"id": "a", "filePath": "$DIR/copy.mid", "triggerNoteNumber": 60}])"));
    const auto before = harness.getState();
    // The file is deleted after it was loaded, so the replacement below fails the existence check.
    ASSERT_TRUE (copy.deleteFile());

    EXPECT_EQ (harness.call (&NativeFunctions::setMidiSample, files.resolve (R"([{"id": "a", "filePath": "$DIR/copy.mid", "triggerNoteNumber": 61}])")),
               files.resolve (errorReply ("MIDI file does not exist: $DIR/copy.mid")));
    EXPECT_EQ (harness.getState(), before);
    // The earlier sample keeps its loaded track: original.mid's four note events plus one more,
    // five in all.
    EXPECT_EQ (harness.processor.samples.at ("a").firstTrack->getNumEvents(), 5);
}

TEST (SetMidiSample, AnswersForAPathToSomethingOtherThanARegularFileAsForAFileWithoutEvents)
{
    const SampleFiles files;
    const auto& folder = files.folder;
    // A FIFO, a socket and a link to /dev/zero all carry a .mid name and pass the extension check,
    // but none is a regular file; the link to song.mid is followed and loads normally.
    SpecialFiles::makeFifo (folder.getChildFile ("pipe.mid"));
    SpecialFiles::makeSocket (folder.getChildFile ("socket.mid"));
    SpecialFiles::makeLink (folder.getChildFile ("zero.mid"), "/dev/zero");
    SpecialFiles::makeLink (folder.getChildFile ("link.mid"), folder.getChildFile ("song.mid").getFullPathName());

    struct Case
    {
        juce::String filePath, expectedReply;
    };

    const auto noEvents = errorReply ("Failed to load MIDI file or file contains no events");

    const std::vector<Case> cases {
        { "$DIR/pipe.mid",    noEvents },
        { "$DIR/socket.mid",  noEvents },
        { "$DIR/zero.mid",    noEvents },
        { "/dev/zero",        errorReply ("File must have .mid or .midi extension") },   // the earlier checks come first, as ever
        { "$DIR/link.mid",    songReply (-1, false, -1, "link.mid") },
    };

    for (const auto& c : cases)
    {
        const auto path = files.resolve (c.filePath);
        SCOPED_TRACE (path);

        NativeFunctionHarness harness;
        harness.call (&NativeFunctions::setMidiSample, files.resolve (originalArguments));
        const auto before = harness.getState();

        juce::String reply;
        // returned must be true, meaning the call finished within the limit instead of waiting on
        // the special file; the release lambda frees a reader that is left waiting.
        const auto returned = SpecialFiles::returnsWithin (SpecialFiles::blockedAfter,
            [&] { reply = harness.call (&NativeFunctions::setMidiSample, R"([{"id": "a", "filePath": ")" + path + R"("}])"); },
            [&] { SpecialFiles::releaseReaderOf (juce::File (path)); });
        ASSERT_TRUE (returned) << "setMidiSample waited on " << path;

        EXPECT_EQ (reply, files.resolve (c.expectedReply));
        // A failed load leaves the original sample listed; the link's success replaces it.
        EXPECT_EQ (harness.getState(), reply.startsWith ("{\"err\"") ? before : reply);
    }
}

TEST (SetMidiSample, ListsAFileWithAConductorTrackWithTheEventsAndEndOfAllItsTracks)
{
    const SampleFiles files;
    NativeFunctionHarness harness;

    // The conductor's tempo, two note-ons, two note-offs and one end of track.
    EXPECT_EQ (harness.call (&NativeFunctions::setMidiSample, files.resolve (R"([{"id": "a", "filePath": "$DIR/conductor.mid", "quantize": 0}])")),
               files.resolve (NativeFunctionHarness::stateReply (R"({"id": "a", "filePath": "$DIR/conductor.mid", "triggerNoteNumber": -1, )"
                                                                 R"("isOneShot": false, "ppq": 96, "quantize": 0, "numEvents": 6, "endTime": 96.0})")));

    const auto& stored = harness.processor.samples.at ("a");
    // For a multi-track file, firstTrack points at mergedTracks, the stored sample's merged
    // sequence, rather than at track 0 of midiFile.
    EXPECT_EQ (stored.firstTrack, stored.mergedTracks.get()) << "the first track is the stored sample's own";
}

TEST (GetMidiSamples, IgnoresItsArguments)
{
    const SampleFiles files;
    NativeFunctionHarness harness;
    harness.call (&NativeFunctions::setMidiSample, files.resolve (originalArguments));
    const auto expected = files.resolve (NativeFunctionHarness::stateReply (originalInfo));

    // Even an object that names an id does not filter the listing.
    for (auto* arguments : { "[]", "[5]", "[\"x\"]", "[[1]]", "[{\"id\": \"a\"}]", "[null, {}]" })
        EXPECT_EQ (harness.call (&NativeFunctions::getMidiSamples, arguments), expected) << arguments;
}

//==============================================================================
// A restore keeps the samples whose files it cannot read, and "getMidiSamples" tries their
// files again: a sample whose drive was not mounted when the project opened comes back when
// the editor is opened after the drive is.
namespace
{
    /** A project with two samples: "a" of song.mid, started by note 40, and "m" of back.mid,
        started by note 36, not one-shot, not quantised: values that differ from the restore's
        defaults. The text is exactly what a save writes. */
    juce::String projectText (const SampleFiles& files)
    {
        // Only song.mid exists at restore time; back.mid is written later by writeBackMid, which
        // makes m the sample whose file cannot be read yet.
        return files.resolve (R"(<?xml version="1.0" encoding="UTF-8"?> <MIDI_SAMPLES PASS_MIDI_THROUGH="0">)"
                              R"(<SAMPLE id="a" filePath="$DIR/song.mid" triggerNoteNumber="40" isOneShot="1" quantize="0"/>)"
                              R"(<SAMPLE id="m" filePath="$DIR/back.mid" triggerNoteNumber="36" isOneShot="0" quantize="0"/>)"
                              R"(</MIDI_SAMPLES>)");
    }

    /** Restores a saved text into the harness's processor, as a host opening the project. */
    void restore (NativeFunctionHarness& harness, const juce::String& text)
    {
        const auto block = makeStateBlock (text);
        // makeStateBlock wraps the text as a saved state block, as a host would hand it back.
        harness.processor.setStateInformation (block.getData(), (int) block.getSize());
    }

    /** back.mid: one note 62 of one quarter note, 192 ticks per quarter note. */
    void writeBackMid (const SampleFiles& files)
    {
        files.folder.writeBytes ("back.mid", makeRawMidiFile (0, 192, { makeNoteTrackBody (62, 192) }));
    }

    // m's file-derived fields (ppq 192, 3 events, end 192.0) appear only once back.mid has been
    // written; n is the same file added again under id n.
    const juce::String listedA = songInfo ("a", "$DIR/song.mid", 40, true, 0);
    const juce::String listedM = R"({"id": "m", "filePath": "$DIR/back.mid", "triggerNoteNumber": 36, "isOneShot": false, )"
                                 R"("ppq": 192, "quantize": 0, "numEvents": 3, "endTime": 192.0})";
    const juce::String reAddedN = R"({"id": "n", "filePath": "$DIR/back.mid", "triggerNoteNumber": 36, "isOneShot": false, )"
                                  R"("ppq": 192, "quantize": 0, "numEvents": 3, "endTime": 192.0})";

    juce::String savedText (ZarnMidiPlayerAudioProcessor& processor)
    {
        juce::MemoryBlock block;
        processor.getStateInformation (block);
        // The layout read here is 8 header bytes, the UTF-8 text and a terminating zero, so the
        // text is size − 9 bytes starting at offset 8; a block of 9 bytes or fewer gives an empty
        // string.
        return block.getSize() > 9 ? juce::String::fromUTF8 (static_cast<const char*> (block.getData()) + 8, (int) block.getSize() - 9)
                                   : juce::String();
    }

    /** The output of the transport's first block, with note 36 arriving at its start. */
    std::vector<TimedBytes> firstBlockWithNote36 (ZarnMidiPlayerAudioProcessor& processor)
    {
        // A play head at position 0, 48 kHz and 512-sample blocks; it is detached after the block
        // because it is a local that goes out of scope.
        FakePlayHead playHead;
        playHead.moveTo (0.0);
        processor.setPlayConfigDetails (0, 0, 48000.0, 512);
        processor.setPlayHead (&playHead);

        // Note 36 at sample 0 starts every sample triggered by 36, and each of them begins with
        // note 62. The input note is not passed through, since the project saves pass-through as
        // off.
        auto out = processOneBlock (processor, 512, { { 0, Bytes::noteOn (1, 36) } });
        processor.setPlayHead (nullptr);
        return out;
    }
}

TEST (GetMidiSamples, ListsAndPlaysARememberedSampleOnceItsFileCanBeReadWithItsSavedSettings)
{
    struct Case
    {
        const char* what;
        bool reAddsACopy;                          // the user adds the file again, as a new row, before the list is asked for
        juce::String listed;                       // the samples listed once the file is back
        std::vector<TimedBytes> played;            // the first block with the trigger note
    };

    const std::vector<Case> cases {
        { "the file is back: the sample is listed and plays",
          false, listedA + ", " + listedM, { { 0, Bytes::noteOn (1, 62) } } },
        { "the file is back and was added again: two rows, and both play",
          true, listedA + ", " + listedM + ", " + reAddedN, { { 0, Bytes::noteOn (1, 62) }, { 0, Bytes::noteOn (1, 62) } } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const SampleFiles files;
        const auto project = projectText (files);

        NativeFunctionHarness harness;
        restore (harness, project);
        // Right after the restore only a is listed, because back.mid does not exist yet.
        ASSERT_EQ (harness.getState(), files.resolve (NativeFunctionHarness::stateReply (listedA)));

        writeBackMid (files);

        if (c.reAddsACopy)
        {
            // setMidiSample's reply lists a and n but not m, even though back.mid now reads: the
            // remembered m is tried again on getMidiSamples, not here.
            EXPECT_EQ (harness.call (&NativeFunctions::setMidiSample,
                                     files.resolve (R"([{"id": "n", "filePath": "$DIR/back.mid", "triggerNoteNumber": 36, "quantize": 0}])")),
                       files.resolve (NativeFunctionHarness::stateReply (listedA + ", " + reAddedN)));
        }

        // Once the list is requested, m comes back in id order between a and n.
        EXPECT_EQ (harness.getState(), files.resolve (NativeFunctionHarness::stateReply (c.listed)));
        // A second request gives the same list, so a sample tried again is not added twice.
        EXPECT_EQ (harness.getState(), files.resolve (NativeFunctionHarness::stateReply (c.listed))) << "listed once";

        ASSERT_EQ (harness.processor.samples.count ("m"), 1u);
        const auto& back = harness.processor.samples.at ("m");
        EXPECT_EQ (back.firstTrack, back.midiFile.getTrack (0)) << "the first track is the stored sample's own";
        // m and n are both triggered by note 36, so with n re-added two note-ons of 62 go out at
        // sample 0.
        EXPECT_EQ (firstBlockWithNote36 (harness.processor), c.played);

        if (! c.reAddsACopy)
        {
            // The retried m is saved with its restored trigger note, one-shot flag and quantize,
            // so the text matches the project exactly.
            EXPECT_EQ (savedText (harness.processor), project) << "saved as before";
            continue;
        }

        // Every row can be removed, and a removed row does not come back.
        harness.call (&NativeFunctions::removeMidiSample, R"([{"id": "m"}])");
        EXPECT_EQ (harness.getState(), files.resolve (NativeFunctionHarness::stateReply (listedA + ", " + reAddedN)));
        harness.call (&NativeFunctions::removeMidiSample, R"([{"id": "n"}])");
        EXPECT_EQ (harness.getState(), files.resolve (NativeFunctionHarness::stateReply (listedA)));
        // Once both rows are removed, the saved state no longer names back.mid, so the remembered
        // entry is gone as well.
        EXPECT_FALSE (savedText (harness.processor).contains ("back.mid"));
    }
}

TEST (GetMidiSamples, KeepsARememberedSampleWhoseFileStillCannotBeReadAndWritesItBackUnchanged)
{
    struct Case
    {
        const char* what;
        std::function<void (const SampleFiles&)> makeUnreadable;
    };

    // Each case leaves back.mid unreadable in a different way: missing, a directory, text, a MIDI
    // file without events, or a FIFO that would block a reader.
    const std::vector<Case> cases {
        { "still missing",                 [] (const SampleFiles&) {} },
        { "a directory",                   [] (const SampleFiles& f) { f.folder.getChildFile ("back.mid").createDirectory(); } },
        { "a text file",                   [] (const SampleFiles& f) { f.folder.writeText ("back.mid", "not MIDI"); } },
        { "a MIDI file without events",    [] (const SampleFiles& f) { f.folder.writeBytes ("back.mid", makeRawMidiFile (0, 96, { {} })); } },
        { "a FIFO",                        [] (const SampleFiles& f) { SpecialFiles::makeFifo (f.folder.getChildFile ("back.mid")); } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const SampleFiles files;
        const auto project = projectText (files);

        NativeFunctionHarness harness;
        restore (harness, project);
        c.makeUnreadable (files);

        juce::String listing;
        const auto returned = SpecialFiles::returnsWithin (SpecialFiles::blockedAfter,
                                                           [&] { listing = harness.getState(); },
                                                           [&] { SpecialFiles::releaseReaderOf (files.folder.getChildFile ("back.mid")); });
        ASSERT_TRUE (returned) << "getMidiSamples waited on the file";

        // Only a is listed; m stays remembered but hidden while its file fails to load.
        EXPECT_EQ (listing, files.resolve (NativeFunctionHarness::stateReply (listedA)));
        // Note 36 would start m, so an empty block shows that a sample which is not listed is not
        // played.
        EXPECT_TRUE (firstBlockWithNote36 (harness.processor).empty()) << "nothing plays that is not listed";
        // The save still names m with all its saved settings, exactly as restored.
        EXPECT_EQ (savedText (harness.processor), project) << "written back unchanged";

        // Tried again at every request: once the file reads, the sample is back.
        files.folder.getChildFile ("back.mid").deleteRecursively();
        writeBackMid (files);
        // The same harness now lists m as well, showing that the file was tried again on this
        // request.
        EXPECT_EQ (harness.getState(), files.resolve (NativeFunctionHarness::stateReply (listedA + ", " + listedM)));
    }
}
