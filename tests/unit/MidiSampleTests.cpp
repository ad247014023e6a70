#include "MidiSample.h"
#include "PluginProcessor.h"
#include "support/MidiFixtures.h"

#include <gtest/gtest.h>

#include <filesystem>

using namespace MidiFixtures;

namespace
{
    using ByteVector = std::vector<juce::uint8>;

    const ByteVector tempoTrackBody {
        0x00, 0xff, 0x51, 0x03, 0x07, 0xa1, 0x20,          // 120 bpm
        0x00, 0xff, 0x58, 0x04, 0x04, 0x02, 0x18, 0x08,    // 4/4
        0x00, 0xff, 0x2f, 0x00
    };

    ByteVector concatenate (std::initializer_list<ByteVector> parts)
    {
        ByteVector out;
        for (const auto& p : parts)
            out.insert (out.end(), p.begin(), p.end());
        return out;
    }

    ByteVector littleEndian32 (size_t value)
    {
        return { (juce::uint8) value, (juce::uint8) (value >> 8), (juce::uint8) (value >> 16), (juce::uint8) (value >> 24) };
    }

    ByteVector riffWrapped (const ByteVector& smf, int paddingWords = 0)
    {
        ByteVector padding ((size_t) paddingWords * 4, 0);
        const ByteVector data { 'd', 'a', 't', 'a' };
        const auto body = concatenate ({ { 'R', 'M', 'I', 'D' }, padding, data, littleEndian32 (smf.size()), smf });
        return concatenate ({ { 'R', 'I', 'F', 'F' }, littleEndian32 (body.size()), body });
    }

    ByteVector formatZero480()     { return makeRawMidiFile (0, 480, { makeNoteTrackBody (60, 480) }); }

    struct LoaderCase
    {
        const char* what;
        std::function<juce::String (const TemporaryFolder&)> makePath;
        int tracks;
        int firstTrackEvents;     // -1: no first track
        int ppq;
    };

    juce::String writeFile (const TemporaryFolder& folder, const char* name, const ByteVector& bytes)
    {
        return folder.writeBytes (name, bytes).getFullPathName();
    }
}

TEST (MidiSampleLoader, ReportsTheTracksFirstTrackAndTicksPerQuarterNoteOfEachKindOfFile)
{
    const std::vector<LoaderCase> cases {
        { "format 0, division 480",
          [] (auto& f) { return writeFile (f, "a.mid", formatZero480()); }, 1, 3, 480 },
        { "format 1 with a tempo track and two note tracks: only the tempo track is first",
          [] (auto& f) { return writeFile (f, "b.mid", makeRawMidiFile (1, 96, { tempoTrackBody, makeNoteTrackBody (60, 96), makeNoteTrackBody (64, 96, 10) })); },
          3, 3, 96 },
        { "cut off inside the second track chunk keeps the first track",
          [] (auto& f)
          {
              auto bytes = makeRawMidiFile (1, 96, { tempoTrackBody, makeNoteTrackBody (60, 96) });
              bytes.resize (bytes.size() - 4);
              return writeFile (f, "cut.mid", bytes);
          }, 1, 3, 96 },
        { "cut off inside the first track chunk keeps nothing",
          [] (auto& f)
          {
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
          [] (auto& f) { return writeFile (f, "empty-track.mid", makeRawMidiFile (1, 96, { {}, makeNoteTrackBody (60, 96) })); }, 2, 0, 96 },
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

    const TemporaryFolder folder;

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto path = c.makePath (folder);
        const MidiSample sample (path);

        EXPECT_EQ (sample.filePath, path);
        EXPECT_EQ (sample.midiFile.getNumTracks(), c.tracks);
        EXPECT_EQ ((int) sample.ppq, c.ppq);

        if (c.firstTrackEvents < 0)
        {
            EXPECT_EQ (sample.firstTrack, nullptr);
            EXPECT_FALSE (sample.hasPlayableTrack());
        }
        else
        {
            ASSERT_NE (sample.firstTrack, nullptr);
            EXPECT_EQ (sample.firstTrack, sample.midiFile.getTrack (0));
            EXPECT_EQ (sample.firstTrack->getNumEvents(), c.firstTrackEvents);
            EXPECT_EQ (sample.hasPlayableTrack(), c.firstTrackEvents > 0);
        }

        // The loader leaves the settings at their defaults.
        EXPECT_EQ (sample.id, juce::String());
        EXPECT_EQ (sample.triggerNoteNumber, -1);
        EXPECT_TRUE (sample.isOneShot);
        EXPECT_EQ (sample.quantize, 0);
    }
}

TEST (MidiSampleLoader, InsertsAMatchingNoteOffBeforeARepeatedNoteOn)
{
    const TemporaryFolder folder;
    const ByteVector body {
        0x00, 0x91, 60, 100,     // note-on, channel 2
        0x60, 0x91, 60, 90,      // the same note again at tick 96, no note-off between
        0x60, 0x81, 60, 0,       // one note-off at tick 192
        0x00, 0xff, 0x2f, 0x00
    };
    const MidiSample sample (folder.writeBytes ("repeat.mid", makeRawMidiFile (0, 96, { body })).getFullPathName());

    ASSERT_NE (sample.firstTrack, nullptr);
    ASSERT_EQ (sample.firstTrack->getNumEvents(), 5);   // one more than in the file

    const auto& inserted = sample.firstTrack->getEventPointer (1)->message;
    EXPECT_TRUE (inserted.isNoteOff());
    EXPECT_EQ (inserted.getChannel(), 2);
    EXPECT_EQ (inserted.getNoteNumber(), 60);
    EXPECT_EQ (inserted.getTimeStamp(), 96.0);
    EXPECT_TRUE (sample.firstTrack->getEventPointer (2)->message.isNoteOn());
    EXPECT_EQ (sample.firstTrack->getEventPointer (2)->message.getVelocity(), 90);
}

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
    ASSERT_EQ (sample.firstTrack->getNumEvents(), 5);   // no note-off inserted
    EXPECT_TRUE (sample.firstTrack->getEventPointer (1)->message.isNoteOff());
    EXPECT_EQ (sample.firstTrack->getEventPointer (1)->message.getTimeStamp(), 96.0);
    EXPECT_TRUE (sample.firstTrack->getEventPointer (2)->message.isNoteOn());
    EXPECT_EQ (sample.firstTrack->getEventPointer (2)->message.getTimeStamp(), 96.0);
}

TEST (MidiSampleLoader, ParsesOnlyTheFirst200MiBOfAFile)
{
    // The second track chunk ends beyond the limit, so it counts as cut short. The file is sparse.
    constexpr size_t limit = 200 * 1024 * 1024;
    const TemporaryFolder folder;

    auto head = makeRawMidiFile (1, 96, { makeNoteTrackBody (60, 96) }, 2);
    const auto secondChunkBodySize = limit - head.size();     // ends 8 bytes past the limit
    head.insert (head.end(), { 'M', 'T', 'r', 'k' });
    for (int shift = 24; shift >= 0; shift -= 8)
        head.push_back ((juce::uint8) (secondChunkBodySize >> shift));

    const auto file = folder.writeBytes ("huge.mid", head);
    std::filesystem::resize_file (file.getFullPathName().toStdString(), head.size() + secondChunkBodySize);

    const MidiSample sample (file.getFullPathName());
    EXPECT_EQ (sample.midiFile.getNumTracks(), 1);
    ASSERT_NE (sample.firstTrack, nullptr);
    EXPECT_EQ (sample.firstTrack->getNumEvents(), 3);
}

//==============================================================================
namespace
{
    MidiSample makeLoadedSample (const TemporaryFolder& folder, const juce::String& name, int note, int ticks = 96)
    {
        MidiSample sample (folder.writeBytes (name, makeRawMidiFile (1, (juce::uint16) ticks, { makeNoteTrackBody (note, ticks), tempoTrackBody })).getFullPathName());
        sample.id = name;
        sample.triggerNoteNumber = note;
        sample.isOneShot = false;
        sample.quantize = -2;
        return sample;
    }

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
                EXPECT_EQ (juce::MemoryBlock (ma.getRawData(), (size_t) ma.getRawDataSize()),
                           juce::MemoryBlock (mb.getRawData(), (size_t) mb.getRawDataSize()));
            }
        }
    }
}

TEST (MidiSampleCopy, CopyConstructionIsDeepAndOutlivesTheSource)
{
    const TemporaryFolder folder;
    auto source = std::make_unique<MidiSample> (makeLoadedSample (folder, "s.mid", 60));
    const MidiSample copy (*source);

    expectSameContent (copy, *source);
    ASSERT_NE (copy.firstTrack, nullptr);
    EXPECT_EQ (copy.firstTrack, copy.midiFile.getTrack (0));
    EXPECT_NE (copy.firstTrack, source->firstTrack);

    source.reset();
    EXPECT_EQ (copy.firstTrack->getNumEvents(), 3);
    EXPECT_EQ (copy.firstTrack->getEventPointer (0)->message.getNoteNumber(), 60);
}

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
    assigned = std::move (moved);
    EXPECT_EQ (assigned.firstTrack, tracksOfB);
    EXPECT_EQ (assigned.triggerNoteNumber, 72);
}

//==============================================================================
TEST (SampleCollection, WalksIdentifiersInCodePointOrder)
{
    const TemporaryFolder folder;
    ZarnMidiPlayerAudioProcessor processor;

    const auto eAcute = juce::String (juce::CharPointer_UTF8 ("\xc3\xa9"));

    for (const auto& id : { juce::String ("a"), juce::String ("B"), eAcute, juce::String ("ab") })
    {
        auto sample = makeLoadedSample (folder, "s.mid", 60);
        sample.id = id;
        processor.addOrReplaceSample (std::move (sample));
    }

    juce::StringArray order;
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
    const auto* entry = &processor.samples.at ("2");

    auto replacement = makeLoadedSample (folder, "second.mid", 72, 96);
    replacement.id = "2";
    replacement.isOneShot = true;
    replacement.quantize = 0;
    const MidiSample expected (replacement);
    processor.addOrReplaceSample (std::move (replacement));

    ASSERT_EQ (processor.samples.size(), 3u);
    EXPECT_EQ (&processor.samples.at ("2"), entry);
    EXPECT_EQ (std::next (processor.samples.begin())->first, "2");
    expectSameContent (*entry, expected);
    EXPECT_EQ (entry->firstTrack, entry->midiFile.getTrack (0));
    EXPECT_EQ (entry->filePath, folder.getChildFile ("second.mid").getFullPathName());
    EXPECT_EQ (entry->ppq, 96);
}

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

    EXPECT_TRUE (processor.eraseSample ("b"));
    EXPECT_FALSE (processor.eraseSample ("b"));
    EXPECT_FALSE (processor.eraseSample ("missing"));
    EXPECT_EQ (&processor.samples.at ("a"), a);
    EXPECT_EQ (&processor.samples.at ("c"), c);
    EXPECT_EQ (c->firstTrack->getNumEvents(), 3);

    ZarnMidiPlayerAudioProcessor::SampleCollection restored;
    auto sample = makeLoadedSample (folder, "r.mid", 61);
    sample.id = "r";
    restored.emplace (sample.id, std::move (sample));
    processor.replaceSamples (std::move (restored));

    ASSERT_EQ (processor.samples.size(), 1u);
    EXPECT_EQ (processor.samples.begin()->first, "r");
    EXPECT_EQ (processor.samples.begin()->second.firstTrack->getEventPointer (0)->message.getNoteNumber(), 61);
}
