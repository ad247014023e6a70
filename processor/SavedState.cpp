#include "PluginProcessor.h"

void ZarnMidiPlayerAudioProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    destData.reset();
}

void ZarnMidiPlayerAudioProcessor::setStateInformation (const void*, int)
{
}
