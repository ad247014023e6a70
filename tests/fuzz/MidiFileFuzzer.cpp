// Loading a MIDI sample from arbitrary file bytes, then playing it: the loader gives a
// sample whose first track is its own track 0, its own merged tracks, or none; the engine
// plays whatever it got, places every event inside its block and leaves no note sounding
// after the stop.

#include "FuzzSupport.h"
#include "MidiFixtures.h"
#include "PluginProcessor.h"

#include <unistd.h>

namespace
{
    using Bytes = std::vector<juce::uint8>;

    juce::MemoryBlock blockOf (const Bytes& bytes)    { return { bytes.data(), bytes.size() }; }

    std::vector<juce::MemoryBlock> makeSeeds()
    {
        using MidiFixtures::makeRawMidiFile;
        using MidiFixtures::makeNoteTrackBody;

        const Bytes runningStatus { 0x00, 0x90, 0x3c, 0x40, 0x10, 0x3e, 0x40, 0x10, 0x3c, 0x00, 0x00, 0x3e, 0x00, 0x00, 0xff, 0x2f, 0x00 };
        const Bytes sysexAndMeta { 0x00, 0xf0, 0x03, 0x7e, 0x7f, 0xf7, 0x00, 0xff, 0x51, 0x03, 0x07, 0xa1, 0x20,
                                   0x00, 0x90, 0x40, 0x7f, 0x83, 0x60, 0x80, 0x40, 0x00, 0x00, 0xff, 0x2f, 0x00 };

        return {
            blockOf (FuzzSupport::playableMidiFileBytes()),
            blockOf (makeRawMidiFile (0, 96, { makeNoteTrackBody (60, 96) })),
            blockOf (makeRawMidiFile (1, 480, { makeNoteTrackBody (62, 1, 10), makeNoteTrackBody (64, 5000, 2) })),
            blockOf (makeRawMidiFile (1, 0, { makeNoteTrackBody (60, 10) })),              // zero ticks per quarter note
            blockOf (makeRawMidiFile (1, 0xe728, { makeNoteTrackBody (60, 40) })),         // SMPTE time format
            blockOf (makeRawMidiFile (1, 192, { runningStatus, sysexAndMeta })),
            blockOf (makeRawMidiFile (1, 192, { makeNoteTrackBody (60, 10) }, 3)),       // more tracks announced than present
            blockOf (makeRawMidiFile (1, 192, { {} })),
            blockOf (makeRawMidiFile (1, 96, { { 0x00, 0xff, 0x51, 0x03, 0x07, 0xa1, 0x20, 0x00, 0xff, 0x2f, 0x00 },   // conductor track first
                                              makeNoteTrackBody (60, 96, 2), makeNoteTrackBody (60, 48, 2) })),
            FuzzSupport::blockOf ("MThd"),
        };
    }

    juce::File inputFile()
    {
        static const auto file = FuzzSupport::fixtureFolder().getChildFile ("input-" + juce::String ((int) getpid()) + ".mid");
        return file;
    }

    void checkOwnFirstTrack (const MidiSample& sample, const char* what)
    {
        const auto* expected = sample.mergedTracks != nullptr ? sample.mergedTracks.get()
                             : sample.midiFile.getNumTracks() > 0 ? sample.midiFile.getTrack (0) : nullptr;
        if (sample.firstTrack != expected)
            FuzzSupport::fail (juce::String (what) + ": the first track is not the sample's own track 0 or merged tracks");
    }
}

extern "C" int LLVMFuzzerInitialize (int* argc, char*** argv)
{
    FuzzSupport::initialise (*argc, *argv, makeSeeds);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, size_t size)
{
    if (! inputFile().replaceWithData (data, size))
        FuzzSupport::fail ("cannot write " + inputFile().getFullPathName());

    MidiSample loaded (inputFile().getFullPathName());
    checkOwnFirstTrack (loaded, "loaded");

    MidiSample copy (loaded);
    checkOwnFirstTrack (copy, "copied");
    if (copy.hasPlayableTrack() != loaded.hasPlayableTrack()
        || (copy.hasPlayableTrack() && copy.firstTrack->getNumEvents() != loaded.firstTrack->getNumEvents()))
        FuzzSupport::fail ("the copy differs from the loaded sample");

    if (! loaded.hasPlayableTrack())
        return 0;   // the collection only ever holds samples with a playable first track

    FuzzSupport::ByteReader reader (data, size);
    ZarnMidiPlayerAudioProcessor processor;
    processor.setPassMidiEventsThrough ((reader.next() & 1) != 0);

    static constexpr int quantizeModes[] { 0, -1, -2, 3 };
    auto started = copy;
    started.id = "started by the transport";
    started.quantize = quantizeModes[reader.nextInRange (0, 3)];
    processor.addOrReplaceSample (std::move (started));

    auto triggered = copy;
    triggered.id = "triggered";
    triggered.triggerNoteNumber = reader.nextInRange (58, 62);
    triggered.isOneShot = (reader.next() & 1) != 0;
    triggered.quantize = quantizeModes[reader.nextInRange (0, 3)];
    processor.addOrReplaceSample (std::move (triggered));

    FuzzSupport::playThrough (processor, reader, 24);

    // Played again while the entries change under the running playbacks: one takes the
    // fixture song's events in place, one is erased.
    const auto replaceAt = reader.nextInRange (0, 23);
    const auto eraseAt = reader.nextInRange (0, 23);
    FuzzSupport::playThrough (processor, reader, 24, [&] (int block)
    {
        if (block == replaceAt)
        {
            MidiSample song (FuzzSupport::fixtureFile ("song.mid").getFullPathName());
            song.id = "triggered";
            song.triggerNoteNumber = 60;
            processor.addOrReplaceSample (std::move (song));
        }
        if (block == eraseAt)
            processor.eraseSample ("started by the transport");
    });
    return 0;
}
