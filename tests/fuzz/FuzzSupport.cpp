/*
 * Helpers shared by the fuzz targets: fixture MIDI files written into a fixed temporary folder,
 * seed writing, byte comparison, and failure reports that abort so the fuzzer records a crash.
 * ByteReader turns the fuzz input into choices. playThrough uses those choices to steer a
 * processor through blocks of random size, tempos, time jumps and trigger notes on a moving
 * transport. It then stops the transport and checks an OutputNoteLedger, fed with every output
 * block, for notes still sounding. initialise must run first, because it sets JUCE up and writes
 * the fixtures that inputs may name.
 */
#include "FuzzSupport.h"

#include "MidiFixtures.h"
#include "OutputNoteLedger.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace FuzzSupport
{
    namespace
    {
        // Two tracks at 480 ticks per quarter. The first holds overlapping notes on channels 1, 2
        // and 10, all released by tick 1920. The second holds one note-on on channel 3 with no
        // note-off.
        juce::MidiFile makePlayableMidiFile()
        {
            using juce::MidiMessage;
            auto notes = MidiFixtures::makeTrack ({
                { 0.0,   MidiMessage::noteOn (1, 60, (juce::uint8) 100) },
                { 0.0,   MidiMessage::noteOn (2, 64, (juce::uint8) 90) },
                { 240.0, MidiMessage::noteOff (1, 60) },
                { 480.0, MidiMessage::noteOn (10, 36, (juce::uint8) 110) },
                { 720.0, MidiMessage::noteOff (2, 64) },
                { 960.0, MidiMessage::noteOff (10, 36) },
                { 960.0, MidiMessage::noteOn (1, 67, (juce::uint8) 80) },
                { 1920.0, MidiMessage::noteOff (1, 67) } });
            auto other = MidiFixtures::makeTrack ({ { 0.0, MidiMessage::noteOn (3, 40, (juce::uint8) 70) } });
            return MidiFixtures::makeMidiFile (480, { notes, other });
        }

        // Leaves the file alone when it already holds these bytes, so a fixture is rewritten only
        // when its contents differ.
        void writeIfChanged (const juce::File& file, const void* data, size_t size)
        {
            juce::MemoryBlock existing;
            if (file.loadFileAsData (existing) && existing.matches (data, size))
                return;
            file.replaceWithData (data, size);   // writes a temporary file and moves it in place
        }

        void writeFixtureFiles()
        {
            fixtureFolder().createDirectory();

            const auto song = playableMidiFileBytes();
            // The same bytes under three names, so only the extension differs between them.
            for (auto name : { "song.mid", "song.MIDI", "song.txt" })
                writeIfChanged (fixtureFile (name), song.data(), song.size());

            juce::MemoryOutputStream empty;
            // A file at 96 ticks per quarter whose one track is an empty sequence.
            MidiFixtures::makeMidiFile (96, { juce::MidiMessageSequence() }).writeTo (empty);
            writeIfChanged (fixtureFile ("empty.mid"), empty.getData(), empty.getDataSize());

            const juce::String text ("not a MIDI file\n");
            writeIfChanged (fixtureFile ("text.mid"), text.toRawUTF8(), text.getNumBytesAsUTF8());
        }

        void writeSeeds (const juce::File& folder, const SeedMaker& makeSeeds)
        {
            folder.createDirectory();
            int index = 0;
            // Names run seed-000, seed-001 and so on; the padding keeps them in order up to 1000
            // seeds.
            for (const auto& seed : makeSeeds())
                folder.getChildFile ("seed-" + juce::String (index++).paddedLeft ('0', 3))
                      .replaceWithData (seed.getData(), seed.getSize());
            std::printf ("wrote %d seeds to %s\n", index, folder.getFullPathName().toRawUTF8());
        }
    }

    juce::File fixtureFolder()
    {
        return juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("zarn-fuzz-fixtures");
    }

    juce::File fixtureFile (const juce::String& name)
    {
        return fixtureFolder().getChildFile (name);
    }

    std::vector<juce::uint8> playableMidiFileBytes()
    {
        juce::MemoryOutputStream stream;
        // Written as a format 1 file.
        makePlayableMidiFile().writeTo (stream, 1);
        const auto* bytes = static_cast<const juce::uint8*> (stream.getData());
        return { bytes, bytes + stream.getDataSize() };
    }

    juce::MemoryBlock stateOf (juce::AudioProcessor& processor)
    {
        juce::MemoryBlock state;
        processor.getStateInformation (state);
        return state;
    }

    juce::MemoryBlock blockOf (const juce::String& text)
    {
        return { text.toRawUTF8(), text.getNumBytesAsUTF8() };
    }

    bool sameBytes (const juce::MemoryBlock& a, const juce::MemoryBlock& b) noexcept
    {
        // Sizes are compared first; the isEmpty check keeps memcmp away from the data pointers of
        // empty blocks, which may be null.
        return a.getSize() == b.getSize() && (a.isEmpty() || std::memcmp (a.getData(), b.getData(), a.getSize()) == 0);
    }

    void initialise (int argc, char** argv, const SeedMaker& makeSeeds)
    {
        // JUCE lives for the whole run; the fuzzer ends the process without unwinding.
        static juce::ScopedJuceInitialiser_GUI juce;
        // Fixtures are written on every start, so each run finds them in place.
        writeFixtureFiles();

        for (int i = 1; i < argc; ++i)
        {
            const juce::String arg (argv[i]);
            if (arg.startsWith ("--write-seeds="))
            {
                writeSeeds (juce::File (arg.fromFirstOccurrenceOf ("=", false, false)), makeSeeds);
                // Seed writing is a mode of its own: the program ends here without fuzzing.
                std::exit (0);
            }
        }
    }

    void fail (const juce::String& what)
    {
        std::fprintf (stderr, "invariant broken: %s\n", what.toRawUTF8());
        // Flushed so that the message is out before abort ends the process.
        std::fflush (stderr);
        std::abort();
    }

    //==============================================================================
    std::uint8_t ByteReader::next() noexcept
    {
        // Past the end every read gives 0, so a short input still drives every choice, always
        // towards the low end of each range.
        if (remaining == 0)
            return 0;
        --remaining;
        return *bytes++;
    }

    int ByteReader::nextInRange (int low, int high) noexcept
    {
        // For low == high the span is 1, and every call returns low.
        const auto span = (unsigned) (high - low) + 1u;
        // Two bytes read big-endian give a value up to 65535. For example, 0x01 then 0x02 give
        // 258, and nextInRange (0, 5) returns 258 % 6 = 0, which is low.
        const auto value = ((unsigned) next() << 8) | next();
        return low + (int) (value % span);
    }

    //==============================================================================
    void playThrough (juce::AudioProcessor& processor, ByteReader& reader, int numBlocks,
                      const std::function<void (int block)>& betweenBlocks)
    {
        static constexpr double sampleRates[] { 8000.0, 22050.0, 44100.0, 48000.0, 96000.0, 192000.0 };
        static constexpr double tempos[] { 120.0, 60.0, 0.0, 300.0, 33.3, 999.0 };
        const auto sampleRate = sampleRates[reader.nextInRange (0, 5)];
        // maxBlock can be 0; every block then has no samples, and no trigger notes are sent.
        const auto maxBlock = reader.nextInRange (0, 2048);
        processor.setRateAndBufferSizeDetails (sampleRate, maxBlock);
        processor.prepareToPlay (sampleRate, maxBlock);

        FuzzPlayHead playHead;
        // The play head lives in this stack frame and is cleared again before return.
        processor.setPlayHead (&playHead);

        OutputNoteLedger ledger;
        // Which of the trigger notes 58 to 62 the input side currently holds down.
        std::array<bool, 128> held {};
        // Transport time, advanced by each block's length at the chosen sample rate, whether or
        // not the transport plays.
        double seconds = 0.0;
        auto bpm = tempos[reader.nextInRange (0, 5)];

        auto runBlock = [&] (int numSamples, bool playing, bool lastBlocks)
        {
            // The last blocks always use choice 0, a steady position, so the stop is not disturbed
            // by resets, jumps or tempo changes.
            const auto choice = lastBlocks ? 0 : reader.nextInRange (0, 15);

            if (choice == 1)
            {
                // Choice 1 leaves the play head without any position for this block.
                playHead.position.reset();
            }
            else
            {
                // Choice 2 moves the time by -4 to +4 s in steps of 0.01 s, clamped at 0.
                if (choice == 2)
                    seconds = juce::jmax (0.0, seconds + reader.nextInRange (-400, 400) / 100.0);   // a jump, maybe a loop
                // Choice 3 picks a new tempo from the table, which includes 0.
                if (choice == 3)
                    bpm = tempos[reader.nextInRange (0, 5)];

                juce::AudioPlayHead::PositionInfo info;
                // Numerators run from 1 to 13, and denominators are 1, 2, 4, 8 or 16.
                if (choice != 4)   // a position without a time signature now and then
                    info.setTimeSignature (juce::AudioPlayHead::TimeSignature { reader.nextInRange (1, 13), 1 << reader.nextInRange (0, 4) });
                // A tempo of 0 leaves the BPM unset, and both PPQ positions below come out as 0.
                if (bpm > 0.0)
                    info.setBpm (bpm);
                info.setTimeInSeconds (seconds);
                // At 120 bpm and 3 s the position is 6 quarters, and the last bar starts at floor
                // (1.5) * 4 = 4, counting four quarters to a bar whatever the time signature.
                info.setPpqPosition (seconds * bpm / 60.0);
                info.setPpqPositionOfLastBarStart (std::floor (seconds * bpm / 240.0) * 4.0);
                info.setIsPlaying (playing);
                playHead.position = info;
            }

            juce::MidiBuffer midi;
            if (! lastBlocks && numSamples > 0)
            {
                // Trigger notes: press or release one, always in pairs by the end of the run.
                const auto note = reader.nextInRange (58, 62);
                const auto position = reader.nextInRange (0, numSamples - 1);
                if (held[(size_t) note])
                    midi.addEvent (juce::MidiMessage::noteOff (1, note), position);
                else if (reader.next() % 3 == 0)
                    midi.addEvent (juce::MidiMessage::noteOn (1, note, (juce::uint8) 100), position);
                // After a note-off the note becomes released, after a note-on it becomes held, and
                // with no event it stays released; for example, a held note 60 gets a note-off and
                // becomes false.
                held[(size_t) note] = ! held[(size_t) note] && ! midi.isEmpty();
            }
            if (lastBlocks)
            {
                // Every held trigger gets a note-off at sample 0, so each press has its release by
                // the end of the run.
                for (int note = 0; note < 128; ++note)
                    if (std::exchange (held[(size_t) note], false))
                        midi.addEvent (juce::MidiMessage::noteOff (1, note), 0);
            }

            // No audio channels: only MIDI goes through.
            juce::AudioBuffer<float> audio (0, numSamples);
            {
                const juce::ScopedLock lock (processor.getCallbackLock());
                processor.processBlock (audio, midi);
            }

            // The buffer now holds the processor's output; each event must lie from 0 to
            // numSamples, with the end itself accepted.
            for (const auto meta : midi)
                if (meta.samplePosition < 0 || meta.samplePosition > numSamples)
                    fail ("event at sample position " + juce::String (meta.samplePosition)
                          + " in a block of " + juce::String (numSamples));

            ledger.add (midi);
            seconds += numSamples / sampleRate;
        };

        for (int block = 0; block < numBlocks; ++block)
        {
            if (betweenBlocks)
                betweenBlocks (block);
            // A block of 0 to maxBlock samples; the transport plays unless the next byte is 0,
            // which it always is past the end of the input.
            runBlock (reader.nextInRange (0, maxBlock), reader.next() != 0, false);
        }

        // Release every held trigger while playing, then stop the transport and stay stopped.
        runBlock (maxBlock, true, true);
        // The transport then stays stopped for two more blocks before the ledger is checked.
        runBlock (maxBlock, false, true);
        runBlock (maxBlock, false, true);

        processor.setPlayHead (nullptr);

        // Any note still sounding in the ledger after the stop fails the run, and the message
        // lists those notes.
        if (ledger.countSounding() != 0)
            fail ("notes left sounding after the transport stopped: " + ledger.describeSounding());
    }
}
