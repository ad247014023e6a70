/*
 * Tests MidiSample's loading, copying and merging, and the processor's sample collection and
 * playback, by writing small MIDI files into a temporary folder and checking what gets loaded. The
 * constructor takes a path and fills midiFile, ppq and firstTrack; firstTrack points either into
 * midiFile or to the owned mergedTracks sequence, and the copy, move and swap tests check that it
 * always points into the sample's own storage. Later tests add samples to a
 * ZarnMidiPlayerAudioProcessor, drive it with a FakePlayHead block by block and compare each
 * block's MIDI output with the expected timed bytes.
 */
#include "MidiSample.h"
#include "PluginProcessor.h"
#include "support/FakePlayHead.h"
#include "support/MidiEvents.h"
#include "support/MidiFixtures.h"
#include "support/SpecialFiles.h"

#include <gtest/gtest.h>

#include <filesystem>

using namespace MidiFixtures;

namespace
{
    using ByteVector = std::vector<juce::uint8>;

    // A track with a tempo, a metre and an end of track but no note. The loader cases show that a
    // format 1 file whose first track looks like this plays all its tracks merged.
    // makeLoadedSample puts it second, so that those samples stay unmerged.
    const ByteVector tempoTrackBody {
        0x00, 0xff, 0x51, 0x03, 0x07, 0xa1, 0x20,          // 120 bpm
        0x00, 0xff, 0x58, 0x04, 0x04, 0x02, 0x18, 0x08,    // 4/4
        0x00, 0xff, 0x2f, 0x00
    };

    // Joins the parts in the order given; an empty part adds nothing.
    ByteVector concatenate (std::initializer_list<ByteVector> parts)
    {
        ByteVector out;
        for (const auto& p : parts)
            out.insert (out.end(), p.begin(), p.end());
        return out;
    }

    // Byte order of RIFF sizes, lowest byte first: 0x01020304 gives 04 03 02 01. Bits above 32 are
    // dropped.
    ByteVector littleEndian32 (size_t value)
    {
        return { (juce::uint8) value, (juce::uint8) (value >> 8), (juce::uint8) (value >> 16), (juce::uint8) (value >> 24) };
    }

    // Builds "RIFF", size, "RMID", paddingWords zero words, "data", size, then the file. The outer
    // size counts everything after it, so a 30-byte file with no padding gives a body of 4 + 4 + 4
    // + 30 = 42 bytes. The MThd header starts after 20 bytes (five words); with paddingWords 4 it
    // starts after 36 bytes (nine words), and the cases expect that file not to load.
    ByteVector riffWrapped (const ByteVector& smf, int paddingWords = 0)
    {
        ByteVector padding ((size_t) paddingWords * 4, 0);
        const ByteVector data { 'd', 'a', 't', 'a' };
        const auto body = concatenate ({ { 'R', 'M', 'I', 'D' }, padding, data, littleEndian32 (smf.size()), smf });
        return concatenate ({ { 'R', 'I', 'F', 'F' }, littleEndian32 (body.size()), body });
    }

    // The cases expect its single track to load with three events at 480 ticks per quarter note.
    ByteVector formatZero480()     { return makeRawMidiFile (0, 480, { makeNoteTrackBody (60, 480) }); }

    // One file for the loader test and what loading it must give.
    struct LoaderCase
    {
        const char* what;
        // Writes the file into the shared folder, or makes some other kind of path, and returns
        // the path handed to the constructor.
        std::function<juce::String (const TemporaryFolder&)> makePath;
        // Expected midiFile.getNumTracks().
        int tracks;
        int firstTrackEvents;     // -1: no first track
        // Expected ppq as an int. It can be negative: an SMPTE word, or the value the failed loads
        // keep.
        int ppq;
        bool merged = false;      // the first track is every track merged, not track 0
    };

    // Writes the bytes and returns the full path, which the tests also compare with
    // sample.filePath.
    juce::String writeFile (const TemporaryFolder& folder, const char* name, const ByteVector& bytes)
    {
        return folder.writeBytes (name, bytes).getFullPathName();
    }
}

// For every case the path is kept as given. firstTrack is null exactly when no track was read, and
// otherwise it is the merged sequence or track 0. Loading never touches id, triggerNoteNumber,
// isOneShot or quantize. 0xE250 read as a signed 16-bit word is 57936 − 65536 = −7600.
TEST (MidiSampleLoader, ReportsTheTracksFirstTrackAndTicksPerQuarterNoteOfEachKindOfFile)
{
    const std::vector<LoaderCase> cases {
        { "format 0, division 480",
          [] (auto& f) { return writeFile (f, "a.mid", formatZero480()); }, 1, 3, 480 },
        { "format 1 with a tempo track and two note tracks: the tracks merged, one end of track",
          [] (auto& f) { return writeFile (f, "b.mid", makeRawMidiFile (1, 96, { tempoTrackBody, makeNoteTrackBody (60, 96), makeNoteTrackBody (64, 96, 10) })); },
          3, 7, 96, true },
        { "format 1 whose first track has a note: track 0 only",
          [] (auto& f) { return writeFile (f, "b0.mid", makeRawMidiFile (1, 96, { makeNoteTrackBody (60, 96), makeNoteTrackBody (64, 96, 10) })); },
          2, 3, 96 },
        { "format 2 with a tempo track and a note track: track 0 only",
          [] (auto& f) { return writeFile (f, "b2.mid", makeRawMidiFile (2, 96, { tempoTrackBody, makeNoteTrackBody (60, 96) })); },
          2, 3, 96 },
        { "cut off inside the second track chunk keeps the first track",
          [] (auto& f)
          {
              // A tempo track then a note track; the last four bytes cut into the second chunk.
              auto bytes = makeRawMidiFile (1, 96, { tempoTrackBody, makeNoteTrackBody (60, 96) });
              // Only the tempo track survives. Its three events form a file of one track, and the
              // case expects track 0 as it is, not a merged sequence, even though that track holds
              // no note.
              bytes.resize (bytes.size() - 4);
              return writeFile (f, "cut.mid", bytes);
          }, 1, 3, 96 },
        { "cut off inside the first track chunk keeps nothing",
          [] (auto& f)
          {
              // Cutting two bytes from the only chunk leaves no complete track, so there is no
              // first track and ppq keeps the default that the other failed loads also show.
              auto bytes = formatZero480();
              bytes.resize (bytes.size() - 2);
              return writeFile (f, "cut0.mid", bytes);
          }, 0, -1, 480 },
        { "SMPTE time format word 0xE250 is kept as a negative number",
          [] (auto& f) { return writeFile (f, "smpte.mid", makeRawMidiFile (0, 0xe250, { makeNoteTrackBody (60, 40) })); }, 1, 3, -7600 },
        { "RIFF wrapper",
          [] (auto& f) { return writeFile (f, "riff.mid", riffWrapped (formatZero480())); }, 1, 3, 480 },
        { "RIFF wrapper with the header further than eight words in",
          [] (auto& f) { return writeFile (f, "riff-far.mid", riffWrapped (formatZero480(), 4)); }, 0, -1, -6360 },
        { "an empty track chunk is still a track",
          [] (auto& f) { return writeFile (f, "empty-track.mid", makeRawMidiFile (2, 96, { {}, makeNoteTrackBody (60, 96) })); }, 2, 0, 96 },
        { "format 1 with an empty first track: the tracks merged",
          [] (auto& f) { return writeFile (f, "empty-first.mid", makeRawMidiFile (1, 96, { {}, makeNoteTrackBody (60, 96) })); }, 2, 3, 96, true },
        { "format 1 with two empty tracks: merged, and still no events",
          [] (auto& f) { return writeFile (f, "empty-both.mid", makeRawMidiFile (1, 96, { {}, {} })); }, 2, 0, 96, true },
        { "chunks beyond the announced number are ignored",
          [] (auto& f) { return writeFile (f, "extra.mid", makeRawMidiFile (1, 96, { tempoTrackBody, makeNoteTrackBody (60, 96) }, 1)); }, 1, 3, 96 },
        { "an invalid header (format 0 announcing two tracks) keeps the default time format",
          [] (auto& f) { return writeFile (f, "bad-header.mid", makeRawMidiFile (0, 480, { makeNoteTrackBody (60, 96), makeNoteTrackBody (62, 96) })); },
          0, -1, -6360 },
        { "a text file named .mid",
          [] (auto& f) { return f.writeText ("text.mid", "This is not a MIDI file at all.\n").getFullPathName(); }, 0, -1, -6360 },
        { "an empty file",
          [] (auto& f) { return writeFile (f, "empty.mid", {}); }, 0, -1, -6360 },
        { "a missing path",
          [] (auto& f) { return f.getChildFile ("missing.mid").getFullPathName(); }, 0, -1, -6360 },
        { "a directory",
          [] (auto& f) { auto dir = f.getChildFile ("folder.mid"); dir.createDirectory(); return dir.getFullPathName(); }, 0, -1, -6360 },
        { "the empty path",
          [] (auto&) { return juce::String(); }, 0, -1, -6360 },
    };

    // One folder serves every case; each case writes under its own name, so no case sees another's
    // file.
    const TemporaryFolder folder;

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto path = c.makePath (folder);
        // The constructor does the whole load synchronously; there is no separate load call to
        // make before checking.
        const MidiSample sample (path);

        EXPECT_EQ (sample.filePath, path);
        EXPECT_EQ (sample.midiFile.getNumTracks(), c.tracks);
        EXPECT_EQ ((int) sample.ppq, c.ppq);

        // A negative count marks the cases where nothing loads: no first track, and nothing
        // playable.
        if (c.firstTrackEvents < 0)
        {
            EXPECT_EQ (sample.firstTrack, nullptr);
            EXPECT_FALSE (sample.hasPlayableTrack());
        }
        else
        {
            ASSERT_NE (sample.firstTrack, nullptr);
            // The pointer's identity shows where the first track lives: the owned merged sequence,
            // or the track inside midiFile.
            EXPECT_EQ (sample.firstTrack, c.merged ? sample.mergedTracks.get() : sample.midiFile.getTrack (0));
            EXPECT_EQ (sample.firstTrack->getNumEvents(), c.firstTrackEvents);
            // In these cases a sample is playable exactly when its first track has any event; the
            // empty-track cases load a track yet are not playable.
            EXPECT_EQ (sample.hasPlayableTrack(), c.firstTrackEvents > 0);
        }

        // mergedTracks is allocated only when the tracks were merged, never left behind for a
        // plain file.
        EXPECT_EQ (sample.mergedTracks != nullptr, c.merged);

        // The loader leaves the settings at their defaults.
        EXPECT_EQ (sample.id, juce::String());
        // -1 is the trigger note a freshly loaded sample keeps, next to one-shot on and quantize
        // 0.
        EXPECT_EQ (sample.triggerNoteNumber, -1);
        EXPECT_TRUE (sample.isOneShot);
        EXPECT_EQ (sample.quantize, 0);
    }
}

// A note-on for a note that is already sounding gets a note-off inserted at its own tick, on the
// same channel and note, before it.
TEST (MidiSampleLoader, InsertsAMatchingNoteOffBeforeARepeatedNoteOn)
{
    const TemporaryFolder folder;
    const ByteVector body {
        0x00, 0x91, 60, 100,     // note-on, channel 2
        0x60, 0x91, 60, 90,      // the same note again at tick 96, no note-off between
        0x60, 0x81, 60, 0,       // one note-off at tick 192
        0x00, 0xff, 0x2f, 0x00
    };
    // The delta 0x60 is 96 ticks: note-on at 0, again at 96, note-off at 192, then end of track.
    // Four events in the file become five after loading.
    const MidiSample sample (folder.writeBytes ("repeat.mid", makeRawMidiFile (0, 96, { body })).getFullPathName());

    ASSERT_NE (sample.firstTrack, nullptr);
    ASSERT_EQ (sample.firstTrack->getNumEvents(), 5);   // one more than in the file

    // Index 1 is the inserted note-off at tick 96, between the first note-on (index 0) and the
    // re-strike (index 2).
    const auto& inserted = sample.firstTrack->getEventPointer (1)->message;
    EXPECT_TRUE (inserted.isNoteOff());
    // Status 0x91 carries channel nibble 1, which JUCE numbers from 1, so the channel is 2.
    EXPECT_EQ (inserted.getChannel(), 2);
    EXPECT_EQ (inserted.getNoteNumber(), 60);
    EXPECT_EQ (inserted.getTimeStamp(), 96.0);
    EXPECT_TRUE (sample.firstTrack->getEventPointer (2)->message.isNoteOn());
    EXPECT_EQ (sample.firstTrack->getEventPointer (2)->message.getVelocity(), 90);
}

// When the file already ends the note at the re-strike tick, the loader must insert nothing; it
// only has to rely on the reader's ordering.
TEST (MidiSampleLoader, PutsANoteOffBeforeANoteOnOfTheSameNoteAtTheSameTick)
{
    // JUCE's reader keeps each track in time order and, within one tick, moves a note-on after
    // a note-off of the same note and channel, so a re-struck note is not cut off at once.
    const TemporaryFolder folder;
    const ByteVector body {
        0x00, 0x90, 60, 100,
        0x60, 0x90, 60, 100,     // tick 96: the re-strike written before ...
        0x00, 0x80, 60, 0,       // ... the note-off that ends the first note
        0x60, 0x80, 60, 0,
        0x00, 0xff, 0x2f, 0x00
    };
    const MidiSample sample (folder.writeBytes ("restrike.mid", makeRawMidiFile (0, 96, { body })).getFullPathName());

    ASSERT_NE (sample.firstTrack, nullptr);
    // Four note events and the end of track, exactly as written, so nothing was added.
    ASSERT_EQ (sample.firstTrack->getNumEvents(), 5);   // no note-off inserted
    EXPECT_TRUE (sample.firstTrack->getEventPointer (1)->message.isNoteOff());
    EXPECT_EQ (sample.firstTrack->getEventPointer (1)->message.getTimeStamp(), 96.0);
    EXPECT_TRUE (sample.firstTrack->getEventPointer (2)->message.isNoteOn());
    EXPECT_EQ (sample.firstTrack->getEventPointer (2)->message.getTimeStamp(), 96.0);
}

// The loader must stop parsing at 200 MiB. A chunk that runs past that limit is treated as cut
// short, not read.
TEST (MidiSampleLoader, ParsesOnlyTheFirst200MiBOfAFile)
{
    // The second track chunk ends beyond the limit, so it counts as cut short. The file is sparse.
    constexpr size_t limit = 200 * 1024 * 1024;
    const TemporaryFolder folder;

    // The fourth argument is the announced track count: two are announced but only one body is
    // written, so the second chunk header is appended by hand.
    auto head = makeRawMidiFile (1, 96, { makeNoteTrackBody (60, 96) }, 2);
    // The chunk body starts after head plus the eight header bytes added below, so it ends at
    // head.size() + 8 + (limit − head.size()) = limit + 8.
    const auto secondChunkBodySize = limit - head.size();     // ends 8 bytes past the limit
    head.insert (head.end(), { 'M', 'T', 'r', 'k' });
    // Chunk lengths are big-endian: shifts 24, 16, 8 and 0 write the most significant byte first.
    for (int shift = 24; shift >= 0; shift -= 8)
        head.push_back ((juce::uint8) (secondChunkBodySize >> shift));

    const auto file = folder.writeBytes ("huge.mid", head);
    // Extends the file with zero bytes to its full announced length without writing them out.
    std::filesystem::resize_file (file.getFullPathName().toStdString(), head.size() + secondChunkBodySize);

    const MidiSample sample (file.getFullPathName());
    // Only the first chunk counts as a track, and its three events load normally.
    EXPECT_EQ (sample.midiFile.getNumTracks(), 1);
    ASSERT_NE (sample.firstTrack, nullptr);
    EXPECT_EQ (sample.firstTrack->getNumEvents(), 3);
}

namespace
{

    // One path of a special kind, and whether loading through it must give a playable sample.
    struct SpecialFileCase
    {
        const char* what;
        std::function<juce::String (const TemporaryFolder&)> makePath;
        bool loads;
    };
}

// Paths that are not regular files (FIFOs, devices, sockets, directories, dangling links, links to
// any of these) must load nothing and must not block. Links, including a chain of two, that end at
// a regular MIDI file load it.
TEST (MidiSampleLoader, ReadsOnlyRegularFilesAndFollowsSymbolicLinks)
{
    const std::vector<SpecialFileCase> cases {
        { "a FIFO",                            [] (auto& f) { return SpecialFiles::makeFifo (f.getChildFile ("pipe.mid")).getFullPathName(); }, false },
        { "a character device",                [] (auto&)   { return juce::String ("/dev/zero"); },                                             false },
        { "a link to a character device",      [] (auto& f) { return SpecialFiles::makeLink (f.getChildFile ("zero.mid"), "/dev/zero").getFullPathName(); }, false },
        { "a link to a FIFO",                  [] (auto& f) { return SpecialFiles::makeLink (f.getChildFile ("to-pipe.mid"),
                                                                                              SpecialFiles::makeFifo (f.getChildFile ("pipe2.mid")).getFullPathName())
                                                                        .getFullPathName(); }, false },
        { "a socket",                          [] (auto& f) { return SpecialFiles::makeSocket (f.getChildFile ("socket.mid")).getFullPathName(); }, false },
        { "a link to a directory",             [] (auto& f) { auto dir = f.getChildFile ("dir"); dir.createDirectory();
                                                              return SpecialFiles::makeLink (f.getChildFile ("dir.mid"), dir.getFullPathName()).getFullPathName(); }, false },
        { "a link to nothing",                 [] (auto& f) { return SpecialFiles::makeLink (f.getChildFile ("dangling.mid"), f.getChildFile ("none.mid").getFullPathName())
                                                                        .getFullPathName(); }, false },
        { "a link to a MIDI file",             [] (auto& f) { return SpecialFiles::makeLink (f.getChildFile ("link.mid"),
                                                                                              writeFile (f, "real.mid", formatZero480())).getFullPathName(); }, true },
        { "a link to a link to a MIDI file",   [] (auto& f) { return SpecialFiles::makeLink (f.getChildFile ("link2.mid"),
                                                                                              SpecialFiles::makeLink (f.getChildFile ("link1.mid"),
                                                                                                                      writeFile (f, "real1.mid", formatZero480())).getFullPathName())
                                                                        .getFullPathName(); }, true },
    };

    const TemporaryFolder folder;

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto path = c.makePath (folder);
        std::unique_ptr<MidiSample> sample;

        // The load runs inside SpecialFiles::returnsWithin with the blockedAfter limit. The second
        // callback releases a reader of the path, so a loader stuck on a FIFO can be freed and the
        // test does not hang.
        const auto returned = SpecialFiles::returnsWithin (SpecialFiles::blockedAfter,
                                                           [&] { sample = std::make_unique<MidiSample> (path); },
                                                           [&] { SpecialFiles::releaseReaderOf (juce::File (path)); });
        // An assertion, not an expectation: when the loader did not return, sample may still be
        // null, and the checks below would dereference it.
        ASSERT_TRUE (returned) << "the loader waited on " << path;

        EXPECT_EQ (sample->filePath, path);
        EXPECT_EQ (sample->hasPlayableTrack(), c.loads);

        if (c.loads)
        {
            // 480 is formatZero480's division, read through the link.
            EXPECT_EQ (sample->ppq, 480);
            EXPECT_EQ (sample->firstTrack->getNumEvents(), 3);
        }
        else
        {
            EXPECT_EQ (sample->midiFile.getNumTracks(), 0);
            EXPECT_EQ (sample->firstTrack, nullptr);
            // Refused paths keep the same default time format as the unreadable files in the
            // loader cases.
            EXPECT_EQ ((int) sample->ppq, -6360);
        }
    }
}

//==============================================================================
namespace
{
    // A format 1 file with the note track first and the tempo track second, so the first track
    // holds a note and the sample is not merged. ticks sets both the division and the note's
    // length. The settings are changed from their defaults so that a copy that drops one of them
    // shows up in expectSameContent.
    MidiSample makeLoadedSample (const TemporaryFolder& folder, const juce::String& name, int note, int ticks = 96)
    {
        MidiSample sample (folder.writeBytes (name, makeRawMidiFile (1, (juce::uint16) ticks, { makeNoteTrackBody (note, ticks), tempoTrackBody })).getFullPathName());
        sample.id = name;
        sample.triggerNoteNumber = note;
        sample.isOneShot = false;
        sample.quantize = -2;
        return sample;
    }

    // Compares every setting and every event of every track by timestamp and raw bytes, but not
    // the firstTrack or mergedTracks pointers; each test checks those itself. ASSERT_EQ inside
    // this void helper returns from the helper only, so a count mismatch skips the event loop and
    // the test goes on.
    void expectSameContent (const MidiSample& a, const MidiSample& b)
    {
        EXPECT_EQ (a.id, b.id);
        EXPECT_EQ (a.filePath, b.filePath);
        EXPECT_EQ (a.triggerNoteNumber, b.triggerNoteNumber);
        EXPECT_EQ (a.isOneShot, b.isOneShot);
        EXPECT_EQ (a.ppq, b.ppq);
        EXPECT_EQ (a.quantize, b.quantize);
        EXPECT_EQ (a.midiFile.getTimeFormat(), b.midiFile.getTimeFormat());
        ASSERT_EQ (a.midiFile.getNumTracks(), b.midiFile.getNumTracks());
        for (int t = 0; t < a.midiFile.getNumTracks(); ++t)
        {
            const auto& ta = *a.midiFile.getTrack (t);
            const auto& tb = *b.midiFile.getTrack (t);
            ASSERT_EQ (ta.getNumEvents(), tb.getNumEvents());
            for (int i = 0; i < ta.getNumEvents(); ++i)
            {
                const auto& ma = ta.getEventPointer (i)->message;
                const auto& mb = tb.getEventPointer (i)->message;
                EXPECT_EQ (ma.getTimeStamp(), mb.getTimeStamp());
                // Raw bytes are wrapped in MemoryBlocks so that the whole message, meta data
                // included, compares byte for byte.
                EXPECT_EQ (juce::MemoryBlock (ma.getRawData(), (size_t) ma.getRawDataSize()),
                           juce::MemoryBlock (mb.getRawData(), (size_t) mb.getRawDataSize()));
            }
        }
    }
}

// A copy must own its tracks: firstTrack points into the copy's midiFile, not the source's, and
// stays readable after the source is destroyed.
TEST (MidiSampleCopy, CopyConstructionIsDeepAndOutlivesTheSource)
{
    const TemporaryFolder folder;
    auto source = std::make_unique<MidiSample> (makeLoadedSample (folder, "s.mid", 60));
    const MidiSample copy (*source);

    expectSameContent (copy, *source);
    ASSERT_NE (copy.firstTrack, nullptr);
    EXPECT_EQ (copy.firstTrack, copy.midiFile.getTrack (0));
    // Different addresses for equal content show that the copy is deep, not a shared pointer.
    EXPECT_NE (copy.firstTrack, source->firstTrack);

    // Destroying the source here makes any pointer the copy still shares with it dangle; under a
    // sanitizer, the reads below would catch that.
    source.reset();
    EXPECT_EQ (copy.firstTrack->getNumEvents(), 3);
    EXPECT_EQ (copy.firstTrack->getEventPointer (0)->message.getNoteNumber(), 60);
}

// Assignment over a loaded sample with different notes, division and settings must replace all of
// them. The target's firstTrack must point into its own, new tracks.
TEST (MidiSampleCopy, AssignmentReplacesEveryFieldAndLeavesTheSourceIndependent)
{
    const TemporaryFolder folder;
    MidiSample target = makeLoadedSample (folder, "t.mid", 50, 480);
    auto source = std::make_unique<MidiSample> (makeLoadedSample (folder, "s.mid", 70, 96));
    source->isOneShot = true;
    source->quantize = -1;

    target = *source;
    expectSameContent (target, *source);
    EXPECT_EQ (target.firstTrack, target.midiFile.getTrack (0));
    EXPECT_NE (target.firstTrack, source->firstTrack);

    source.reset();
    EXPECT_EQ (target.firstTrack->getEventPointer (0)->message.getNoteNumber(), 70);

    // Assigning a sample to itself changes nothing.
    const auto* track = target.firstTrack;
    // Assigning through a reference is still self-assignment; it must keep the same track object,
    // not free and re-read it.
    auto& alias = target;
    target = alias;
    EXPECT_EQ (target.firstTrack, track);
    EXPECT_EQ (target.firstTrack->getNumEvents(), 3);

    // Assigning an empty sample leaves no track behind.
    target = MidiSample();
    EXPECT_EQ (target.midiFile.getNumTracks(), 0);
    EXPECT_EQ (target.firstTrack, nullptr);
    EXPECT_EQ (target.filePath, juce::String());
    EXPECT_EQ (target.ppq, 0);
}

// Moves and swaps must hand over the existing track objects, not copy them, so the addresses taken
// before stay valid in the new owner.
TEST (MidiSampleCopy, MovesAndSwapsKeepTheTracksInPlace)
{
    const TemporaryFolder folder;
    MidiSample a = makeLoadedSample (folder, "a.mid", 60);
    const auto* tracksOfA = a.firstTrack;

    MidiSample moved (std::move (a));
    EXPECT_EQ (moved.firstTrack, tracksOfA);
    EXPECT_EQ (moved.midiFile.getTrack (0), tracksOfA);
    EXPECT_EQ (moved.id, "a.mid");

    MidiSample b = makeLoadedSample (folder, "b.mid", 72, 480);
    const auto* tracksOfB = b.firstTrack;
    // The swap exchanges the tracks, ppq and time format in both directions: b gets a's 96-tick
    // track and moved gets b's 480-tick one.
    moved.swapWith (b);
    EXPECT_EQ (moved.firstTrack, tracksOfB);
    EXPECT_EQ (moved.ppq, 480);
    EXPECT_EQ (moved.midiFile.getTimeFormat(), 480);
    EXPECT_EQ (moved.id, "b.mid");
    EXPECT_EQ (b.firstTrack, tracksOfA);
    EXPECT_EQ (b.midiFile.getTrack (0), tracksOfA);
    EXPECT_EQ (b.ppq, 96);
    EXPECT_EQ (b.midiFile.getTimeFormat(), 96);

    MidiSample assigned;
    // Move assignment into an empty sample takes the track over in place, with its settings.
    assigned = std::move (moved);
    EXPECT_EQ (assigned.firstTrack, tracksOfB);
    EXPECT_EQ (assigned.triggerNoteNumber, 72);
}

//==============================================================================
TEST (SampleCollection, WalksIdentifiersInCodePointOrder)
{
    const TemporaryFolder folder;
    ZarnMidiPlayerAudioProcessor processor;

    // é given as its UTF-8 bytes, so the id holds one code point above 127.
    const auto eAcute = juce::String (juce::CharPointer_UTF8 ("\xc3\xa9"));

    for (const auto& id : { juce::String ("a"), juce::String ("B"), eAcute, juce::String ("ab") })
    {
        auto sample = makeLoadedSample (folder, "s.mid", 60);
        sample.id = id;
        processor.addOrReplaceSample (std::move (sample));
    }

    juce::StringArray order;
    // readSamples passes the whole collection to the callback; each key must equal its sample's
    // id.
    processor.readSamples ([&] (const auto& samples)
    {
        for (const auto& [key, sample] : samples)
        {
            EXPECT_EQ (key, sample.id);
            order.add (key);
        }
    });
    EXPECT_EQ (order, juce::StringArray ("B", "a", "ab", eAcute));
}

// Replacing an id that is already present must overwrite the stored sample in place. The map entry
// keeps its address and position, and its fields and track pointer become the replacement's.
TEST (SampleCollection, ReplacementOverwritesEveryFieldInPlace)
{
    const TemporaryFolder folder;
    ZarnMidiPlayerAudioProcessor processor;

    for (auto id : { "1", "2", "3" })
    {
        auto sample = makeLoadedSample (folder, "first.mid", 60, 480);
        sample.id = id;
        processor.addOrReplaceSample (std::move (sample));
    }
    // Taken before the replacement, so the check below proves that no new entry was made.
    const auto* entry = &processor.samples.at ("2");

    auto replacement = makeLoadedSample (folder, "second.mid", 72, 96);
    replacement.id = "2";
    replacement.isOneShot = true;
    replacement.quantize = 0;
    // A copy is kept because replacement is moved from in the next call.
    const MidiSample expected (replacement);
    processor.addOrReplaceSample (std::move (replacement));

    ASSERT_EQ (processor.samples.size(), 3u);
    // Same address, so the entry was assigned over, not erased and reinserted.
    EXPECT_EQ (&processor.samples.at ("2"), entry);
    EXPECT_EQ (std::next (processor.samples.begin())->first, "2");
    expectSameContent (*entry, expected);
    // After the in-place overwrite, the entry's firstTrack must point into its own midiFile, not
    // into the moved-from replacement.
    EXPECT_EQ (entry->firstTrack, entry->midiFile.getTrack (0));
    EXPECT_EQ (entry->filePath, folder.getChildFile ("second.mid").getFullPathName());
    EXPECT_EQ (entry->ppq, 96);
}

// Erasing one entry, and replacing the whole collection, are the only operations here that remove
// samples; the other entries must keep their addresses and their tracks.
TEST (SampleCollection, EraseAndReplaceAllLeaveOtherEntriesWhereTheyAre)
{
    const TemporaryFolder folder;
    ZarnMidiPlayerAudioProcessor processor;

    for (auto id : { "a", "b", "c" })
    {
        auto sample = makeLoadedSample (folder, "s.mid", 60);
        sample.id = id;
        processor.addOrReplaceSample (std::move (sample));
    }
    const auto* a = &processor.samples.at ("a");
    const auto* c = &processor.samples.at ("c");

    // eraseSample reports whether it removed something: true once for "b", then false for the same
    // id and for an unknown one.
    EXPECT_TRUE (processor.eraseSample ("b"));
    EXPECT_FALSE (processor.eraseSample ("b"));
    EXPECT_FALSE (processor.eraseSample ("missing"));
    EXPECT_EQ (&processor.samples.at ("a"), a);
    EXPECT_EQ (&processor.samples.at ("c"), c);
    // Reading c's track after the erase checks that c's firstTrack was not disturbed by removing a
    // neighbour.
    EXPECT_EQ (c->firstTrack->getNumEvents(), 3);

    // A collection built outside the processor and handed over whole; nothing from the old one
    // remains.
    ZarnMidiPlayerAudioProcessor::SampleCollection restored;
    auto sample = makeLoadedSample (folder, "r.mid", 61);
    sample.id = "r";
    // The map's pair constructs its key before its value, so sample.id is copied into the key
    // before the sample is moved into the value.
    restored.emplace (sample.id, std::move (sample));
    processor.replaceSamples (std::move (restored));

    ASSERT_EQ (processor.samples.size(), 1u);
    EXPECT_EQ (processor.samples.begin()->first, "r");
    EXPECT_EQ (processor.samples.begin()->second.firstTrack->getEventPointer (0)->message.getNoteNumber(), 61);
}

//==============================================================================
// Sequencers write format-1 files with a conductor track first (tempo, metre, names, no
// notes) and the notes on the tracks after it. Such a file plays all its tracks merged.
namespace
{
    using Bytes::noteOn;
    using Bytes::noteOff;

    // Meta events without their delta times; makeTrackBody adds the ticks.
    const ByteVector tempo120 { 0xff, 0x51, 0x03, 0x07, 0xa1, 0x20 };
    const ByteVector fourFour { 0xff, 0x58, 0x04, 0x04, 0x02, 0x18, 0x08 };
    const ByteVector trackName { 0xff, 0x03, 0x04, 'S', 'o', 'n', 'g' };
    const ByteVector endOfTrack { 0xff, 0x2f, 0x00 };

    /** Conductor track, then a track on channel 2 and one on channel 3 with events at the same
        ticks (0, 48, 96). The conductor track ends at tick 0 and the note tracks at different
        ticks, so only the last end of track may stay. */
    ByteVector conductorAndTwoNoteTracks (juce::uint16 division = 96)
    {
        return makeRawMidiFile (1, division, {
            makeTrackBody ({ { 0, trackName }, { 0, tempo120 }, { 0, fourFour }, { 0, endOfTrack } }),
            makeTrackBody ({ { 0, noteOn (2, 60) }, { 48, noteOff (2, 60) }, { 48, noteOn (2, 62) }, { 96, noteOff (2, 62) }, { 96, endOfTrack } }),
            makeTrackBody ({ { 0, noteOn (3, 64) }, { 48, noteOn (3, 67) }, { 96, noteOff (3, 64) }, { 96, noteOff (3, 67) }, { 120, endOfTrack } }) });
    }

    // Turns a sequence into comparable tick-and-bytes pairs; timestamps are cut to whole ticks by
    // the uint32 cast.
    std::vector<RawEvent> eventsOf (const juce::MidiMessageSequence& track)
    {
        std::vector<RawEvent> events;
        for (const auto* event : track)
            events.push_back ({ (juce::uint32) event->message.getTimeStamp(),
                                ByteVector (event->message.getRawData(), event->message.getRawData() + event->message.getRawDataSize()) });
        return events;
    }

    /** Three note tracks on channel 1 after a conductor track. Each sounds a chord from tick 0
        and at tick 48 changes to the chord that the next track ends there, then ends it at tick
        96. At tick 48 the three tracks hold twenty events: a program change before the first
        track's note-offs, and one between the second track's note-offs and note-ons. */
    const std::vector<std::vector<int>> handedOverChords { { 60, 64, 67 }, { 62, 65, 69 }, { 59, 63, 66 } };
    // Program 5 on channel 1, a non-note event placed among the note-offs and note-ons at tick 48.
    const ByteVector programChange { 0xc0, 5 };

    // One event per chord note, all at one tick, in the chord's order.
    std::vector<RawEvent> chordEvents (juce::uint32 tick, const std::vector<int>& chord, bool on)
    {
        std::vector<RawEvent> events;
        for (auto note : chord)
            events.push_back ({ tick, on ? noteOn (1, note) : noteOff (1, note) });
        return events;
    }

    std::vector<RawEvent> joined (std::initializer_list<std::vector<RawEvent>> parts)
    {
        std::vector<RawEvent> events;
        for (const auto& part : parts)
            events.insert (events.end(), part.begin(), part.end());
        return events;
    }

    // The conductor track, then tracks 1 to 3. At tick 48 each hands its chord on: c[0] to c[1],
    // c[1] to c[2], c[2] to c[0]. The tracks hold 1 + 3 + 3, 3 + 1 + 3 and 3 + 3 events at tick
    // 48, which makes twenty.
    ByteVector chordsHandedOverBetweenThreeTracks()
    {
        const auto& c = handedOverChords;
        return makeRawMidiFile (1, 96, {
            makeTrackBody ({ { 0, tempo120 }, { 0, endOfTrack } }),
            makeTrackBody (joined ({ chordEvents (0, c[0], true), { { 48, programChange } }, chordEvents (48, c[0], false),
                                     chordEvents (48, c[1], true), chordEvents (96, c[1], false), { { 96, endOfTrack } } })),
            makeTrackBody (joined ({ chordEvents (0, c[1], true), chordEvents (48, c[1], false), { { 48, programChange } },
                                     chordEvents (48, c[2], true), chordEvents (96, c[2], false), { { 96, endOfTrack } } })),
            makeTrackBody (joined ({ chordEvents (0, c[2], true), chordEvents (48, c[2], false),
                                     chordEvents (48, c[0], true), chordEvents (96, c[0], false), { { 96, endOfTrack } } })) });
    }

    /** At tick 48 every note-off comes first, each track's own order kept in both groups; the
        program change that leads the first track stays ahead of its note-offs, the one that
        leads the second track's new chord stays just before it. */
    std::vector<RawEvent> chordsHandedOverMerged()
    {
        // Expected merge at tick 48: track 1's program change, then all note-offs in track order,
        // then the note-ons in track order, with track 2's program change still just before c[2].
        // Only the last end of track is kept.
        const auto& c = handedOverChords;
        return joined ({ { { 0, tempo120 } }, chordEvents (0, c[0], true), chordEvents (0, c[1], true), chordEvents (0, c[2], true),
                         { { 48, programChange } }, chordEvents (48, c[0], false), chordEvents (48, c[1], false), chordEvents (48, c[2], false),
                         chordEvents (48, c[1], true), { { 48, programChange } }, chordEvents (48, c[2], true), chordEvents (48, c[0], true),
                         chordEvents (96, c[1], false), chordEvents (96, c[2], false), chordEvents (96, c[0], false), { { 96, endOfTrack } } });
    }

    /** A note-on written before another note's note-off at one tick, which the reader keeps. */
    const std::vector<RawEvent> noteOnBeforeAnotherNotesOff {
        { 0, noteOn (1, 60) }, { 48, noteOn (1, 62) }, { 48, noteOff (1, 60) }, { 96, noteOff (1, 62) }, { 96, endOfTrack } };

    // One format-1-style file, whether loading it must produce the merged sequence, and the first
    // track it must give.
    struct MergeCase
    {
        const char* what;
        ByteVector file;
        bool merged;
        std::vector<RawEvent> expected;   // the first track
    };
}

namespace MidiFixtures
{
    // Declared in RawEvent's namespace so that argument-dependent lookup finds it and PrintTo when
    // gtest compares and prints vectors of RawEvent.
    bool operator== (const RawEvent& a, const RawEvent& b)    { return a.tick == b.tick && a.bytes == b.bytes; }

    // Prints an event as its tick and its bytes in two-digit hex: tick 48 with 90 3C 64 prints
    // "48: 90 3c 64".
    void PrintTo (const RawEvent& event, std::ostream* os)
    {
        *os << event.tick << ":";
        for (auto b : event.bytes)
            *os << " " << juce::String::toHexString ((int) b).paddedLeft ('0', 2);
    }
}

// Besides the expected events, each case checks that firstTrack is the right object, that the end
// time is the last expected tick, and that every note-on is matched to the first later note-off of
// its note and channel. The merge has to leave these pairings correct.
TEST (MidiSampleLoader, AFormatOneFileWhoseFirstTrackHoldsNoNotePlaysAllItsTracksMerged)
{
    const std::vector<MergeCase> cases {
        { "conductor track and two note tracks: time order, track order at equal ticks, the last end of track only",
          conductorAndTwoNoteTracks(), true,
          { { 0, trackName }, { 0, tempo120 }, { 0, fourFour }, { 0, noteOn (2, 60) }, { 0, noteOn (3, 64) },
            { 48, noteOff (2, 60) }, { 48, noteOn (2, 62) }, { 48, noteOn (3, 67) },
            { 96, noteOff (2, 62) }, { 96, noteOff (3, 64) }, { 96, noteOff (3, 67) },
            { 120, endOfTrack } } },

        { "the same note on the same channel in two tracks: a note-off is matched in as within one track",
          makeRawMidiFile (1, 96, {
              makeTrackBody ({ { 0, tempo120 }, { 0, endOfTrack } }),
              makeTrackBody ({ { 0, noteOn (1, 60) }, { 96, noteOff (1, 60) }, { 96, endOfTrack } }),
              makeTrackBody ({ { 48, noteOn (1, 60, 90) }, { 144, noteOff (1, 60) }, { 144, endOfTrack } }) }), true,
          { { 0, tempo120 }, { 0, noteOn (1, 60) }, { 48, noteOff (1, 60) }, { 48, noteOn (1, 60, 90) },
            { 96, noteOff (1, 60) }, { 144, noteOff (1, 60) }, { 144, endOfTrack } } },

        { "one pitch handed from a later track to an earlier one at one tick: the note-off first, so the second note sounds",
          makeRawMidiFile (1, 96, {
              makeTrackBody ({ { 0, tempo120 }, { 0, endOfTrack } }),
              makeTrackBody ({ { 8, noteOn (1, 60) }, { 16, noteOff (1, 60) }, { 16, endOfTrack } }),
              makeTrackBody ({ { 0, noteOn (1, 60) }, { 8, noteOff (1, 60) }, { 8, endOfTrack } }) }), true,
          { { 0, tempo120 }, { 0, noteOn (1, 60) }, { 8, noteOff (1, 60) }, { 8, noteOn (1, 60) }, { 16, noteOff (1, 60) }, { 16, endOfTrack } } },

        { "chords handed over between three tracks, twenty events at one tick: note-offs first, each track's order kept",
          chordsHandedOverBetweenThreeTracks(), true, chordsHandedOverMerged() },

        { "the longest track has no end of track: none is kept",
          makeRawMidiFile (1, 96, {
              makeTrackBody ({ { 0, tempo120 }, { 0, endOfTrack } }),
              makeTrackBody ({ { 0, noteOn (1, 60) }, { 200, noteOff (1, 60) } }),
              makeTrackBody ({ { 0, noteOn (2, 64) }, { 96, noteOff (2, 64) }, { 96, endOfTrack } }) }), true,
          { { 0, tempo120 }, { 0, noteOn (1, 60) }, { 0, noteOn (2, 64) }, { 96, noteOff (2, 64) }, { 200, noteOff (1, 60) } } },

        { "a first track whose only note-on has velocity 0 holds no note",
          makeRawMidiFile (1, 96, {
              makeTrackBody ({ { 0, noteOn (1, 50, 0) }, { 0, endOfTrack } }),
              makeTrackBody ({ { 10, noteOn (1, 60) }, { 20, noteOff (1, 60) }, { 20, endOfTrack } }) }), true,
          { { 0, noteOn (1, 50, 0) }, { 10, noteOn (1, 60) }, { 20, noteOff (1, 60) }, { 20, endOfTrack } } },

        { "format 1 whose first track has a note: the first track only, as it is",
          makeRawMidiFile (1, 96, {
              makeTrackBody ({ { 0, tempo120 }, { 0, noteOn (1, 60) }, { 96, noteOff (1, 60) }, { 96, endOfTrack } }),
              makeTrackBody ({ { 0, noteOn (2, 64) }, { 48, noteOff (2, 64) }, { 192, endOfTrack } }) }), false,
          { { 0, tempo120 }, { 0, noteOn (1, 60) }, { 96, noteOff (1, 60) }, { 96, endOfTrack } } },

        { "format 0: its one track",
          makeRawMidiFile (0, 96, { makeTrackBody ({ { 0, tempo120 }, { 0, noteOn (1, 60) }, { 96, noteOff (1, 60) }, { 96, endOfTrack } }) }), false,
          { { 0, tempo120 }, { 0, noteOn (1, 60) }, { 96, noteOff (1, 60) }, { 96, endOfTrack } } },

        { "format 0 with a note-on before another note's note-off at one tick: as the reader gives it",
          makeRawMidiFile (0, 96, { makeTrackBody (noteOnBeforeAnotherNotesOff) }), false, noteOnBeforeAnotherNotesOff },

        { "format 1 whose first track has a note-on before another note's note-off at one tick: as the reader gives it",
          makeRawMidiFile (1, 96, { makeTrackBody (noteOnBeforeAnotherNotesOff),
                                    makeTrackBody ({ { 0, noteOn (2, 64) }, { 48, noteOff (2, 64) }, { 48, endOfTrack } }) }), false,
          noteOnBeforeAnotherNotesOff },

        { "format 2 whose first track holds no note: the first track only, as it is",
          makeRawMidiFile (2, 96, {
              makeTrackBody ({ { 0, tempo120 }, { 0, fourFour }, { 0, endOfTrack } }),
              makeTrackBody ({ { 0, noteOn (2, 64) }, { 48, noteOff (2, 64) }, { 48, endOfTrack } }) }), false,
          { { 0, tempo120 }, { 0, fourFour }, { 0, endOfTrack } } },

        { "format 1 in a RIFF wrapper: the tracks merged",
          riffWrapped (makeRawMidiFile (1, 96, {
              makeTrackBody ({ { 0, tempo120 }, { 0, endOfTrack } }),
              makeTrackBody ({ { 0, noteOn (1, 60) }, { 96, noteOff (1, 60) }, { 96, endOfTrack } }) })), true,
          { { 0, tempo120 }, { 0, noteOn (1, 60) }, { 96, noteOff (1, 60) }, { 96, endOfTrack } } },
    };

    const TemporaryFolder folder;

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // Every case writes the same name, overwriting the previous case's file before loading it.
        const MidiSample sample (folder.writeBytes ("merge.mid", c.file).getFullPathName());

        ASSERT_NE (sample.firstTrack, nullptr);
        EXPECT_EQ (sample.firstTrack, c.merged ? sample.mergedTracks.get() : sample.midiFile.getTrack (0));
        EXPECT_EQ (eventsOf (*sample.firstTrack), c.expected);
        EXPECT_EQ (sample.firstTrack->getNumEvents(), (int) c.expected.size());
        // The end time comes from the last event kept. When the longest track has no end of track,
        // that is its last note-off.
        EXPECT_EQ (sample.firstTrack->getEndTime(), (double) c.expected.back().tick);
        EXPECT_EQ ((int) sample.ppq, 96);

        // Each note-on's matching note-off is the first later note-off of its note and channel.
        for (int i = 0; i < sample.firstTrack->getNumEvents(); ++i)
        {
            const auto& message = sample.firstTrack->getEventPointer (i)->message;

            if (! message.isNoteOn())
                continue;

            // -1 stands for a note-on with no later note-off, the value getIndexOfMatchingKeyUp is
            // compared with.
            auto expectedOff = -1;
            for (int j = i + 1; j < sample.firstTrack->getNumEvents() && expectedOff < 0; ++j)
            {
                const auto& later = sample.firstTrack->getEventPointer (j)->message;
                if (later.isNoteOff() && later.getNoteNumber() == message.getNoteNumber() && later.getChannel() == message.getChannel())
                    expectedOff = j;
            }
            // Checks that the sequence's stored note-on/note-off links agree with the
            // first-later-note-off rule computed above.
            EXPECT_EQ (sample.firstTrack->getIndexOfMatchingKeyUp (i), expectedOff) << "note-on at index " << i;
        }
    }
}

// A merged sample's firstTrack points at its mergedTracks. Copies must allocate their own merged
// sequence, assignment must switch between merged and plain correctly, and moves and swaps must
// carry the same merged object over.
TEST (MidiSampleCopy, CopiesMovesAndSwapsOfAMergedSampleKeepTheirFirstTrackInTheirOwnStorage)
{
    const TemporaryFolder folder;
    const auto mergedPath = folder.writeBytes ("merged.mid", conductorAndTwoNoteTracks()).getFullPathName();

    auto source = std::make_unique<MidiSample> (mergedPath);
    ASSERT_NE (source->mergedTracks, nullptr);
    const auto expected = eventsOf (*source->firstTrack);

    // Copy construction: a merged sequence of its own.
    const MidiSample copy (*source);
    EXPECT_EQ (copy.firstTrack, copy.mergedTracks.get());
    EXPECT_NE (copy.firstTrack, source->firstTrack);
    // In the merged conductor file, index 3 is the note-on of channel 2, note 60 at tick 0. Index
    // 5 is its note-off at tick 48, after channel 3's note-on at index 4, so the copy's pairings
    // must survive copying.
    EXPECT_EQ (copy.firstTrack->getIndexOfMatchingKeyUp (3), 5);

    // Assignment over a plain sample, and a plain sample over a merged one.
    auto assigned = makeLoadedSample (folder, "plain.mid", 50);
    assigned = *source;
    EXPECT_EQ (assigned.firstTrack, assigned.mergedTracks.get());
    EXPECT_NE (assigned.firstTrack, source->firstTrack);

    source.reset();
    EXPECT_EQ (eventsOf (*copy.firstTrack), expected);
    EXPECT_EQ (eventsOf (*assigned.firstTrack), expected);

    // Starts from a merged copy, then assigns a plain sample over it. The old merged sequence must
    // go and firstTrack must fall back to track 0.
    auto plainOverMerged = assigned;
    plainOverMerged = makeLoadedSample (folder, "plain.mid", 50);
    EXPECT_EQ (plainOverMerged.mergedTracks, nullptr);
    EXPECT_EQ (plainOverMerged.firstTrack, plainOverMerged.midiFile.getTrack (0));

    // Moves and swaps hand the merged sequence over where it is.
    const auto* mergedOfAssigned = assigned.firstTrack;
    MidiSample moved (std::move (assigned));
    EXPECT_EQ (moved.firstTrack, mergedOfAssigned);
    EXPECT_EQ (moved.mergedTracks.get(), mergedOfAssigned);
    // The moved-from sample is left with no first track.
    EXPECT_EQ (assigned.firstTrack, nullptr);

    auto plain = makeLoadedSample (folder, "plain.mid", 50);
    const auto* trackOfPlain = plain.firstTrack;
    // Swapping merged with plain exchanges the merged sequence too, so each side's firstTrack
    // stays in its own storage.
    moved.swapWith (plain);
    EXPECT_EQ (moved.firstTrack, trackOfPlain);
    EXPECT_EQ (moved.firstTrack, moved.midiFile.getTrack (0));
    EXPECT_EQ (moved.mergedTracks, nullptr);
    EXPECT_EQ (plain.firstTrack, mergedOfAssigned);
    EXPECT_EQ (plain.mergedTracks.get(), mergedOfAssigned);

    MidiSample moveAssigned;
    moveAssigned = std::move (plain);
    EXPECT_EQ (moveAssigned.firstTrack, mergedOfAssigned);
    EXPECT_EQ (eventsOf (*moveAssigned.firstTrack), expected);
}

namespace
{
    // The timeline of the block tests: 1024 samples per second, blocks of 128 samples, 120 bpm,
    // 8 ticks per quarter note: tick k lies at k / 16 s, in block k / 2, at position 64 when k is odd.
    constexpr double blockTestSampleRate = 1024.0;
    // Two ticks per block at this rate, as the timeline comment above works out.
    constexpr int blockTestSize = 128;

    // For each channel in the given order: controllers 123, 120 and 121 with value 0, all at
    // position 0. The tests expect this when the transport stops.
    std::vector<TimedBytes> stopEdge (std::initializer_list<int> channels)
    {
        std::vector<TimedBytes> out;
        for (auto channel : channels)
            for (auto number : { 123, 120, 121 })
                out.push_back ({ 0, Bytes::controller (channel, number, 0) });
        return out;
    }

    // A file, and the timed bytes the processor must output in each block, one list per block.
    struct PlayedFileCase
    {
        const char* what;
        ByteVector file;
        // An empty list means a silent block. The stop edge only appears in the last block because
        // the transport is stopped there.
        std::vector<std::vector<TimedBytes>> blocks;   // the output of each block; the transport stops at the last
    };
}

// A merged sample must play the events of every track at their own ticks, and only the longest
// track's end of track. In the first case tick 3 falls in block 1 at position 64 (3 / 2 = 1, odd
// tick), so the note-off on channel 2 and the note-on on channel 3 arrive there. The expected stop
// edge covers channel 1 as well as the channels the tracks use.
TEST (MidiSamplePlayback, AMergedSamplePlaysEveryTracksEventsAtTheirPositions)
{
    // Eight ticks per quarter note, so at 120 bpm a tick is 64 samples at 1024 samples per second.
    const auto eightTicks = juce::uint16 (8);

    const std::vector<PlayedFileCase> cases {
        { "conductor track and notes on channels 2 and 3: both tracks play; the stop edge covers both channels",
          makeRawMidiFile (1, eightTicks, {
              makeTrackBody ({ { 0, tempo120 }, { 0, endOfTrack } }),
              makeTrackBody ({ { 0, noteOn (2, 60) }, { 3, noteOff (2, 60) }, { 3, endOfTrack } }),
              makeTrackBody ({ { 0, noteOn (3, 64) }, { 3, noteOn (3, 67) }, { 16, endOfTrack } }) }),
          { { { 0, tempo120 }, { 0, noteOn (2, 60) }, { 0, noteOn (3, 64) } },
            { { 64, noteOff (2, 60) }, { 64, noteOn (3, 67) } },
            {},
            stopEdge ({ 1, 2, 3 }) } },

        { "the end of track of the conductor and of the shorter track do not end the playback",
          makeRawMidiFile (1, eightTicks, {
              makeTrackBody ({ { 0, tempo120 }, { 0, endOfTrack } }),
              makeTrackBody ({ { 1, noteOn (2, 60) }, { 2, noteOff (2, 60) }, { 2, endOfTrack } }),
              makeTrackBody ({ { 2, noteOn (3, 64) }, { 4, noteOff (3, 64) }, { 5, endOfTrack } }) }),
          { { { 0, tempo120 }, { 64, noteOn (2, 60) } },
            { { 0, noteOff (2, 60) }, { 0, noteOn (3, 64) } },
            { { 0, noteOff (3, 64) }, { 64, endOfTrack } },
            stopEdge ({ 1, 2, 3 }) } },

        { "one pitch handed from a later track to an earlier one: the second note sounds its full length",
          makeRawMidiFile (1, eightTicks, {
              makeTrackBody ({ { 0, tempo120 }, { 0, endOfTrack } }),
              makeTrackBody ({ { 4, noteOn (1, 60) }, { 8, noteOff (1, 60) }, { 8, endOfTrack } }),
              makeTrackBody ({ { 0, noteOn (1, 60) }, { 4, noteOff (1, 60) }, { 4, endOfTrack } }) }),
          { { { 0, tempo120 }, { 0, noteOn (1, 60) } },
            {},
            { { 0, noteOff (1, 60) }, { 0, noteOn (1, 60) } },
            {},
            { { 0, noteOff (1, 60) }, { 0, endOfTrack } },
            stopEdge ({ 1 }) } },

        { "format 1 whose first track has notes: the second track stays silent",
          makeRawMidiFile (1, eightTicks, {
              makeTrackBody ({ { 0, noteOn (1, 60) }, { 3, noteOff (1, 60) }, { 3, endOfTrack } }),
              makeTrackBody ({ { 1, noteOn (2, 64) }, { 2, noteOff (2, 64) }, { 2, endOfTrack } }) }),
          { { { 0, noteOn (1, 60) } },
            { { 64, noteOff (1, 60) }, { 64, endOfTrack } },
            stopEdge ({ 1 }) } },
    };

    const TemporaryFolder folder;

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);

        // A new file for each case under the same name, so each processor plays only this case's
        // content.
        MidiSample sample (folder.writeBytes ("played.mid", c.file).getFullPathName());
        ASSERT_TRUE (sample.hasPlayableTrack());
        sample.id = "played";

        ZarnMidiPlayerAudioProcessor processor;
        FakePlayHead playHead;
        processor.setPlayConfigDetails (0, 0, blockTestSampleRate, blockTestSize);
        processor.setPlayHead (&playHead);
        // The play head is set before the sample is added, so the first processBlock already has a
        // position and sample to play.
        processor.addOrReplaceSample (std::move (sample));

        for (size_t block = 0; block < c.blocks.size(); ++block)
        {
            SCOPED_TRACE ("block " + std::to_string (block));
            // The transport plays in every block but the last, where it stops so the stop edge can
            // be checked.
            const auto isLast = block + 1 == c.blocks.size();
            // Block n starts at n × 128 / 1024 = n / 8 seconds, which is tick 2n at 16 ticks per
            // second.
            playHead.moveTo ((double) block * blockTestSize / blockTestSampleRate, ! isLast);

            // processOneBlock runs one block of blockTestSize samples and returns its MIDI output
            // as timed bytes for comparison.
            EXPECT_EQ (processOneBlock (processor, blockTestSize), c.blocks[block]);
        }
    }
}
