/*
 * Stress-tests the processor by changing its samples, remembered files, playback positions and
 * pass-through setting on this thread while a second thread runs thousands of blocks. NoteLedger
 * reads every output block, counting events placed outside the block and tracking which notes are
 * left switched on per channel. After both threads finish, a final playing-then-stopped pair of
 * blocks must leave channels 1 to 4 silent and no playbacks active. Fixed seeds keep each run's
 * sequence of operations the same.
 */
#include "PluginProcessor.h"
#include "support/FakePlayHead.h"
#include "support/MidiFixtures.h"
#include "support/SampleBuilders.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <bitset>
#include <random>
#include <thread>

// The message thread stores, replaces, erases and restores samples, reads the files of
// remembered samples again, moves playbacks and reads the collection and the status while
// another thread runs blocks. Run under ThreadSanitizer and AddressSanitizer as well
// (scripts/test.d/30-sanitizers).

namespace
{
    /** Follows the notes that the output switches on, per channel. */
    struct NoteLedger
    {
        // Indexed by the status byte's low nibble (0 to 15); a bit stays set from a note-on until
        // its note-off or an all-notes-off.
        std::array<std::bitset<128>, 16> sounding;
        // A position equal to numSamples is accepted; only negative positions or positions past
        // the end count.
        int badPositions = 0;

        void take (const juce::MidiBuffer& out, int numSamples)
        {
            for (const auto metadata : out)
            {
                if (metadata.samplePosition < 0 || metadata.samplePosition > numSamples)
                    ++badPositions;

                const auto* d = metadata.data;
                // Short messages and system messages (status 0xf0 and above) carry no channel
                // note, so they are skipped.
                if (metadata.numBytes < 3 || d[0] >= 0xf0)
                    continue;

                auto& channel = sounding[(size_t) (d[0] & 0x0f)];
                const auto kind = d[0] & 0xf0;

                // A note-on with velocity 0 is treated as a note-off; controller 123 clears the
                // whole channel.
                if (kind == 0x90 && d[2] != 0)
                    channel.set (d[1]);
                else if (kind == 0x80 || kind == 0x90)
                    channel.reset (d[1]);
                else if (kind == 0xb0 && d[1] == 123)
                    channel.reset();
            }
        }
    };

    // This is a 1-based JUCE channel, outside the channels 1 to 4 checked at the end, so
    // passed-through trigger notes cannot fail that check.
    constexpr int triggerChannel = 16;

    std::vector<MidiSample> makeSampleKinds()
    {
        std::vector<MidiSample> kinds;
        for (int channel = 1; channel <= 4; ++channel)
        {
            SampleBuilders::Settings settings;
            // The four kinds differ in ppq (96, 192, 288, 384), in event count (500 to 2000) and
            // in channel (1 to 4).
            settings.ppq = 96 * channel;
            kinds.push_back (SampleBuilders::makeSample (settings, SampleBuilders::makeDenseEvents (500 * channel, 12.0, channel)));
        }
        return kinds;
    }
}

TEST (EngineStress, MessageThreadChangesWhileBlocksRunLeaveNothingBrokenOrSounding)
{
    const auto kinds = makeSampleKinds();
    const juce::StringArray ids { "a", "b", "c", "d", "e", "f" };

    ZarnMidiPlayerAudioProcessor processor;
    FakePlayHead playHead;
    constexpr double sampleRate = 48000.0;
    constexpr int blockSize = 256;
    processor.setPlayConfigDetails (0, 0, sampleRate, blockSize);
    processor.setPlayHead (&playHead);

    std::mt19937 random (20261212);
    auto pick = [&random] (int count) { return std::uniform_int_distribution<int> (0, count - 1) (random); };

    auto makeSample = [&]
    {
        // Copies a kind, then picks one of six ids, a trigger of -1 about a third of the time and
        // otherwise 60 to 63, one-shot half the time, and quantize 0, -1 or -2.
        auto sample = kinds[(size_t) pick ((int) kinds.size())];
        sample.id = ids[pick (ids.size())];
        sample.triggerNoteNumber = pick (3) == 0 ? -1 : 60 + pick (4);
        sample.isOneShot = pick (2) == 0;
        sample.quantize = -pick (3);
        return sample;
    };

    for (int i = 0; i < 4; ++i)
        processor.addOrReplaceSample (makeSample());

    // Remembered samples whose file reads, or is missing.
    const MidiFixtures::TemporaryFolder folder;
    // One path points to a real one-note file and one to a file never written, so restores go
    // through both a successful read and a failed one.
    const juce::StringArray rememberedPaths {
        folder.writeBytes ("back.mid", MidiFixtures::makeRawMidiFile (0, 96, { MidiFixtures::makeNoteTrackBody (62, 96) })).getFullPathName(),
        folder.getChildFile ("missing.mid").getFullPathName() };

    NoteLedger ledger;
    std::atomic<bool> messageThreadDone { false };
    // Only the audio thread writes this, and it is read only after join, so it needs no atomic.
    int blocks = 0;

    std::thread audio ([&]
    {
        std::mt19937 audioRandom (7);
        juce::AudioBuffer<float> buffer (0, blockSize);
        juce::MidiBuffer midi;
        double seconds = 0.0;

        // Runs at least 3000 blocks and continues until the message thread is done, so blocks keep
        // running throughout its operations.
        for (; blocks < 3000 || ! messageThreadDone; ++blocks)
        {
            // 390 of every 400 blocks play and 10 stop, which produces repeated start and stop
            // edges.
            const auto isPlaying = blocks % 400 < 390;
            // About one block in 500 jumps back one second, clamped at zero.
            if (audioRandom() % 500 == 0)
                seconds = std::max (0.0, seconds - 1.0);
            playHead.moveTo (seconds, isPlaying);

            midi.clear();
            // About one block in eight gets a note-on or note-off for notes 60 to 63 at a random
            // offset within the block.
            if (audioRandom() % 8 == 0)
            {
                const auto note = 60 + (int) (audioRandom() % 4);
                midi.addEvent (audioRandom() % 2 == 0 ? juce::MidiMessage::noteOn (triggerChannel, note, (juce::uint8) 100)
                                                      : juce::MidiMessage::noteOff (triggerChannel, note),
                               (int) (audioRandom() % blockSize));
            }

            processor.processBlock (buffer, midi);
            // After processBlock, midi holds the block's output, which the ledger inspects.
            ledger.take (midi, blockSize);
            seconds += blockSize / sampleRate;
        }
    });

    constexpr int operations = 3000;
    for (int operation = 0; operation < operations; ++operation)
    {
        // Values 0 to 7 select a case, and only 5 falls to default, so reads take about one
        // operation in eight.
        switch (pick (8))
        {
            case 0:  processor.addOrReplaceSample (makeSample()); break;
            case 1:  processor.eraseSample (ids[pick (ids.size())]); break;
            case 2:
            {
                ZarnMidiPlayerAudioProcessor::SampleCollection restored;
                // pick (4) yields 0 to 3 samples, so an empty collection is tried as well.
                for (int n = pick (4); --n >= 0;)
                {
                    auto sample = makeSample();
                    // The key is copied first because the argument order of insert_or_assign is
                    // unspecified and sample is moved in the same call.
                    auto key = sample.id;
                    restored.insert_or_assign (key, std::move (sample));
                }
                processor.replaceSamples (std::move (restored));
                break;
            }
            case 6:
            {
                ZarnMidiPlayerAudioProcessor::RememberedSamples remembered;
                for (int n = pick (4); --n >= 0;)
                {
                    const auto id = ids[pick (ids.size())];
                    remembered.insert_or_assign (id, RememberedSample { id, rememberedPaths[pick (rememberedPaths.size())],
                                                                        pick (3) == 0 ? -1 : 60 + pick (4), pick (2) == 0, -pick (3) });
                }
                processor.replaceSamples ({}, std::move (remembered));
                break;
            }
            case 7:  processor.retryRememberedSamples(); break;
            case 3:  processor.movePlaybacksBy ((double) (pick (5) - 2)); break;
            case 4:  processor.setPassMidiEventsThrough (pick (2) == 0); break;
            default:
            {
                // readSamples returns the lambda's result. Each entry's key must equal its id, and
                // firstTrack must point at track 0 of its own file.
                const auto total = processor.readSamples ([] (const auto& samples)
                {
                    int events = 0;
                    for (const auto& [id, sample] : samples)
                    {
                        EXPECT_EQ (id, sample.id);
                        EXPECT_EQ (sample.firstTrack, sample.midiFile.getTrack (0));
                        events += sample.firstTrack->getNumEvents();
                    }
                    return events;
                });
                EXPECT_GE (total, 0);
                processor.getStatus();
                break;
            }
        }
    }
    messageThreadDone = true;
    audio.join();

    // A last stop edge, then nothing may be left sounding on the playbacks' channels.
    juce::AudioBuffer<float> buffer (0, blockSize);
    juce::MidiBuffer midi;
    playHead.moveTo (100.0, true);
    processor.processBlock (buffer, midi);
    ledger.take (midi, blockSize);
    midi.clear();
    playHead.moveTo (100.0, false);
    processor.processBlock (buffer, midi);
    ledger.take (midi, blockSize);

    EXPECT_GE (blocks, 3000);
    EXPECT_EQ (ledger.badPositions, 0);
    // Channels 1 to 4 are ledger indices 0 to 3.
    for (int channel = 1; channel <= 4; ++channel)
        EXPECT_TRUE (ledger.sounding[(size_t) channel - 1].none()) << "channel " << channel;
    EXPECT_TRUE (processor.playbacks.empty());
    EXPECT_TRUE (processor.getStatus().hasProperty ("lastNote"));
}
