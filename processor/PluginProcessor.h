#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include "BlockOutput.h"
#include "HostTransport.h"
#include "MidiSample.h"
#include "Playback.h"
#include "PriorityInheritanceMutex.h"
#include "RememberedSample.h"

#include <atomic>
#include <bitset>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

/** The plug-in's processor: the sample collection, the running playbacks and the status object.

    Sharing between threads. The audio thread holds engineLock for the whole of processBlock.
    Every other thread changes the collection or the playbacks only through the operations
    below. They do their heavy work (reading files, copying events, allocating map nodes)
    before they take engineLock, hold it only for constant-time steps (a swap, a node
    splice, a pointer reset), and destroy old content after releasing it. engineLock lends
    its holder the priority of a waiting audio thread, so that thread never waits longer than
    such a step. Writers and readers on the other threads (the message thread, the host's
    state thread) are serialised by writersLock, which the audio thread never takes.
*/
class ZarnMidiPlayerAudioProcessor : public juce::AudioProcessor
{
public:
    using SampleCollection = std::map<juce::String, MidiSample>;
    using RememberedSamples = std::map<juce::String, RememberedSample>;

    ZarnMidiPlayerAudioProcessor();
    ~ZarnMidiPlayerAudioProcessor() override;

    //==============================================================================
    const juce::String getName() const override;
    void prepareToPlay (double sampleRate, int maximumExpectedSamplesPerBlock) override;
    void releaseResources() override;
    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override;
    using juce::AudioProcessor::processBlock;
    double getTailLengthSeconds() const override;
    bool acceptsMidi() const override;
    bool producesMidi() const override;
    bool isMidiEffect() const override;
    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override;
    int getNumPrograms() override;
    int getCurrentProgram() override;
    void setCurrentProgram (int index) override;
    const juce::String getProgramName (int index) override;
    void changeProgramName (int index, const juce::String& newName) override;
    void getStateInformation (juce::MemoryBlock& destData) override;
    void setStateInformation (const void* data, int sizeInBytes) override;
    bool isBusesLayoutSupported (const BusesLayout& layouts) const override;

    //==============================================================================
    // Operations for threads other than the audio thread.

    /** Stores the sample under its id: a new entry, or the existing entry's content replaced
        in place. Pass a loaded sample by move; the audio thread is held up for a swap only.
        Running playbacks of a replaced sample go on with the new events within their bounds.
        A remembered sample with the same id is forgotten: the stored one takes its place. */
    void addOrReplaceSample (MidiSample sample);

    /** Stores a sample that was loaded from a remembered sample's file and given its saved
        values, as addOrReplaceSample does, but only while that remembered sample is still
        remembered with those values; it is then forgotten. A restore, or a store under its id,
        that came in between wins, and nothing is stored. Returns true when the sample was stored. */
    bool storeRememberedSample (MidiSample sample, const RememberedSample& remembered);

    /** Reads the files of the remembered samples again, on the calling thread, which must not be
        the audio thread. Each one whose file now loads with events on its first track joins
        the collection with its saved id, trigger note, one-shot flag and quantize mode, exactly
        as the restore would have stored it; the others stay remembered, unchanged. Throws
        nothing. */
    void retryRememberedSamples();

    /** Erases the entry with this id, if any. Its running playbacks end with note-offs in
        the next block. Returns true when an entry was erased. */
    bool eraseSample (const juce::String& id);

    /** Replaces the whole collection (a restore), and with it the remembered samples: those
        whose files the restore could not read. A remembered sample whose id is in the new
        collection is dropped. Every running playback ends with note-offs in the next block. */
    void replaceSamples (SampleCollection newSamples, RememberedSamples newRemembered = {});

    /** Shifts every running playback by beats of the current time signature. */
    void movePlaybacksBy (double beats);

    void setPassMidiEventsThrough (bool shouldPass) noexcept  { passMidiEventsThrough.store (shouldPass); }
    bool getPassMidiEventsThrough() const noexcept            { return passMidiEventsThrough.load(); }

    /** Calls reader with a consistent view of the collection; no writer runs meanwhile. */
    template <typename Reader>
    auto readSamples (Reader&& reader) const
    {
        const std::lock_guard<std::mutex> lock (writersLock);
        return reader (static_cast<const SampleCollection&> (samples));
    }

    /** Calls reader with a consistent view of the collection and of the remembered samples,
        which no entry of the collection shares an id with; no writer runs meanwhile. */
    template <typename Reader>
    auto readSamplesAndRemembered (Reader&& reader) const
    {
        const std::lock_guard<std::mutex> lock (writersLock);
        return reader (static_cast<const SampleCollection&> (samples), static_cast<const RememberedSamples&> (rememberedSamples));
    }

    /** The longest time, in seconds, that processBlock has waited for another thread's short
        locked step since the last reset. For measurements. */
    double getLongestEngineLockWaitSeconds() const noexcept
    {
        return juce::Time::highResolutionTicksToSeconds (longestEngineLockWait.load());
    }
    void resetLongestEngineLockWait() noexcept    { longestEngineLockWait.store (0); }

    /** Message thread only: brings the status object up to date with what the audio thread
        has recorded, and returns it. */
    juce::var getStatus();

    //==============================================================================
    SampleCollection samples;
    juce::var debugInfo;
    std::atomic<bool> passMidiEventsThrough { false };
    std::vector<std::unique_ptr<Playback>> playbacks;
    std::atomic<double> beatLengthInQuarters { 0.0 };

    /** Audio thread: whether the host's transport played in the last block that said. */
    bool wasPlaying() const noexcept    { return transport.isRolling(); }

private:
    //==============================================================================
    void storeSample (MidiSample&& sample);                          // writersLock held
    void orphanPlaybacksOf (const MidiSample* sample) noexcept;   // engineLock held
    void startPlayback (MidiSample& sample, double startPpq);       // audio thread
    void retirePlayback (std::unique_ptr<Playback> playback) noexcept;
    void recordNoPlayheadInfo() noexcept;
    void recordNoteOn (int noteNumber) noexcept;

    mutable std::mutex writersLock;
    PriorityInheritanceMutex engineLock;

    // Written and read under writersLock only; the audio thread never touches them.
    RememberedSamples rememberedSamples;

    std::atomic<juce::int64> longestEngineLockWait { 0 };   // in high-resolution ticks

    // The status as the audio thread records it; getStatus() copies it into debugInfo.
    enum StatusBits : std::uint32_t { errSet = 1, noteSet = 2, errFirst = 4 };
    std::atomic<std::uint32_t> statusFlags { 0 };
    std::atomic<std::uint64_t> lastNoteAndTime { 0 };   // (time in ms << 8) | note number

    // Audio-thread scratch state, kept between blocks so steady state does not allocate.
    BlockOutput blockOutput;          // the block's MIDI as it is produced
    juce::MidiBuffer outputBuffer;    // the same, in order, swapped with the host's buffer
    std::bitset<128> releasedNotes;
    std::uint16_t channelsUsedSinceStart = 0;     // channels a playback has sent on since the start edge
    std::vector<std::unique_ptr<Playback>> sparePlaybacks;   // ended playbacks kept for reuse

    // The host's transport as the blocks so far have shown it.
    HostTransport transport;

    static constexpr size_t reservedPlaybacks = 256;
    static constexpr int reservedOutputBytes = 64 * 1024;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ZarnMidiPlayerAudioProcessor)
};
