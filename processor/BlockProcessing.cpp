#include "PluginProcessor.h"

void ZarnMidiPlayerAudioProcessor::processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&)
{
    juce::ScopedNoDenormals noDenormals;
    const juce::SpinLock::ScopedLockType engine (engineLock);
    // The playback engine is built here.
}
