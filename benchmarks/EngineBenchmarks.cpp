#include "PluginProcessor.h"
#include "AllocationCounter.h"
#include "FakePlayHead.h"
#include "MidiFixtures.h"
#include "SampleBuilders.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <utility>
#include <cstring>
#include <thread>

#include <pthread.h>
#include <sched.h>

// The engine's figures. Each benchmark reports its figure as a counter:
//   ratio_to_floor         block time with 64 dense playbacks over a loop that only copies the
//                          same events into a MidiBuffer (goal: at most 2)
//   far_over_start         block time far into the file over block time at its start (goal: at most 1.2)
//   allocations_per_block  heap allocations per steady-state block with 64 playbacks (goal: 0)
//   varispeed_over_normal  block time with the same playbacks while the host plays at 1.5 times
//                          its speed, over block time at its own speed (each block then holds
//                          1.5 times the events: about 1.5 is the cost of the events alone);
//                          beside it the varispeed run's allocations per block (goal: 0)
//   catch_up_ms            the block of a transport start 19,000 events into a dense track,
//                          which sends those events at position 1 (goal: at most 2)
//   catch_up_over_append   that block's time over appending the same events, in order, to a
//                          reserved MidiBuffer (goal: at most 3)
//   lock_wait_us           longest time the audio thread waited to take the engine lock while
//                          another thread stores, replaces and erases a 2 MB MIDI file, over
//                          5 rounds (goal: at most 50). Beside it, as context, longest_hold_us:
//                          the longest whole processBlock call meanwhile, which shows the
//                          machine's load as much as the lock

namespace
{
    using Clock = std::chrono::steady_clock;

    constexpr double sampleRate = 48000.0;
    constexpr int blockSize = 512;
    constexpr double blockSeconds = blockSize / sampleRate;
    constexpr int playbackCount = 64;
    constexpr int blocksPerPass = 1000;

    double secondsSince (Clock::time_point start)
    {
        return std::chrono::duration<double> (Clock::now() - start).count();
    }

    /** 64 playbacks of one 20,000-event track (an event every 4 ticks at 480 ticks per quarter
        note and 120 bpm: about 2.5 events per block each), running from `startSeconds` on, with
        the host playing at `speed` times its own speed. */
    class DenseSession
    {
    public:
        explicit DenseSession (double startSeconds, int numPlaybacks = playbackCount, double speed = 1.0)
            : step (blockSeconds * speed)
        {
            processor.setPlayConfigDetails (0, 0, sampleRate, blockSize);
            processor.setPlayHead (&playHead);

            SampleBuilders::Settings settings;
            settings.triggerNoteNumber = 60;
            settings.ppq = 480;
            processor.addOrReplaceSample (SampleBuilders::makeSample (settings, SampleBuilders::makeDenseEvents (20000, 4.0)));

            runBlockAt (startSeconds - 4 * step);       // the start edge
            runBlockAt (startSeconds - 3 * step, numPlaybacks);

            // Put tick 0 of every playback at the timeline's origin, so the session plays from
            // startSeconds into the track, as if it had been playing all along, then settle.
            const auto eventsPerSecond = 480.0 * 2.0 / 4.0;
            for (auto& playback : processor.playbacks)
            {
                playback->startPpq = 0.0;
                playback->lastEmittedIndex = (int) std::floor ((startSeconds - 3 * step) * eventsPerSecond) - 1;
            }
            runBlockAt (startSeconds - 2 * step);
            runBlockAt (startSeconds - step);

            for (auto& playback : processor.playbacks)
                snapshot.push_back (*playback);

            firstBlockSeconds = startSeconds;
        }

        /** Puts every playback back where it was before the first block of a pass. */
        void rewind()
        {
            for (size_t i = 0; i < snapshot.size(); ++i)
                *processor.playbacks[i] = snapshot[i];
        }

        void runBlock (int index)       { runBlockAt (firstBlockSeconds + index * step); }

        void runPass()
        {
            rewind();
            for (int i = 0; i < blocksPerPass; ++i)
                runBlock (i);
        }

        /** Every event of one pass, block by block, for the floor loop. */
        std::vector<std::vector<std::pair<int, juce::MidiMessage>>> recordPass()
        {
            rewind();
            std::vector<std::vector<std::pair<int, juce::MidiMessage>>> blocks;

            for (int i = 0; i < blocksPerPass; ++i)
            {
                runBlock (i);
                auto& events = blocks.emplace_back();
                for (const auto metadata : midi)
                    events.emplace_back (metadata.samplePosition, metadata.getMessage());
            }
            return blocks;
        }

        size_t getNumPlaybacks() const  { return processor.playbacks.size(); }

    private:
        void runBlockAt (double seconds, int triggers = 0)
        {
            midi.clear();
            for (int i = 0; i < triggers; ++i)
                midi.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100), i);

            playHead.moveTo (seconds, true);
            processor.processBlock (audio, midi);
            benchmark::DoNotOptimize (midi.data.begin());
        }

        ZarnMidiPlayerAudioProcessor processor;
        FakePlayHead playHead;
        juce::AudioBuffer<float> audio { 0, blockSize };
        juce::MidiBuffer midi;
        std::vector<Playback> snapshot;
        double step;
        double firstBlockSeconds = 0.0;
    };

    /** Copies one playback's events of each block into a buffer 64 times over, in the order in
        which the engine adds them: playback after playback. */
    double timeFloorPass (const std::vector<std::vector<std::pair<int, juce::MidiMessage>>>& blocks, juce::MidiBuffer& out)
    {
        const auto start = Clock::now();
        for (const auto& events : blocks)
        {
            out.clear();
            for (int playback = 0; playback < playbackCount; ++playback)
                for (const auto& [position, message] : events)
                    out.addEvent (message.getRawData(), message.getRawDataSize(), position);
            benchmark::DoNotOptimize (out.data.begin());
        }
        return secondsSince (start);
    }

    double timePass (DenseSession& session)
    {
        session.rewind();
        const auto start = Clock::now();
        for (int i = 0; i < blocksPerPass; ++i)
            session.runBlock (i);
        return secondsSince (start);
    }

    void setMicroseconds (benchmark::State& state, const char* name, double secondsPerBlock)
    {
        state.counters[name] = benchmark::Counter (secondsPerBlock * 1.0e6);
    }
}

static void denseBlocksAgainstFloor (benchmark::State& state)
{
    DenseSession session (2.0);
    const auto recorded = DenseSession (2.0, 1).recordPass();
    juce::MidiBuffer floorBuffer;
    floorBuffer.ensureSize (64 * 1024);

    double engineSeconds = 0.0, floorSeconds = 0.0;
    size_t events = 0;
    for (const auto& block : recorded)
        events += block.size() * playbackCount;

    for (auto _ : state)
    {
        engineSeconds += timePass (session);
        floorSeconds += timeFloorPass (recorded, floorBuffer);
    }

    const auto blocks = (double) state.iterations() * blocksPerPass;
    setMicroseconds (state, "engine_us_per_block", engineSeconds / blocks);
    setMicroseconds (state, "floor_us_per_block", floorSeconds / blocks);
    state.counters["events_per_block"] = (double) events / blocksPerPass;
    state.counters["playbacks"] = (double) session.getNumPlaybacks();
    state.counters["ratio_to_floor"] = engineSeconds / floorSeconds;
}
BENCHMARK (denseBlocksAgainstFloor)->Unit (benchmark::kMillisecond)->MinTime (1.0);

namespace
{
    /** Times a pass of each session in every iteration, in turn, so that both see the same
        machine; returns the seconds per block of each. */
    std::pair<double, double> secondsPerBlockInTurn (benchmark::State& state, DenseSession& first, DenseSession& second)
    {
        double firstSeconds = 0.0, secondSeconds = 0.0;

        for (auto _ : state)
        {
            firstSeconds += timePass (first);
            secondSeconds += timePass (second);
        }

        const auto blocks = (double) state.iterations() * blocksPerPass;
        return { firstSeconds / blocks, secondSeconds / blocks };
    }
}

static void denseBlocksFarIntoTheFile (benchmark::State& state)
{
    DenseSession start (2.0), far (70.0);
    const auto [startSeconds, farSeconds] = secondsPerBlockInTurn (state, start, far);

    setMicroseconds (state, "start_us_per_block", startSeconds);
    setMicroseconds (state, "far_us_per_block", farSeconds);
    state.counters["far_over_start"] = farSeconds / startSeconds;
}
BENCHMARK (denseBlocksFarIntoTheFile)->Unit (benchmark::kMillisecond)->MinTime (1.0);

namespace
{
    /** Heap allocations per block of passes after a first one that warms up every buffer. */
    std::uint64_t countAllocations (DenseSession& session)
    {
        session.rewind();
        const AllocationCounter counter;
        for (int i = 0; i < blocksPerPass; ++i)
            session.runBlock (i);
        return counter.getCount();
    }
}

static void allocationsInSteadyState (benchmark::State& state)
{
    DenseSession session (2.0);
    session.runPass();     // warm up every buffer

    std::uint64_t allocations = 0;
    for (auto _ : state)
        allocations += countAllocations (session);

    state.counters["allocations_per_block"] = (double) allocations / ((double) state.iterations() * blocksPerPass);
}
BENCHMARK (allocationsInSteadyState)->Unit (benchmark::kMillisecond)->Iterations (3);

static void denseBlocksInAVarispeedRun (benchmark::State& state)
{
    DenseSession normal (2.0), varispeed (2.0, playbackCount, 1.5);
    varispeed.runPass();
    const auto allocations = countAllocations (varispeed);
    const auto [normalSeconds, varispeedSeconds] = secondsPerBlockInTurn (state, normal, varispeed);

    setMicroseconds (state, "normal_us_per_block", normalSeconds);
    setMicroseconds (state, "varispeed_us_per_block", varispeedSeconds);
    state.counters["varispeed_over_normal"] = varispeedSeconds / normalSeconds;
    state.counters["varispeed_allocations_per_block"] = (double) allocations / blocksPerPass;
}
BENCHMARK (denseBlocksInAVarispeedRun)->Unit (benchmark::kMillisecond)->MinTime (1.0);

//==============================================================================
namespace
{
    /** Appends the events, which are in position order, to the end of the buffer: each one
        written in the buffer's own layout after the last, the least any assembly can do.
        (juce::MidiBuffer::addEvent walks the events already there to find the end.) */
    void appendInOrder (juce::MidiBuffer& out, const std::vector<std::pair<int, std::vector<juce::uint8>>>& events)
    {
        out.clear();
        for (const auto& [position, bytes] : events)
        {
            const auto at = out.data.size();
            out.data.insertMultiple (at, 0, (int) (sizeof (juce::int32) + sizeof (juce::uint16) + bytes.size()));
            auto* d = out.data.getRawDataPointer() + at;
            juce::writeUnaligned<juce::int32> (d, position);
            juce::writeUnaligned<juce::uint16> (d + sizeof (juce::int32), (juce::uint16) bytes.size());
            std::memcpy (d + sizeof (juce::int32) + sizeof (juce::uint16), bytes.data(), bytes.size());
        }
    }
}

static void catchUpAtATransportStart (benchmark::State& state)
{
    // The 20,000-event track of the dense session, started by the transport just after its
    // event 19,000, which lies in the previous block's window: the start block sends events
    // 0 to 19,000 at position 1, then the ones due in the block.
    ZarnMidiPlayerAudioProcessor processor;
    FakePlayHead playHead;
    processor.setPlayConfigDetails (0, 0, sampleRate, blockSize);
    processor.setPlayHead (&playHead);

    SampleBuilders::Settings settings;
    settings.ppq = 480;
    processor.addOrReplaceSample (SampleBuilders::makeSample (settings, SampleBuilders::makeDenseEvents (20000, 4.0)));

    const auto eventsPerSecond = 480.0 * 2.0 / 4.0;
    const auto startSeconds = (19000.0 + 0.5) / eventsPerSecond;
    juce::AudioBuffer<float> audio (0, blockSize);
    juce::MidiBuffer midi;

    auto runBlock = [&] (bool playing)
    {
        midi.clear();
        playHead.moveTo (startSeconds, playing);
        const auto start = Clock::now();
        processor.processBlock (audio, midi);
        return secondsSince (start);
    };

    // Once, so that the kept storage has grown to this block's needs.
    runBlock (true);
    std::vector<std::pair<int, std::vector<juce::uint8>>> events;
    for (const auto metadata : midi)
        events.push_back ({ metadata.samplePosition, { metadata.data, metadata.data + metadata.numBytes } });
    runBlock (false);

    juce::MidiBuffer appended, added;
    appended.ensureSize ((size_t) midi.data.size());
    added.ensureSize ((size_t) midi.data.size());

    // For context: the same events added one by one with juce::MidiBuffer::addEvent, which
    // walks the buffer from its start for each of them.
    auto start = Clock::now();
    for (const auto& [position, bytes] : events)
        added.addEvent (bytes.data(), (int) bytes.size(), position);
    const auto addEventSeconds = secondsSince (start);
    benchmark::DoNotOptimize (added.data.begin());

    double blockSeconds = 0.0, appendSeconds = 0.0;
    constexpr int startsPerIteration = 10;

    for (auto _ : state)
    {
        for (int i = 0; i < startsPerIteration; ++i)
        {
            blockSeconds += runBlock (true);
            runBlock (false);

            start = Clock::now();
            appendInOrder (appended, events);
            appendSeconds += secondsSince (start);
            benchmark::DoNotOptimize (appended.data.begin());
        }
    }

    const auto starts = (double) state.iterations() * startsPerIteration;
    state.counters["catch_up_ms"] = blockSeconds / starts * 1.0e3;
    state.counters["append_ms"] = appendSeconds / starts * 1.0e3;
    state.counters["catch_up_over_append"] = blockSeconds / appendSeconds;
    state.counters["add_event_one_by_one_ms"] = addEventSeconds * 1.0e3;
    state.counters["events"] = (double) events.size();
}
BENCHMARK (catchUpAtATransportStart)->Unit (benchmark::kMillisecond)->MinTime (2.0);

//==============================================================================
static void audioThreadHoldWhileStoringALargeFile (benchmark::State& state)
{
    // About 2 MB: 500,000 short note events written by JUCE's writer.
    const MidiFixtures::TemporaryFolder folder;
    juce::MidiMessageSequence track;
    for (int i = 0; i < 500000; ++i)
    {
        const auto note = 40 + (i / 2) % 40;
        track.addEvent (i % 2 == 0 ? juce::MidiMessage::noteOn (1, note, (juce::uint8) 90)
                                   : juce::MidiMessage::noteOff (1, note), (double) i);
    }
    const auto file = folder.writeMidiFile ("large.mid", MidiFixtures::makeMidiFile (480, { track }), 0);

    ZarnMidiPlayerAudioProcessor processor;
    FakePlayHead playHead;
    processor.setPlayConfigDetails (0, 0, sampleRate, blockSize);
    processor.setPlayHead (&playHead);
    playHead.moveTo (1.0, true);

    std::atomic<int> phase { 0 };      // 0: baseline, 1: writers running, 2: done
    double longestBaseline = 0.0, longestWhileWriting = 0.0;
    std::atomic<bool> baselineDone { false };

    std::atomic<bool> realTime { false };

    std::thread audio ([&]
    {
        // Like a host's audio thread: real-time priority where the system allows it, so that
        // the figure shows the lock and not the scheduler.
        sched_param parameters {};
        parameters.sched_priority = sched_get_priority_max (SCHED_FIFO) - 1;
        realTime = pthread_setschedparam (pthread_self(), SCHED_FIFO, &parameters) == 0;

        juce::AudioBuffer<float> audioBuffer (0, blockSize);
        juce::MidiBuffer midi;

        auto lastRest = Clock::now();

        for (int current; (current = phase.load()) < 2;)
        {
            // Blocks back to back sample the writers' locked steps as often as possible; a short
            // rest now and then keeps the thread under the system's real-time throttling limit.
            if (secondsSince (lastRest) > 0.0005)
            {
                std::this_thread::sleep_for (std::chrono::microseconds (200));
                lastRest = Clock::now();
            }

            const auto start = Clock::now();
            processor.processBlock (audioBuffer, midi);
            const auto took = secondsSince (start);
            midi.clear();
            auto& longest = current == 0 ? longestBaseline : longestWhileWriting;
            longest = std::max (longest, took);
        }
    });

    int cycles = 0;
    for (auto _ : state)
    {
        std::this_thread::sleep_for (std::chrono::seconds (1));
        processor.resetLongestEngineLockWait();
        phase = 1;

        for (cycles = 0; cycles < 5; ++cycles)
        {
            MidiSample stored (file.getFullPathName());
            stored.id = "large";
            stored.triggerNoteNumber = 127;
            processor.addOrReplaceSample (std::move (stored));

            MidiSample replacement (file.getFullPathName());
            replacement.id = "large";
            replacement.triggerNoteNumber = 126;
            processor.addOrReplaceSample (std::move (replacement));

            processor.eraseSample ("large");
        }

        phase = 2;
    }
    audio.join();

    state.counters["lock_wait_us"] = processor.getLongestEngineLockWaitSeconds() * 1.0e6;
    state.counters["longest_hold_us"] = longestWhileWriting * 1.0e6;
    state.counters["longest_block_without_writers_us"] = longestBaseline * 1.0e6;
    state.counters["file_bytes"] = (double) file.getSize();
    state.counters["audio_thread_real_time"] = realTime ? 1.0 : 0.0;
}
BENCHMARK (audioThreadHoldWhileStoringALargeFile)->Unit (benchmark::kMillisecond)->Iterations (1);
