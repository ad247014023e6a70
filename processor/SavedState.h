#pragma once

#include "PluginProcessor.h"

#include <functional>

/** The state that the host keeps in its project: the sample list and the pass-through flag,
    as a "MIDI_SAMPLES" XML document inside JUCE's binary wrapper for XML state.

    The MIDI data itself is not kept: every file is read again when the state is restored.
*/
namespace SavedState
{
    using SampleCollection = ZarnMidiPlayerAudioProcessor::SampleCollection;

    /** Loads one MIDI file; the processor uses MidiSample's own loader. */
    using SampleLoader = std::function<MidiSample (const juce::String& filePath)>;

    /** The tree that is saved: a "MIDI_SAMPLES" root with one "SAMPLE" child per sample, in the
        collection's order, and the "PASS_MIDI_THROUGH" flag. */
    juce::ValueTree createTree (const SampleCollection& samples, bool passMidiEventsThrough);

    /** The tree that a saved block holds, or an invalid tree when the block or its XML text is
        not accepted. */
    juce::ValueTree readBlock (const void* data, int sizeInBytes);

    /** True when a restored tree lists samples; any other root only carries the flag. */
    bool listsSamples (const juce::ValueTree& root);

    /** The pass-through flag of a restored tree; false when the attribute is missing. */
    bool readPassMidiEventsThrough (const juce::ValueTree& root);

    /** Loads every "SAMPLE" child of the root into a new collection. A child without an id or a
        path, whose file is gone or holds no events on its first track, or whose restore throws,
        is dropped; a later child with the same id replaces an earlier one. */
    SampleCollection loadSamples (const juce::ValueTree& root, const SampleLoader& load);
}
