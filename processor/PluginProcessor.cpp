/*
 * Carries out the processor's housekeeping, the other threads' operations on the sample collection
 * and the playbacks, and the status hand-off from the audio thread. Each writer takes writersLock
 * first, then takes engineLock only around a swap, a node splice or pointer resets, and lets old
 * content be destroyed after engineLock is released. A sample that leaves the collection is not
 * deleted from under its playbacks: their sample pointer is set to null instead. The audio thread
 * records status in atomics, and getStatus copies it into debugInfo on the message thread.
 */
#include "PluginProcessor.h"
#include "PluginEditor.h"

ZarnMidiPlayerAudioProcessor::ZarnMidiPlayerAudioProcessor()
    : juce::AudioProcessor (BusesProperties())
{
    // debugInfo holds an object from the start, so getStatus can always reach it through
    // getDynamicObject.
    debugInfo = new juce::DynamicObject();
    // The reserved capacity lets playbacks and output bytes be added on the audio thread without
    // allocating in steady state.
    playbacks.reserve (reservedPlaybacks);
    sparePlaybacks.reserve (reservedPlaybacks);
    outputBuffer.ensureSize (reservedOutputBytes);
}

ZarnMidiPlayerAudioProcessor::~ZarnMidiPlayerAudioProcessor()
{
    // Playbacks go first, the last one first, without sending anything.
    while (! playbacks.empty())
        playbacks.pop_back();

    playbacks.shrink_to_fit();
    debugInfo = juce::var();
}

//==============================================================================
const juce::String ZarnMidiPlayerAudioProcessor::getName() const     { return "ZarnMidiPlayer"; }
void ZarnMidiPlayerAudioProcessor::prepareToPlay (double, int)       {}
void ZarnMidiPlayerAudioProcessor::releaseResources()                {}
double ZarnMidiPlayerAudioProcessor::getTailLengthSeconds() const    { return 0.0; }
bool ZarnMidiPlayerAudioProcessor::acceptsMidi() const               { return true; }
bool ZarnMidiPlayerAudioProcessor::producesMidi() const              { return true; }
bool ZarnMidiPlayerAudioProcessor::isMidiEffect() const              { return true; }
bool ZarnMidiPlayerAudioProcessor::hasEditor() const                 { return true; }
int ZarnMidiPlayerAudioProcessor::getNumPrograms()                   { return 1; }
int ZarnMidiPlayerAudioProcessor::getCurrentProgram()                { return 0; }
void ZarnMidiPlayerAudioProcessor::setCurrentProgram (int)           {}
const juce::String ZarnMidiPlayerAudioProcessor::getProgramName (int)               { return {}; }
void ZarnMidiPlayerAudioProcessor::changeProgramName (int, const juce::String&)     {}
bool ZarnMidiPlayerAudioProcessor::isBusesLayoutSupported (const BusesLayout&) const { return true; }

juce::AudioProcessorEditor* ZarnMidiPlayerAudioProcessor::createEditor()
{
    return new ZarnMidiPlayerAudioProcessorEditor (*this);
}

//==============================================================================
void ZarnMidiPlayerAudioProcessor::orphanPlaybacksOf (const MidiSample* sample) noexcept
{
    // A null sample orphans every playback, which is what a full restore needs.
    for (auto& playback : playbacks)
        if (sample == nullptr || playback->sample == sample)
            playback->sample = nullptr;
}

void ZarnMidiPlayerAudioProcessor::addOrReplaceSample (MidiSample sample)
{
    const std::lock_guard<std::mutex> writers (writersLock);
    storeSample (std::move (sample));
}

bool ZarnMidiPlayerAudioProcessor::storeRememberedSample (MidiSample sample, const RememberedSample& remembered)
{
    jassert (sample.id == remembered.id);
    const std::lock_guard<std::mutex> writers (writersLock);

    // The store goes ahead only while the exact values the caller loaded from are still
    // remembered. A restore or store in between has changed or forgotten them.
    if (const auto entry = rememberedSamples.find (remembered.id);
        entry == rememberedSamples.end() || entry->second != remembered)
        return false;

    storeSample (std::move (sample));
    return true;
}

void ZarnMidiPlayerAudioProcessor::storeSample (MidiSample&& sample)
{
    // This keeps the collection and the remembered samples free of shared ids.
    rememberedSamples.erase (sample.id);

    if (auto existing = samples.find (sample.id); existing != samples.end())
    {
        {
            const std::lock_guard<PriorityInheritanceMutex> engine (engineLock);
            // Swapping in place keeps the entry's address, so playbacks pointing at it stay valid
            // and go on with the new events.
            existing->second.swapWith (sample);
        }
        return; // sample now holds the old content; its owner destroys it outside engineLock
    }

    // Build the map node outside engineLock, then splice it in.
    SampleCollection staging;
    auto key = sample.id;
    staging.emplace (std::move (key), std::move (sample));
    auto node = staging.extract (staging.begin());

    const std::lock_guard<PriorityInheritanceMutex> engine (engineLock);
    samples.insert (std::move (node));
}

bool ZarnMidiPlayerAudioProcessor::eraseSample (const juce::String& id)
{
    const std::lock_guard<std::mutex> writers (writersLock);

    auto entry = samples.find (id);
    if (entry == samples.end())
        return false;

    SampleCollection::node_type removed;
    {
        const std::lock_guard<PriorityInheritanceMutex> engine (engineLock);
        // Playbacks are orphaned before the node leaves the map, so none points at the sample when
        // it is destroyed.
        orphanPlaybacksOf (&entry->second);
        removed = samples.extract (entry);
    }
    return true; // removed is destroyed here, outside engineLock
}

void ZarnMidiPlayerAudioProcessor::replaceSamples (SampleCollection newSamples, RememberedSamples newRemembered)
{
    // Ids present in the new collection are dropped from the remembered samples before any lock is
    // taken.
    for (const auto& entry : newSamples)
        newRemembered.erase (entry.first);

    const std::lock_guard<std::mutex> writers (writersLock);
    rememberedSamples.swap (newRemembered);
    {
        const std::lock_guard<PriorityInheritanceMutex> engine (engineLock);
        // Every old sample is swapped out at once, so every playback is orphaned.
        orphanPlaybacksOf (nullptr);
        samples.swap (newSamples);
    }
    // newSamples and newRemembered hold what was there before and are destroyed here,
    // outside engineLock.
}

void ZarnMidiPlayerAudioProcessor::movePlaybacksBy (double beats)
{
    const std::lock_guard<PriorityInheritanceMutex> engine (engineLock);
    // With beatLengthInQuarters 0.5, moving by 4 beats lowers each startPpq by 2 quarters.
    const auto shift = beats * beatLengthInQuarters.load();

    for (auto& playback : playbacks)
    {
        playback->notesOffPending = true;
        // The shift makes the record of sent events stale, so it is reset to -1, and each playback
        // is marked for pending note-offs.
        playback->lastEmittedIndex = -1;
        playback->startPpq -= shift;
    }
}

//==============================================================================
void ZarnMidiPlayerAudioProcessor::recordNoPlayheadInfo() noexcept
{
    // Only the first error is recorded. errFirst is set when no note had been recorded before it,
    // so getStatus writes err ahead of lastNote.
    auto flags = statusFlags.load();
    if ((flags & errSet) == 0)
        statusFlags.store (flags | errSet | ((flags & noteSet) == 0 ? errFirst : 0u));
}

void ZarnMidiPlayerAudioProcessor::recordNoteOn (int noteNumber) noexcept
{
    const auto now = (std::uint64_t) juce::Time::currentTimeMillis();
    // At 1000 ms with note 60, this stores (1000 << 8) | 60 = 256060. getStatus takes the note
    // from the low 8 bits and the time from the rest.
    lastNoteAndTime.store ((now << 8) | (std::uint64_t) (noteNumber & 0x7f));
    statusFlags.fetch_or (noteSet);
}

juce::var ZarnMidiPlayerAudioProcessor::getStatus()
{
    JUCE_ASSERT_MESSAGE_THREAD
    auto* status = debugInfo.getDynamicObject();
    const auto flags = statusFlags.load();

    auto setErr = [&] { if ((flags & errSet) != 0) status->setProperty ("err", "No playhead info"); };
    auto setNote = [&]
    {
        if ((flags & noteSet) == 0)
            return;
        const auto packed = lastNoteAndTime.load();
        status->setProperty ("lastNote", (int) (packed & 0xff));
        status->setProperty ("lastNoteTime", (juce::int64) (packed >> 8));
    };

    // The object keeps its properties in the order in which each was first set.
    if ((flags & errFirst) != 0) { setErr(); setNote(); }
    else                         { setNote(); setErr(); }

    // The var shares its object with debugInfo, so later calls update what earlier callers hold.
    return debugInfo;
}

//==============================================================================
juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    // JUCE's plug-in wrapper calls this for each new instance.
    return new ZarnMidiPlayerAudioProcessor();
}
