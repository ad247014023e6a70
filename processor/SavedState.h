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
    using RememberedSamples = ZarnMidiPlayerAudioProcessor::RememberedSamples;

    /** Loads one MIDI file; the processor uses MidiSample's own loader. */
    using SampleLoader = std::function<MidiSample (const juce::String& filePath)>;

    /** The tree that is saved: a "MIDI_SAMPLES" root with one "SAMPLE" child per sample, of the
        collection and the remembered samples alike, in identifier order, and the
        "PASS_MIDI_THROUGH" flag. Where both hold an id, the collection's entry is written. */
    juce::ValueTree createTree (const SampleCollection& samples, const RememberedSamples& remembered,
                                bool passMidiEventsThrough);

    /** The tree that a saved block holds, or an invalid tree when the block or its XML text is
        not accepted. */
    juce::ValueTree readBlock (const void* data, int sizeInBytes);

    /** True when a restored tree lists samples; any other root only carries the flag. */
    bool listsSamples (const juce::ValueTree& root);

    /** The pass-through flag of a restored tree; false when the attribute is missing. */
    bool readPassMidiEventsThrough (const juce::ValueTree& root);

    /** What a restore reads from the "SAMPLE" children of a root. */
    struct RestoredSamples
    {
        SampleCollection samples;        // every child whose file loaded with events on its first track
        RememberedSamples remembered;    // every other child with an id and a path, by the values read
    };

    /** Loads every "SAMPLE" child of the root. A child without an id or a path is dropped. A
        child whose file is gone, cannot be read or holds no events on its first track, or
        whose load throws, is remembered. A later child with the same id replaces an earlier
        one of its kind. Both kinds may hold one id: replaceSamples lets the loaded sample win. */
    RestoredSamples loadSamples (const juce::ValueTree& root, const SampleLoader& load);
}
